/*
 * Offers the import of "*.xml" files to the host and makes a session object for each request. The
 * constructor registers the file format and then the menu command, with texts from the module's
 * strings. The host reaches the filter through the interfaces that InternalQueryInterface gives
 * out, and CreateSessionObject supplies the object that does the reading and writing. No code here
 * opens a file.
 */
#include "exchangexml/import/exchange_xml_import_filter.h"

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/export/exchange_xml_file.h"
#include "exchangexml/import/exchange_xml_import_session.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"

namespace {
constexpr uint32_t kStringFormatName = 151;
constexpr uint32_t kStringFilterName = 154;
constexpr uint32_t kStringMenuText = 155;
constexpr uint16_t kCommandId = 5086;
constexpr uint32_t kPriority = 2000000;
}  // namespace

bool IsRefusedAtEveryTry(HRESULT state) {
  return state == kExchangeXMLChangeConflict || state == kExchangeXMLNotWellFormed || state == kExchangeXMLNoRoot;
}

const CATID& TExchangeXMLImportFilter::GetFileTypeCategory() { return CLSID_ExchangeXMLFile; }

HRESULT TExchangeXMLImportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Each cast selects the base whose interface was asked for; through a void pointer the bases'
  // addresses are not interchangeable.
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (iid == IID_OF(IPictureSource))
    *ppv = static_cast<IPictureSource*>(this);
  else if (iid == IID_OF(IImportFilter))
    *ppv = static_cast<IImportFilter*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

TExchangeXMLImportFilter::TExchangeXMLImportFilter() {
  RegisterFormat(GetFileTypeCategory(), LoadModuleString(kStringFormatName), "*.xml", &CLSID_HostPoint, 1, 1, 0);
  Init(LoadModuleString(kStringFilterName), LoadModuleString(kStringFormatName), LoadModuleString(kStringMenuText), 0,
       kCommandId, kPriority, GetModuleInstance());
}

HRESULT TExchangeXMLImportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  auto* session = new (std::nothrow) CComObject<TExchangeXMLImportFilterSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  // A session that fails to construct has not been handed out, so it is deleted directly and the
  // caller's pointer stays untouched.
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  // Handed out with no reference held: the filter base takes the first.
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
