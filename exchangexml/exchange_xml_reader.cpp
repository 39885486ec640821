#include <cstdio>
#include <new>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "framework/xml/xml_helpers.h"
#include "platform/com/memory.h"
#include "platform/com/variant.h"
#include "platform/xml/xml_safe_parse.h"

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

// Builds the element tree as the parser reads: the vocabulary's elements
// in their allowed places, with the vocabulary's attributes; anything else
// is skipped with all it holds.
class TreeBuilder final : public kv::xml::ElementSink {
 public:
  explicit TreeBuilder(TExchangeXMLElement& root) : root_(root) {}
  bool FoundRoot() const { return found_root_; }

  void StartElement(std::string_view name, std::string_view namespace_uri,
                    std::span<const kv::xml::XmlAttributeView> attributes) override {
    if (skipping_ > 0) {
      ++skipping_;
      return;
    }
    TExchangeXMLElement* element = nullptr;
    if (open_.empty()) {
      // The document element: only these two spellings, in no namespace,
      // name the root (as the path "RData" selects it in a DOM).
      found_root_ = (name == "RData" || name == "rdata") && namespace_uri.empty();
      if (found_root_) element = &root_;
    } else if (const int32_t kind = schema_.FindElement(name, open_.back()->Kind()); kind != 0) {
      element = open_.back()->AddChild(std::make_unique<TExchangeXMLElement>(kind));
    }
    if (element == nullptr) {
      skipping_ = 1;
      return;
    }
    element->ReserveAttributes(attributes.size());
    for (const kv::xml::XmlAttributeView& attribute : attributes)
      if (const int32_t id = schema_.FindAttribute(attribute.name, element->Kind()); id != 0)
        element->SetText(id, attribute.value);
    open_.push_back(element);
  }

  void EndElement() override {
    if (skipping_ > 0)
      --skipping_;
    else
      open_.pop_back();
  }

 private:
  const ExchangeXMLSchema& schema_ = ExchangeXMLSchema::Instance();
  TExchangeXMLElement& root_;
  std::vector<TExchangeXMLElement*> open_;
  // The depth inside an element that is skipped.
  size_t skipping_ = 0;
  bool found_root_ = false;
};

HRESULT ReadDocument(const YString& path, TExchangeXMLElement& root, kv::xml::ParseProblem& problem) {
  std::string bytes;
  if (const HRESULT read = kv::xml::ReadXmlFile(path, bytes); read != S_OK) return FAILED(read) ? read : E_FAIL;
  TreeBuilder builder(root);
  if (!kv::xml::StreamSafely(bytes.data(), bytes.size(), path.c_str(), builder, &problem)) return S_FALSE;
  return builder.FoundRoot() ? S_OK : kExchangeXMLNoRoot;
}

void LogReadFailure(const YString& path, HRESULT hr, const kv::xml::ParseProblem& problem) {
  if (hr == S_FALSE) {
    LogExchangeXML("Exchange XML: " + path + " is " + std::string(problem.Verdict()) + ": " + problem.Describe());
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

HRESULT ExchangeXMLFileReader(const YString& path, TExchangeXMLElement& root, std::string* read_otherwise) {
  // Read into a fresh tree, so that a failure part-way leaves `root` empty;
  // change files come from peers, and no failure may escape as an
  // exception into the import.
  try {
    if (read_otherwise != nullptr) read_otherwise->clear();
    TExchangeXMLElement read(root.Kind());
    kv::xml::ParseProblem problem;
    const HRESULT hr = ReadDocument(path, read, problem);
    if (hr == S_OK && read_otherwise != nullptr && !problem.read_otherwise.empty())
      *read_otherwise = "Exchange XML: " + path + " " + problem.read_otherwise;
    if (hr != S_OK) {
      LogReadFailure(path, hr, problem);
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
