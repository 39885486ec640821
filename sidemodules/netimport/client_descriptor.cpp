/*
 * Builds the XML text that describes this client. BuildDescriptor loads the options or the default
 * into a document, FillClientDescriptor adds the client's values to it, and AppendTextElement
 * writes each of them as one element. The additions live in the document in memory; the options
 * file is not written here.
 */
#include "sidemodules/netimport/client_descriptor.h"

#include "platform/com/memory.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/edition.h"
#include "platform/objcore/resources.h"
#include "sidemodules/netimport/net_import_ids.h"

namespace netimport {

std::string GetClientVersionText() { return IsKorvelTools() ? "7" : "7.1"; }

LCID ThreadLocaleId() { return GetThreadLocale(); }

std::string OptionsFilePath() { return kvweb::OptionsFilePath(kOptionsFileName); }

// The element joins the parent in the last step, so a failed conversion leaves the parent as it
// was.
HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name, const VARIANT& value) {
  if (document == nullptr || parent == nullptr || name == nullptr) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = document->createElement(Utf8ToUtf16(name).c_str(), &element);
  if (FAILED(hr)) return hr;
  if (!element) return E_UNEXPECTED;
  TScopedVariant text;
  hr = VariantChangeType(&text.value, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  // By COM convention a null BSTR stands for an empty string, so it is replaced by real empty
  // text.
  hr = element->put_text(text.value.bstrVal != nullptr ? text.value.bstrVal : u"");
  if (FAILED(hr)) return hr;
  return parent->appendChild(element.Get(), nullptr);
}

// Adds without replacing: a "client" that already has a "language" ends up with two.
HRESULT FillClientDescriptor(IXMLDOMDocument* document) {
  if (document == nullptr) return E_INVALIDARG;
  ComPtr<IXMLDOMNode> client;
  HRESULT hr = document->selectSingleNode(u"xml/client", &client);
  if (FAILED(hr)) return hr;
  // Finding no match is not a failure for selectSingleNode, so the pointer has to be tested as
  // well as the result.
  if (!client) {
    ComPtr<IXMLDOMElement> made;
    hr = document->createElement(u"client", &made);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> root;
    hr = document->get_documentElement(&root);
    if (FAILED(hr)) return hr;
    if (!root || !made) return E_UNEXPECTED;  // a document without a root has nowhere to take the client
    hr = root->appendChild(made.Get(), nullptr);
    if (FAILED(hr)) return hr;
    client = made;
  }
  VARIANT language;
  language.vt = VT_I4;
  // Keeps the language id and drops the sort bits above it: 0x00010407 becomes 0x0407, written as
  // "1031".
  language.lVal = static_cast<int32_t>(ThreadLocaleId() & 0xFFFF);
  hr = AppendTextElement(document, client.Get(), "language", language);
  if (FAILED(hr)) return hr;
  const TScopedVariant version(GetClientVersionText());
  hr = AppendTextElement(document, client.Get(), "version", version.value);
  if (FAILED(hr)) return hr;
  const TScopedVariant software(GetAppName());
  hr = AppendTextElement(document, client.Get(), "software", software.value);
  if (FAILED(hr)) return hr;
  VARIANT debug;
  debug.vt = VT_BOOL;
  debug.boolVal = VARIANT_FALSE;
  return AppendTextElement(document, client.Get(), "debug", debug);
}

// The output is handed over in the last call only, so an earlier failure leaves the caller's
// string untouched.
HRESULT BuildDescriptor(const std::string& options_path, std::string* descriptor) {
  if (descriptor == nullptr) return E_POINTER;
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = kvweb::CreateOptionsDocument(&document);
  if (FAILED(hr)) return hr;
  hr = kvweb::LoadOptionsDocument(document.Get(), options_path, kDefaultDescriptor);
  if (FAILED(hr)) return hr;
  hr = FillClientDescriptor(document.Get());
  if (FAILED(hr)) return hr;
  return kvweb::DocumentText(document.Get(), descriptor);
}

}  // namespace netimport
