#include "project/merge/location_adjust.h"

#include "framework/propobj/property_access.h"
#include "platform/framework/stored_value.h"
#include "project/merge/job_options.h"
#include "project/merge/merge_classes.h"

namespace {
constexpr int32_t kPropFlags = 14;
constexpr int32_t kPropInUse = 17;
constexpr int32_t kPropLocalization = 25;
constexpr int32_t kPropSystem = 27;
constexpr int32_t kPropCoordinateSystem = 28;
constexpr int32_t kPropDatum = 29;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropUnits = 31;
constexpr int32_t kPropKind = 71;

bool IsOf(IPropertyObject* object, REFCLSID clsid) { return object != nullptr && object->is_GUID(clsid) == S_OK; }
}  // namespace

ComPtr<IPropertyObject> ChooseCoordinateSystem(IPropertyObject* system, bool grid_kind, IPropertyObject* project,
                                               int32_t mode, bool inserting_job) {
  const bool ground = IsOf(system, merge_classes::kGroundSystem);
  const bool want_ground =
      (ground && (inserting_job || mode == 2 || GetPropertyByte(system, kPropInUse) != 0)) ||
      (system == nullptr && mode == 2);
  const int32_t candidate_id =
      grid_kind ? (want_ground ? kPropGridToGround : kPropCoordinateSystem) : kPropDatum;
  ComPtr<IPropertyObject> candidate = ObjectProperty(project, candidate_id);
  if (system == nullptr || (!candidate && !IsOf(project, merge_classes::kJobBase))) return candidate;
  if (ground) return candidate;
  if (IsOf(system, merge_classes::kLocalization))
    if (ComPtr<IPropertyObject> localization = ObjectProperty(project, kPropLocalization)) return localization;
  return ComPtr<IPropertyObject>(system);
}

void AdjustLocationRecord(IPropertyObject* project, IPropertyObject* record, int32_t mode, uint32_t clear_bits,
                          bool inserting_job) {
  if (project == nullptr || record == nullptr) return;
  if (record->IsValidProperty(kPropFlags) == S_OK) {
    const uint32_t flags = GetPropertyULong(record, kPropFlags) & ~clear_bits;
    record->set_Value(kPropFlags, TStoredBinValue::Of(kBinUnsigned, flags), 0, 0, nullptr);
  }
  ComPtr<IPropertyObject> system = ObjectProperty(record, kPropSystem);
  const bool grid_kind = (GetPropertyULong(record, kPropKind) & 3) == 2;
  ComPtr<IPropertyObject> chosen = ChooseCoordinateSystem(system.Get(), grid_kind, project, mode, inserting_job);
  if (chosen.Get() != system.Get()) record->set_Object(kPropSystem, chosen.Get(), 0, nullptr, -1);
  ComPtr<IPropertyObject> project_units = ObjectProperty(project, kPropUnits);
  if (!ObjectProperty(record, kPropUnits) || !project_units)
    record->set_Object(kPropUnits, project_units.Get(), 0, nullptr, -1);
}
