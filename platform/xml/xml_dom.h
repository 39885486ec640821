// An XML document object model shaped as the modules call it (documents,
// elements, attributes, text; load, save, XPath selection), on libxml2.
// Texts cross the interfaces as UTF-16. Characters that XML 1.0 cannot
// hold (control characters other than tab, line feed and carriage return,
// U+FFFE, U+FFFF and unpaired surrogates) are dropped from every text put
// into a document, so that a saved document is always well-formed.
#pragma once

#include "platform/com/com.h"
#include "platform/com/variant.h"

enum DOMNodeType : int32_t {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

struct IXMLDOMNode : IUnknown {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  // Null (S_FALSE) for nodes other than elements.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // Moves `child` (a node of the same document) to the end of this node's
  // children and answers it.
  virtual HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) = 0;
  // The text of the node and everything below it.
  virtual HRESULT get_text(BSTR* text) = 0;
  // Replaces the node's content by one text (an element with an empty text
  // ends up with no children).
  virtual HRESULT put_text(LPCOLESTR text) = 0;
  virtual HRESULT get_xml(BSTR* xml) = 0;
  // XPath 1.0 from this node; S_FALSE and null when nothing matches.
  virtual HRESULT selectNodes(LPCOLESTR query, IXMLDOMNodeList** nodes) = 0;
  virtual HRESULT selectSingleNode(LPCOLESTR query, IXMLDOMNode** node) = 0;
};
KV_DEFINE_IID(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT get_value(VARIANT* value) = 0;
};
KV_DEFINE_IID(IXMLDOMAttribute, "2933BF85-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMText : IXMLDOMNode {};
KV_DEFINE_IID(IXMLDOMText, "2933BF87-7B36-11D2-B20E-00C04F983E60");

// A CDATA section: its text is written as it stands. A text holding "]]>"
// is written as two sections that read back as the one text.
struct IXMLDOMCDATASection : IXMLDOMText {};
KV_DEFINE_IID(IXMLDOMCDATASection, "2933BF8A-7B36-11D2-B20E-00C04F983E60");

// A processing instruction: <?target data?>.
struct IXMLDOMProcessingInstruction : IXMLDOMNode {
  virtual HRESULT get_target(BSTR* target) = 0;
  virtual HRESULT get_data(BSTR* data) = 0;
};
KV_DEFINE_IID(IXMLDOMProcessingInstruction, "2933BF89-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // VT_BSTR, or S_FALSE and VT_EMPTY when the attribute is not there.
  virtual HRESULT getAttribute(LPCOLESTR name, VARIANT* value) = 0;
  // `value` must be VT_BSTR.
  virtual HRESULT setAttribute(LPCOLESTR name, VARIANT value) = 0;
  // Attaches `attribute`; an attribute of the same name is taken off and
  // answered in `replaced` (null when there was none).
  virtual HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) = 0;
};
KV_DEFINE_IID(IXMLDOMElement, "2933BF86-7B36-11D2-B20E-00C04F983E60");

// A snapshot of nodes.
struct IXMLDOMNodeList : IUnknown {
  virtual HRESULT get_length(int32_t* length) = 0;
  virtual HRESULT get_item(int32_t index, IXMLDOMNode** node) = 0;
  // The next node, S_FALSE and null after the last.
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
  virtual HRESULT reset() = 0;
};
KV_DEFINE_IID(IXMLDOMNodeList, "2933BF82-7B36-11D2-B20E-00C04F983E60");

// The attributes of an element, in document order.
struct IXMLDOMNamedNodeMap : IUnknown {
  virtual HRESULT get_length(int32_t* length) = 0;
  virtual HRESULT get_item(int32_t index, IXMLDOMNode** node) = 0;
  virtual HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) = 0;
};
KV_DEFINE_IID(IXMLDOMNamedNodeMap, "2933BF83-7B36-11D2-B20E-00C04F983E60");

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT get_documentElement(IXMLDOMElement** root) = 0;
  // Names must be XML names (E_FAIL otherwise).
  virtual HRESULT createElement(LPCOLESTR name, IXMLDOMElement** element) = 0;
  virtual HRESULT createTextNode(LPCOLESTR text, IXMLDOMText** node) = 0;
  // A new CDATA section holding `text`, belonging to no parent until
  // appended.
  virtual HRESULT createCDATASection(LPCOLESTR text, IXMLDOMCDATASection** node) = 0;
  virtual HRESULT createAttribute(LPCOLESTR name, IXMLDOMAttribute** attribute) = 0;
  // Kept and answered; loading always completes before load returns.
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
  // Loads the file named by `source` (VT_BSTR): S_OK; S_FALSE for a text
  // that is not well-formed or is refused (entity declarations); an error
  // code when the file cannot be read. The document is empty after a
  // failure. Whitespace-only text is dropped.
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
  // The same from a text; an encoding named in its declaration is ignored.
  virtual HRESULT loadXML(LPCOLESTR text, VARIANT_BOOL* success) = 0;
  // Writes the document to the file named by `destination` (VT_BSTR) in
  // the encoding its XML declaration names (a declaration appended as a
  // processing instruction "xml", or the one it was loaded with), UTF-8
  // without one; UTF-16 is written little-endian after the mark FF FE.
  // E_FAIL for a
  // document without a root element. The text goes to a temporary file
  // beside the target, which then replaces the target in one rename: a
  // failed save leaves the old file whole. A target without any write
  // permission is refused with E_ACCESSDENIED.
  virtual HRESULT save(VARIANT destination) = 0;
  // A new node of `type` (NODE_ELEMENT as VT_I4, or the text "element";
  // other kinds are not made here: E_NOTIMPL) named `name` in the
  // namespace `namespaceURI` (null or empty: none; a "prefix:" of the name
  // is bound to that namespace). It belongs to no parent until appended.
  virtual HRESULT createNode(VARIANT type, LPCOLESTR name, LPCOLESTR namespaceURI, IXMLDOMNode** node) = 0;
  // A new processing instruction, belonging to no parent until appended.
  // E_FAIL for a target that is no XML name or data holding "?>". The
  // target "xml" makes the XML declaration: appended to the document it
  // takes no place among the children but sets the version and the
  // encoding the document is saved in (`data` as in a declaration, for
  // example version="1.0" encoding="UTF-16"); appended elsewhere: E_FAIL.
  virtual HRESULT createProcessingInstruction(LPCOLESTR target, LPCOLESTR data,
                                              IXMLDOMProcessingInstruction** instruction) = 0;
};
KV_DEFINE_IID(IXMLDOMDocument, "2933BF81-7B36-11D2-B20E-00C04F983E60");

inline constexpr CLSID CLSID_DOMDocument = MakeGuid("2933BF90-7B36-11D2-B20E-00C04F983E60");

// A new empty document: the class object of CLSID_DOMDocument in this
// build.
HRESULT CreateXmlDomDocument(REFIID riid, void** ppv);
