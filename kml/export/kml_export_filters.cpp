/*
 * Registers a KML export filter with the host: the concrete filter's constructor hands a name, a
 * class list and a command id to the shared Setup, which declares the *.kml format and the
 * command. The base also answers interface queries, category queries and the request for options
 * pages. The export itself is left to the session object that CreateSessionObject makes.
 */
#include "kml/export/kml_export_filters.h"

#include <new>

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "kml/export/kml_options_page.h"
#include "kml/export/kml_strings.h"
#include "platform/host/objects/host_classes.h"

namespace {
constexpr uint32_t kPriority = 4000000;
constexpr uint32_t kFormatFlags = 2;
constexpr uint32_t kClassCount = 5;

const CLSID kCadClasses[kClassCount] = {CLSID_HostPoint, CLSID_HostLine, CLSID_HostSurface, CLSID_HostLayer,
                                        CLSID_HostRoad};

template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}
}  // namespace

void TKmlExportFilterBase::Setup(uint32_t name_id, const CLSID* classes, uint16_t command_id) {
  // The count passed is kClassCount whatever the caller gives, so the class list must hold at
  // least five entries or the read runs past its end.
  RegisterFormat(CLSID_KmlFile, LoadModuleString(name_id), "*.kml", classes, kClassCount, kFormatFlags, 0);
  // Both filters carry the same three texts.
  Init(LoadModuleString(kml::strings::kCommandName), LoadModuleString(kml::strings::kFileFilterText),
       LoadModuleString(kml::strings::kCommandComment), 0, command_id, kPriority, GetModuleInstance());
}

HRESULT TKmlExportFilterBase::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Several bases lead to IUnknown, so the cast has to name one. It must stay the same one,
  // because COM takes the IUnknown pointer as the object's identity.
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IExportFilter>(this, iid, IID_OF(IExportFilter), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT TKmlExportFilterBase::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TKmlExportFilterBase::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TKmlExportFilterBase::CreatePropertyPages(IPropStorage* storage, IPropStorage* defaults, uint32_t flags,
                                                  IUnknown*, const GUID*, const YString&, int32_t selector, IUnknown*,
                                                  IUnknown** out) {
  // The pages depend only on the two storages, the flags and the selector; the other arguments are
  // ignored.
  return kml::CreateOptionsPages(storage, defaults, flags, selector, out);
}

TKmlExportFilter::TKmlExportFilter() { Setup(kml::strings::kCadFilterName, kCadClasses, 5832); }
