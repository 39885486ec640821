/*
 * Adds the client's language and version as text elements to a settings document held in memory.
 * AddClientInfo finds or creates the "client" element, then calls AppendTextElement for the
 * language and after it for the version. The first failure ends the work without undoing earlier
 * steps, so the document may keep a new "client" element or the language alone.
 */
#include "processing/results/autoimport/client_facts.h"

#include <string>

#include "platform/com/memory.h"
#include "platform/objcore/edition.h"
#include "platform/objcore/resources.h"

YString GetClientVersionText() { return IsKorvelTools() ? "7" : "7.1"; }

HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, LPCOLESTR name, const VARIANT& value) {
  if (document == nullptr || parent == nullptr) return E_INVALIDARG;
  std::u16string text;
  // Other types are refused before any node is created. A null BSTR counts as an empty string, as
  // is usual in COM.
  if (value.vt == VT_I4) {
    text = Utf8ToUtf16(std::to_string(value.lVal));
  } else if (value.vt == VT_BSTR) {
    text = value.bstrVal != nullptr ? value.bstrVal : u"";
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  VARIANT kind;
  kind.vt = VT_I4;
  kind.lVal = NODE_ELEMENT;
  ComPtr<IXMLDOMNode> element;
  HRESULT hr = document->createNode(kind, name, nullptr, &element);
  if (FAILED(hr)) return hr;
  // The text goes in before the element joins the parent, so a failure here leaves the tree as it
  // was.
  hr = element->put_text(text.c_str());
  if (FAILED(hr)) return hr;
  return parent->appendChild(element.Get(), nullptr);
}

HRESULT AddClientInfo(IXMLDOMDocument* document) {
  if (document == nullptr) return E_INVALIDARG;
  ComPtr<IXMLDOMNode> client;
  HRESULT hr = document->selectSingleNode(u"xml/client", &client);
  if (FAILED(hr)) return hr;
  // A search without a match succeeds with a null node. The path names the root too, so under a
  // root not called "xml" an existing "client" is not found and another one is appended.
  if (!client) {
    VARIANT kind;
    kind.vt = VT_I4;
    kind.lVal = NODE_ELEMENT;
    hr = document->createNode(kind, u"client", nullptr, &client);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> root;
    hr = document->get_documentElement(&root);
    if (FAILED(hr)) return hr;
    if (!root) return E_UNEXPECTED;  // a document without a root has nowhere to take the client
    hr = root->appendChild(client.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }
  VARIANT language;
  language.vt = VT_I4;
  language.lVal = static_cast<int32_t>(GetThreadLocale());
  hr = AppendTextElement(document, client.Get(), u"language", language);
  if (FAILED(hr)) return hr;
  const std::u16string version_text = Utf8ToUtf16(GetClientVersionText());
  VARIANT version;
  version.vt = VT_BSTR;
  version.bstrVal = SysAllocString(version_text.c_str());
  hr = AppendTextElement(document, client.Get(), u"version", version);
  // The variant owns the string from SysAllocString, so it is cleared whether or not the append
  // worked. The VT_I4 variants own nothing and need no clearing.
  VariantClear(&version);
  return hr;
}
