#include <cstdio>
#include <new>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "framework/xml/xml_helpers.h"
#include "platform/com/memory.h"
#include "platform/com/variant.h"

namespace {

// A BSTR answer that frees itself.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  ~OwnedBstr() { SysFreeString(text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR* Out() { return &text_; }
  YString Utf8() const { return text_ ? Utf16ToUtf8(std::u16string_view(text_, SysStringLen(text_))) : YString(); }

 private:
  BSTR text_ = nullptr;
};

class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&value_); }
  ~OwnedVariant() { VariantClear(&value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT* Out() { return &value_; }
  const VARIANT& Value() const { return value_; }

 private:
  VARIANT value_;
};

HRESULT ReadAttributes(IXMLDOMNode* node, TExchangeXMLElement& element) {
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (node->get_attributes(&attributes) != S_OK || !attributes) return S_OK;
  int32_t count = 0;
  HRESULT hr = attributes->get_length(&count);
  if (FAILED(hr)) return hr;
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> item;
    hr = attributes->get_item(i, &item);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMAttribute> attribute = item.As<IXMLDOMAttribute>();
    if (!attribute) continue;
    OwnedBstr name;
    hr = attribute->get_name(name.Out());
    if (FAILED(hr)) return hr;
    const int32_t id = schema.FindAttribute(name.Utf8(), element.Kind());
    if (id == 0) continue;
    OwnedVariant value;
    hr = attribute->get_value(value.Out());
    if (FAILED(hr)) return hr;
    if (value.Value().vt != VT_BSTR) continue;
    const BSTR text = value.Value().bstrVal;
    element.SetText(id, text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : YString());
  }
  return S_OK;
}

HRESULT ReadChildren(IXMLDOMNode* node, TExchangeXMLElement& element) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  ComPtr<IXMLDOMNode> child;
  HRESULT hr = node->get_firstChild(&child);
  if (FAILED(hr)) return hr;
  while (child) {
    DOMNodeType type = NODE_INVALID;
    hr = child->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    // Only elements: a processing instruction may carry an element's name.
    if (type == NODE_ELEMENT) {
      OwnedBstr name;
      hr = child->get_nodeName(name.Out());
      if (FAILED(hr)) return hr;
      if (const int32_t kind = schema.FindElement(name.Utf8(), element.Kind()); kind != 0) {
        auto read = std::make_unique<TExchangeXMLElement>(kind);
        hr = ReadExchangeXMLElement(child.Get(), *read);
        if (FAILED(hr)) return hr;
        element.AddChild(std::move(read));
      }
    }
    ComPtr<IXMLDOMNode> next;
    hr = child->get_nextSibling(&next);
    if (FAILED(hr)) return hr;
    child = std::move(next);
  }
  return S_OK;
}

// Exchange files never carry a document type. One that does names a DTD
// that is never loaded, so its entity references could not be honoured;
// such a file is refused rather than read with holes.
HRESULT HasDocumentType(IXMLDOMNode* document, bool& found) {
  found = false;
  ComPtr<IXMLDOMNode> child;
  HRESULT hr = document->get_firstChild(&child);
  while (SUCCEEDED(hr) && child && !found) {
    DOMNodeType type = NODE_INVALID;
    hr = child->get_nodeType(&type);
    found = type == NODE_DOCUMENT_TYPE;
    ComPtr<IXMLDOMNode> next;
    if (SUCCEEDED(hr)) hr = child->get_nextSibling(&next);
    child = std::move(next);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadDocument(const YString& path, TExchangeXMLElement& root) {
  const XmlDocPtr document;
  if (!document) return E_POINTER;
  const HRESULT loaded = document.XmlDocLoadXml(path.c_str(), false);
  if (loaded != S_OK) return loaded;
  bool has_document_type = false;
  const HRESULT checked = HasDocumentType(document.Get(), has_document_type);
  if (FAILED(checked)) return checked;
  if (has_document_type) return S_FALSE;
  ComPtr<IXMLDOMNode> node;
  if (document->selectSingleNode(u"RData", &node) != S_OK || !node) {
    node.Reset();
    if (document->selectSingleNode(u"rdata", &node) != S_OK || !node) return kExchangeXMLNoRoot;
  }
  return ReadExchangeXMLElement(node.Get(), root);
}

void LogReadFailure(const YString& path, HRESULT hr) {
  if (hr == S_FALSE) {
    LogExchangeXML("Exchange XML: " + path + " is not well-formed or is refused as unsafe");
  } else if (hr == kExchangeXMLNoRoot) {
    LogExchangeXML("Exchange XML: " + path + " has no RData root element");
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    LogExchangeXML("Exchange XML: " + path + " cannot be read (" + code + ")");
  }
}

}  // namespace

HRESULT ReadExchangeXMLElement(IXMLDOMNode* node, TExchangeXMLElement& element) {
  if (node == nullptr) return E_POINTER;
  const HRESULT hr = ReadAttributes(node, element);
  if (FAILED(hr)) return hr;
  return ReadChildren(node, element);
}

HRESULT ExchangeXMLFileReader(const YString& path, TExchangeXMLElement& root) {
  // Read into a fresh tree, so that a failure part-way leaves `root` empty;
  // change files come from peers, and no failure may escape as an
  // exception into the import.
  try {
    TExchangeXMLElement read(root.Kind());
    const HRESULT hr = ReadDocument(path, read);
    if (hr != S_OK) {
      LogReadFailure(path, hr);
      return hr == S_FALSE ? S_FALSE : (SUCCEEDED(hr) ? E_FAIL : hr);
    }
    root = std::move(read);
    return S_OK;
  } catch (const ComError& error) {
    return error.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
