/*
 * Moves an options document between its file, an XML DOM and UTF-8 text. Loading tries the file
 * and then the caller's default; saving parses the text into a DOM of its own before it writes the
 * file. Results come back as HRESULTs.
 */
#include "platform/webview/page_options.h"

#include "platform/com/memory.h"
#include "platform/com/variant.h"
#include "platform/objcore/app_folders.h"

namespace kvweb {
namespace {

// Takes over `text` and frees it, so the caller must not use it again. Null gives an empty string.
std::string TakeOptionsText(BSTR text) {
  std::string out = text != nullptr ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
  SysFreeString(text);
  return out;
}

}  // namespace

std::string OptionsFilePath(std::string_view file_name) { return GetUserDir() + std::string(file_name); }

HRESULT CreateOptionsDocument(IXMLDOMDocument** out) {
  return CreateXmlDomDocument(IID_OF(IXMLDOMDocument), reinterpret_cast<void**>(out));
}

HRESULT LoadOptionsDocument(IXMLDOMDocument* document, const std::string& path, std::string_view default_text) {
  if (document == nullptr) return E_POINTER;
  const TScopedVariant source(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = document->load(source.value, &loaded);
  // Both the result and the flag must report success; anything else falls back to the default
  // text.
  if (hr == S_OK && loaded != VARIANT_FALSE) return S_OK;
  loaded = VARIANT_FALSE;
  hr = document->loadXML(Utf8ToUtf16(default_text).c_str(), &loaded);
  if (FAILED(hr)) return hr;
  return loaded != VARIANT_FALSE ? S_OK : E_FAIL;
}

HRESULT DocumentText(IXMLDOMDocument* document, std::string* text) {
  if (document == nullptr || text == nullptr) return E_POINTER;
  BSTR xml = nullptr;
  const HRESULT hr = document->get_xml(&xml);
  if (FAILED(hr)) {
    SysFreeString(xml);
    return hr;
  }
  *text = TakeOptionsText(xml);
  return S_OK;
}

HRESULT SaveOptionsText(std::string_view text, const std::string& path) {
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = CreateOptionsDocument(&document);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = document->loadXML(Utf8ToUtf16(text).c_str(), &parsed);
  if (FAILED(hr)) return hr;
  // S_FALSE is not a failure to FAILED, so a parse that ends in it has to be caught here, before
  // save.
  if (hr != S_OK || parsed == VARIANT_FALSE) return E_FAIL;
  const TScopedVariant destination(path);
  return document->save(destination.value);
}

}  // namespace kvweb
