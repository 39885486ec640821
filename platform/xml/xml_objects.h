// The COM objects over a libxml2 tree: one object per node (found again
// through the node's _private slot), the document, and node lists.
#pragma once

#include <atomic>
#include <vector>

#include "platform/xml/xml_dom.h"
#include "platform/xml/xml_tree.h"

namespace kv::xml {

class DocumentObject;

// What every node object can tell about itself, to check a node handed in.
class NodeAccess {
 public:
  virtual xmlNodePtr RawNode() = 0;
  virtual const TreeRef& Tree() = 0;

 protected:
  ~NodeAccess() = default;
};

// The object of `node` (made on first request), or null for a node the
// model does not show. `owner` answers for the document node.
ComPtr<IXMLDOMNode> WrapNode(DocumentObject* owner, const TreeRef& tree, xmlNodePtr node);
NodeAccess* AccessOf(IUnknown* node);

// Whether `node` is an XML declaration made as a processing instruction.
bool IsDeclarationInstruction(xmlNodePtr node);
// Takes the version and the encoding of a declaration's text into the
// document; E_FAIL when the text names an encoding libxml2 cannot write.
HRESULT ApplyDeclaration(xmlDocPtr doc, const xmlChar* data);

template <class I>
class NodeBase : public I, public NodeAccess {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT get_nodeName(BSTR* name) override;
  HRESULT get_nodeType(DOMNodeType* type) override;
  HRESULT get_parentNode(IXMLDOMNode** parent) override;
  HRESULT get_childNodes(IXMLDOMNodeList** children) override;
  HRESULT get_firstChild(IXMLDOMNode** child) override;
  HRESULT get_lastChild(IXMLDOMNode** child) override;
  HRESULT get_nextSibling(IXMLDOMNode** sibling) override;
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override;
  HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) override;
  HRESULT get_text(BSTR* text) override;
  HRESULT put_text(LPCOLESTR text) override;
  HRESULT get_xml(BSTR* xml) override;
  HRESULT selectNodes(LPCOLESTR query, IXMLDOMNodeList** nodes) override;
  HRESULT selectSingleNode(LPCOLESTR query, IXMLDOMNode** node) override;

 protected:
  virtual ~NodeBase() = default;
  virtual DocumentObject* Owner() = 0;
  HRESULT Answer(xmlNodePtr node, IXMLDOMNode** out);

 private:
  std::atomic<ULONG> references_{0};
};

class DocumentObject final : public NodeBase<IXMLDOMDocument> {
 public:
  DocumentObject();
  xmlNodePtr RawNode() override { return reinterpret_cast<xmlNodePtr>(tree_->Doc()); }
  const TreeRef& Tree() override { return tree_; }
  bool IsCurrent(const TreeRef& tree) const { return tree == tree_; }

  HRESULT get_documentElement(IXMLDOMElement** root) override;
  HRESULT createElement(LPCOLESTR name, IXMLDOMElement** element) override;
  HRESULT createTextNode(LPCOLESTR text, IXMLDOMText** node) override;
  HRESULT createCDATASection(LPCOLESTR text, IXMLDOMCDATASection** node) override;
  HRESULT createAttribute(LPCOLESTR name, IXMLDOMAttribute** attribute) override;
  HRESULT put_async(VARIANT_BOOL async) override;
  HRESULT get_async(VARIANT_BOOL* async) override;
  HRESULT load(VARIANT source, VARIANT_BOOL* success) override;
  HRESULT loadXML(LPCOLESTR text, VARIANT_BOOL* success) override;
  HRESULT save(VARIANT destination) override;
  HRESULT createNode(VARIANT type, LPCOLESTR name, LPCOLESTR namespaceURI, IXMLDOMNode** node) override;
  HRESULT createProcessingInstruction(LPCOLESTR target, LPCOLESTR data,
                                      IXMLDOMProcessingInstruction** instruction) override;

 protected:
  DocumentObject* Owner() override { return this; }

 private:
  HRESULT Replace(xmlDocPtr doc, VARIANT_BOOL* success);
  TreeRef tree_;
  VARIANT_BOOL async_ = VARIANT_TRUE;
};

// A snapshot of node objects, used for child lists, selections and
// attribute maps.
class NodeListObject final : public IXMLDOMNodeList, public IXMLDOMNamedNodeMap {
 public:
  explicit NodeListObject(std::vector<ComPtr<IXMLDOMNode>> nodes) : nodes_(std::move(nodes)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_length(int32_t* length) override;
  HRESULT get_item(int32_t index, IXMLDOMNode** node) override;
  HRESULT nextNode(IXMLDOMNode** node) override;
  HRESULT reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) override;

 private:
  ~NodeListObject() = default;
  std::vector<ComPtr<IXMLDOMNode>> nodes_;
  size_t next_ = 0;
  std::atomic<ULONG> references_{0};
};

}  // namespace kv::xml
