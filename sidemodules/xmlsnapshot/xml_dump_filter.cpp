/*
 * Offers the XML dump to the host as an export command with one "*.xml" format, tied to points.
 * The constructor fills in format and command from the module's string table, which must be
 * registered first. Hosts then reach the filter through its interfaces and categories, and the
 * writing itself is left to a new dump session.
 */
#include "sidemodules/xmlsnapshot/xml_dump_filter.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "sidemodules/xmlsnapshot/xml_dump_session.h"

namespace {
// The cast to the named interface shifts the pointer to that base; storing `self` unshifted would
// hand out the wrong table of methods.
template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}
}  // namespace

TXMLDumpExportFilter::TXMLDumpExportFilter() {
  using namespace xmldump::strings;
  RegisterFormat(CLSID_XMLDumpFile, LoadModuleString(kFormatName), "*.xml", &CLSID_HostPoint, 1, kApplicability, 0);
  Init(LoadModuleString(kCommandName), LoadModuleString(kCommandComment), LoadModuleString(kCommandMenuText), 0,
       kCommandId, kPriority, GetModuleInstance());
}

HRESULT TXMLDumpExportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown goes by way of the command interface, so that each query for it yields the same
  // pointer, as COM's identity rule asks.
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IExportFilter>(this, iid, IID_OF(IExportFilter), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT TXMLDumpExportFilter::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TXMLDumpExportFilter::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TXMLDumpExportFilter::CreateSessionObject(IUnknown** out) { return xmldump::MakeDumpSession(out); }
