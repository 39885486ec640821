/*
 * Wraps a DOM document so that callers work with UTF-8 strings and owning pointers. The builders
 * turn away an empty name or text before touching the document, then create the node through it
 * and attach it to the tree. Text becomes UTF-16 on the way in and UTF-8 again in XmlGetNodeText.
 */
#include "framework/xml/xml_helpers.h"

#include "platform/com/loader.h"
#include "platform/com/memory.h"

namespace {

bool IsEmptyText(const char* text) { return text == nullptr || *text == '\0'; }

std::u16string Wide(const char* text) { return Utf8ToUtf16(text ? text : ""); }

template <class T>
T* Required(T* pointer) {
  // Checked before the call, since calling a method through a null pointer is undefined.
  if (pointer == nullptr) throw ComError(E_POINTER);
  return pointer;
}

// A VT_BSTR variant that frees itself.
class BstrVariant {
 public:
  explicit BstrVariant(const char* text) {
    const std::u16string wide = Wide(text);
    value_.vt = VT_BSTR;
    value_.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  }
  ~BstrVariant() { VariantClear(&value_); }
  // Two copies would both free the same string.
  BstrVariant(const BstrVariant&) = delete;
  BstrVariant& operator=(const BstrVariant&) = delete;
  const VARIANT& Value() const { return value_; }

 private:
  VARIANT value_{};
};

}  // namespace

XmlDocPtr::XmlDocPtr() {
  CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_OF(IXMLDOMDocument), doc_.AsVoidOut());
}

IXMLDOMDocument* XmlDocPtr::operator->() const { return Required(doc_.Get()); }

ComPtr<IXMLDOMElement> XmlDocPtr::XmlAddChildElement(IXMLDOMNode* parent, const char* name) const {
  if (IsEmptyText(name)) return nullptr;
  ComPtr<IXMLDOMElement> element;
  (*this)->createElement(Wide(name).c_str(), &element);
  if (!element) return nullptr;
  ComPtr<IXMLDOMNode> appended;
  // The parent is checked only now: with an empty one the new element is released as the exception
  // leaves.
  Required(parent)->appendChild(element, &appended);
  // `appended` is filled by the document model, so it tells whether the element really joined the
  // tree.
  return appended ? element : nullptr;
}

ComPtr<IXMLDOMText> XmlDocPtr::XmlAddTextNode(IXMLDOMNode* parent, const char* text) const {
  if (IsEmptyText(text)) return nullptr;
  ComPtr<IXMLDOMText> node;
  (*this)->createTextNode(Wide(text).c_str(), &node);
  if (!node) return nullptr;
  Required(parent)->appendChild(node, nullptr);
  return node;
}

ComPtr<IXMLDOMElement> XmlDocPtr::XmlCreateChildWithText(IXMLDOMNode* parent, const char* name,
                                                         const char* text) const {
  if (IsEmptyText(text)) return nullptr;
  ComPtr<IXMLDOMElement> element = XmlAddChildElement(parent, name);
  if (element) XmlAddTextNode(element, text);
  return element;
}

ComPtr<IXMLDOMAttribute> XmlDocPtr::XmlDocSetAttribute(IXMLDOMElement* element, const char* name,
                                                       const char* value) const {
  if (IsEmptyText(name) || IsEmptyText(value)) return nullptr;
  const std::u16string key = Wide(name);
  ComPtr<IXMLDOMAttribute> attribute;
  (*this)->createAttribute(key.c_str(), &attribute);
  if (!attribute) return nullptr;
  ComPtr<IXMLDOMAttribute> replaced;
  // The new attribute is attached first, displacing one of the same name; the value is then
  // written by name.
  if (FAILED(Required(element)->setAttributeNode(attribute, &replaced))) return nullptr;
  BstrVariant text(value);
  if (FAILED(element->setAttribute(key.c_str(), text.Value()))) return nullptr;
  return attribute;
}

HRESULT XmlDocPtr::XmlDocLoad(const char* source, bool async) const {
  (*this)->put_async(async ? VARIANT_TRUE : VARIANT_FALSE);
  BstrVariant path(source);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // doc_ can be used directly: the put_async call above has already thrown if it was empty. The
  // result code carries the outcome, and the flag is not read.
  return doc_->load(path.Value(), &loaded);
}

HRESULT XmlDocPtr::XmlDocSave(const char* destination) const {
  try {
    BstrVariant path(destination);
    return (*this)->save(path.Value());
  } catch (const ComError& error) {
    return error.Error();
  }
}

YString XmlGetNodeText(IXMLDOMNode* node) {
  if (node == nullptr) return {};
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  // Looks at direct children only and ends at the first text node, even if its text cannot be
  // read.
  while (child) {
    DOMNodeType type = NODE_INVALID;
    if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_TEXT) {
      BSTR text = nullptr;
      if (FAILED(child->get_text(&text)) || text == nullptr) return {};
      // The length comes from the BSTR itself, so a zero character inside does not cut the text.
      // The copy must be made before the string is freed.
      YString narrow = Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
      SysFreeString(text);
      return narrow;
    }
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
  return {};
}
