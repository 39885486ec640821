#include "exchangexml/export/exchange_xml_export_filter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "platform/xml/xml_characters.h"

namespace {
constexpr uint32_t kStrFilterName = 152;
constexpr uint32_t kStrMenuText = 153;
constexpr uint16_t kCommandId = 5085;
constexpr uint32_t kPriority = 4000000;

constexpr DWORD kExportWritten = 0;
constexpr DWORD kExportStopped = 1;

// The module's wrappers add the reference themselves: hand out the pointer
// only.
template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}
}  // namespace

HRESULT ExportResultToSessionState(DWORD result) {
  if (result == kExportWritten) return S_OK;
  if (result == kExportStopped) return S_FALSE;
  // The writer answers a system error code, which as it stands would read as
  // a success code: the host must see the failed write as a failure.
  return HRESULT_FROM_WIN32(result);
}

// ---- the session ------------------------------------------------------------

HRESULT TExchangeXMLExportFilterSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IEngineSession>(this, iid, IID_IUnknown, ppv) || Answer<IEngineSession>(this, iid, IID_OF(IEngineSession), ppv) ||
      Answer<IFilterSessionSetup>(this, iid, IID_OF(IFilterSessionSetup), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT TExchangeXMLExportFilterSession::Execute() {
  IUnknown* environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
  auto exporter = std::make_unique<ExchangeXMLExporter>();
  std::vector<kv::xml::XmlLostText> unwritable;
  DWORD result = 0;
  {
    ScopedUnwritableTexts watch([&unwritable](const UnwritableText& text) {
      kv::xml::XmlLostText lost{text.element + " " + text.attribute, text.written, text.left_out};
      if (std::find(unwritable.begin(), unwritable.end(), lost) == unwritable.end()) unwritable.push_back(lost);
    });
    result = exporter->ExportToFile(GetFileName(), GetSourceObject(), environment,
                                    static_cast<TParserCallBack*>(this), GetObjectFilter(), false);
  }
  SetProgress(int32_t{100});
  // XML has no way to write a control character or a byte that is no
  // UTF-8: the file holds the texts without them, which the user is told.
  if (result == kExportWritten && !unwritable.empty())
    AddMessageLog(kLogWarning, kv::xml::XmlLostTextsWarning("an exchange file", unwritable));
  // The file stands without them, but the user may count on them being in
  // it: one line says what was left out, class by class.
  if (result == kExportWritten && !exporter->LeftOut().empty()) {
    YString text;
    for (const auto& [name, count] : exporter->LeftOut())
      text += (text.empty() ? "" : " and ") + std::to_string(count) + (count == 1 ? " object" : " objects") +
              " of the class " + name;
    AddMessageLog(kLogWarning, text + (exporter->LeftOut().size() == 1 && exporter->LeftOut().begin()->second == 1
                                           ? " was"
                                           : " were") +
                                   " left out: an exchange file does not carry them");
  }
  exporter.reset();
  return ExportResultToSessionState(result);
}

// ---- the filter -------------------------------------------------------------

TExchangeXMLExportFilter::TExchangeXMLExportFilter() {
  const YString format_name = LoadModuleString(kStrExchangeXmlCaption);
  RegisterFormat(CLSID_ExchangeXMLFile, format_name, "*.xml", &CLSID_HostPoint, 1, 0, 0);
  Init(LoadModuleString(kStrFilterName), format_name, LoadModuleString(kStrMenuText), 0, kCommandId, kPriority,
       GetModuleInstance());
}

HRESULT TExchangeXMLExportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IExportFilter>(this, iid, IID_OF(IExportFilter), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT TExchangeXMLExportFilter::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TExchangeXMLExportFilter::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TExchangeXMLExportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<TExchangeXMLExportFilterSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  // No reference held: the filter base takes the first.
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
