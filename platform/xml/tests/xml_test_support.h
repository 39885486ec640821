// Small conveniences for driving the DOM from tests.
#pragma once

#include <string>

#include "platform/com/memory.h"
#include "platform/xml/xml_dom.h"

namespace kv::xml::testing {

// Moves text between the DOM's BSTR and VARIANT forms and std::string for tests. TakeText frees
// the BSTR it is given, so the caller must not use it afterwards, and null gives an empty string.
// XmlOf reads a node's XML through it.
inline std::string TakeText(BSTR text) {
  std::string out = text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
  SysFreeString(text);
  return out;
}

// A VT_BSTR variant that frees itself.
struct TextVariant {
  explicit TextVariant(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  }
  ~TextVariant() { VariantClear(&value); }
  VARIANT value{};
};

inline ComPtr<IXMLDOMDocument> NewDocument() {
  ComPtr<IXMLDOMDocument> doc;
  CreateXmlDomDocument(IID_OF(IXMLDOMDocument), doc.AsVoidOut());
  return doc;
}

inline std::string XmlOf(IXMLDOMNode* node) {
  // Starts null so that TakeText has a valid argument even if get_xml sets nothing.
  BSTR xml = nullptr;
  node->get_xml(&xml);
  return TakeText(xml);
}

}  // namespace kv::xml::testing
