#include "project/object/project_filter_common.h"

#include <array>

#include "platform/host/objects/host_classes.h"
#include "project/object/korvel_tools_project.h"

namespace project_filters {

namespace {

// Points with their codes, GNSS and total-station work, the localization
// pairs and layers and the level, image and coordinate objects a job holds.
// Each filter hands the framework a table of its own.
constexpr std::array<CLSID, kApplicableClassCount> ApplicableClasses() {
  return {CLSID_HostPoint,          CLSID_HostCode,          CLSID_HostPointCode,        CLSID_HostCoordRecord,
          CLSID_HostGpsObservation, CLSID_HostGpsOccupation, CLSID_HostAntenna,          CLSID_HostTsObservation,
          CLSID_HostTsOccupation,   CLSID_HostLocalizationPair, CLSID_HostLocalization, CLSID_HostLayer,
          CLSID_HostLevelRun,       CLSID_HostLevelObservation, CLSID_HostImage};
}
constexpr std::array<CLSID, kApplicableClassCount> kImportClasses = ApplicableClasses();
constexpr std::array<CLSID, kApplicableClassCount> kExportClasses = ApplicableClasses();

}  // namespace

const CLSID* ImportClasses() { return kImportClasses.data(); }
const CLSID* ExportClasses() { return kExportClasses.data(); }

TKorvelToolsProject* AsProject(IPropertyObject* object) {
  if (object == nullptr || object->is_CLSID(CLSID_KorvelToolsProject) != S_OK) return nullptr;
  return dynamic_cast<TKorvelToolsProject*>(object->GetMapObject());
}

HRESULT EnumCategories(const CategoryMapEntry* map, uint32_t index, CATID* out) {
  if (out == nullptr) return E_POINTER;
  uint32_t i = 0;
  for (const CategoryMapEntry* e = map; e->kind != kCategoryEnd; ++e) {
    if (e->kind != kCategoryImplemented) continue;
    if (i++ == index) {
      *out = *e->catid;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT IsOfCategory(const CategoryMapEntry* map, REFGUID catid) {
  for (const CategoryMapEntry* e = map; e->kind != kCategoryEnd; ++e)
    if (e->kind == kCategoryImplemented && *e->catid == catid) return S_OK;
  return S_FALSE;
}

}  // namespace project_filters
