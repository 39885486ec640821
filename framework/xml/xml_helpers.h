// Building, loading and saving XML documents with narrow (UTF-8) texts.
// An element or attribute whose text would be empty is not created.
// Calls through an empty document, parent or element pointer throw
// ComError(E_POINTER), except XmlDocSave, which answers it.
#pragma once

#include "framework/xml/com_error.h"
#include "platform/framework/ystring.h"
#include "platform/xml/xml_dom.h"

class XmlDocPtr {
 public:
  // A new empty document; the pointer stays empty when none can be made.
  XmlDocPtr();
  explicit XmlDocPtr(std::nullptr_t) {}

  IXMLDOMDocument* Get() const { return doc_.Get(); }
  IXMLDOMDocument* operator->() const;
  explicit operator bool() const { return static_cast<bool>(doc_); }

  // A new element `name` appended to `parent`; none for an empty name or
  // when it cannot be appended.
  ComPtr<IXMLDOMElement> XmlAddChildElement(IXMLDOMNode* parent, const char* name) const;
  // A new text node appended to `parent`; none for an empty text.
  ComPtr<IXMLDOMText> XmlAddTextNode(IXMLDOMNode* parent, const char* text) const;
  // An element holding `text`; none, and nothing created, for an empty text.
  ComPtr<IXMLDOMElement> XmlCreateChildWithText(IXMLDOMNode* parent, const char* name, const char* text) const;
  // Sets the attribute (replacing one of the same name) and answers it;
  // none, and nothing changed, for an empty name or value.
  ComPtr<IXMLDOMAttribute> XmlDocSetAttribute(IXMLDOMElement* element, const char* name, const char* value) const;
  // Loads the file: S_OK, S_FALSE for a text that is not well-formed or is
  // refused, an error code when it cannot be read.
  HRESULT XmlDocLoad(const char* source, bool async) const;
  HRESULT XmlDocLoadXml(const char* path, bool async) const { return XmlDocLoad(path, async); }
  HRESULT XmlDocSave(const char* destination) const;

 private:
  ComPtr<IXMLDOMDocument> doc_;
};

// The text of the first text child of `node`; empty when there is none.
YString XmlGetNodeText(IXMLDOMNode* node);
