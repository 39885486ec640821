/*
 * Gives the nodes of a libxml2 tree their COM objects and carries out the calls made on them.
 * Objects for tree nodes are made in WrapNode alone, which first looks in the node's _private
 * slot, so a node has at most one live object at a time. NodeBase holds the behaviour shared by
 * the node kinds and the document, and reaches its subject through RawNode, Tree and Owner. Calls
 * that take a node from the caller turn it into a NodeAccess and compare trees before touching
 * anything. Children, attributes and selections are copied into a NodeListObject, which later
 * changes to the tree do not alter.
 */
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <type_traits>

#include "platform/com/memory.h"
#include "platform/xml/xml_objects.h"

namespace kv::xml {
namespace {

// The pointer borrows from `text`. A temporary string built in the argument list of a libxml2 call
// lives until that call has returned, which is long enough.
const xmlChar* AsXml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// A node of a tree, other than the document node.
template <class I>
class NodeObject : public NodeBase<I> {
 public:
  NodeObject(DocumentObject* owner, TreeRef tree, xmlNodePtr node) : node_(node), owner_(owner), tree_(std::move(tree)) {
    // Stored as exactly an IXMLDOMNode*, because WrapNode casts the void pointer back to that
    // type. The slot holds no reference and so does not keep the object alive.
    node_->_private = static_cast<IXMLDOMNode*>(this);
  }
  xmlNodePtr RawNode() override { return node_; }
  const TreeRef& Tree() override { return tree_; }

 protected:
  // This runs before tree_ is released, so the node can still be written. With the slot empty, the
  // next WrapNode makes a new object instead of finding a dead one.
  ~NodeObject() override { node_->_private = nullptr; }
  DocumentObject* Owner() override { return owner_.Get(); }
  xmlNodePtr node_;

 private:
  ComPtr<DocumentObject> owner_;
  // A reference of its own beside the owner's, since the document may have moved on to another
  // tree (see IsCurrent).
  TreeRef tree_;
};

class TextObject final : public NodeObject<IXMLDOMText> {
 public:
  using NodeObject::NodeObject;
};

class CDataObject final : public NodeObject<IXMLDOMCDATASection> {
 public:
  using NodeObject::NodeObject;
};

class AttributeObject final : public NodeObject<IXMLDOMAttribute> {
 public:
  using NodeObject::NodeObject;
  HRESULT get_name(BSTR* name) override { return this->get_nodeName(name); }
  HRESULT get_value(VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    // Emptied first, so that a failing get_text leaves the caller VT_EMPTY.
    VariantInit(value);
    BSTR text = nullptr;
    const HRESULT hr = this->get_text(&text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }
};

class ElementObject final : public NodeObject<IXMLDOMElement> {
 public:
  using NodeObject::NodeObject;
  HRESULT get_tagName(BSTR* name) override { return this->get_nodeName(name); }

  HRESULT getAttribute(LPCOLESTR name, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    // xmlGetProp answers null only for a missing attribute; one with an empty value gives an empty
    // string and thus VT_BSTR.
    xmlChar* text = xmlGetProp(node_, AsXml(ToUtf8(name)));
    if (text == nullptr) return S_FALSE;
    value->vt = VT_BSTR;
    return ReturnOwnedText(text, &value->bstrVal);
  }

  HRESULT setAttribute(LPCOLESTR name, VARIANT value) override {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    const std::string key = ToUtf8(name);
    // xmlValidateName answers 0 for a valid name. xmlSetProp does not check names itself, so "a b"
    // has to be stopped here.
    if (xmlValidateName(AsXml(key), 0) != 0) return E_FAIL;
    // For an attribute that exists, xmlSetProp changes the value inside the same attribute node,
    // so an object already handed out for it stays valid and shows the new value.
    return xmlSetProp(node_, AsXml(key), AsXml(ToXmlText(value.bstrVal))) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override {
    if (replaced != nullptr) *replaced = nullptr;
    NodeAccess* access = AccessOf(attribute);
    if (access == nullptr || access->Tree() != Tree()) return E_INVALIDARG;
    // The cast may come before the type check because libxml2's node structures begin with the
    // same fields, `type` and `parent` among them.
    auto* attr = reinterpret_cast<xmlAttrPtr>(access->RawNode());
    if (attr->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    // Without this early answer, xmlHasProp below would find the attribute itself and it would be
    // detached as its own predecessor.
    if (attr->parent == node_) return S_OK;
    if (attr->parent != nullptr) return E_INVALIDARG;  // it belongs to another element
    if (xmlAttrPtr old = xmlHasProp(node_, attr->name); old != nullptr) {
      Tree()->Detach(reinterpret_cast<xmlNodePtr>(old));
      if (replaced != nullptr) {
        ComPtr<IXMLDOMNode> previous = WrapNode(Owner(), Tree(), reinterpret_cast<xmlNodePtr>(old));
        *replaced = previous.As<IXMLDOMAttribute>().Detach();
      }
    }
    Tree()->AttachAttribute(node_, attr);
    return S_OK;
  }
};

class ProcessingInstructionObject final : public NodeObject<IXMLDOMProcessingInstruction> {
 public:
  using NodeObject::NodeObject;
  HRESULT get_target(BSTR* target) override { return this->get_nodeName(target); }
  HRESULT get_data(BSTR* data) override { return this->get_text(data); }
};

class OtherNodeObject final : public NodeObject<IXMLDOMNode> {
 public:
  using NodeObject::NodeObject;
};

DOMNodeType TypeOf(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    default: return NODE_INVALID;
  }
}

std::string NameOf(xmlNodePtr node) {
  switch (node->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: break;
  }
  std::string name;
  // A DTD has another structure behind the common fields, with no `ns` in that place, so its type
  // must rule it out. For other nodes prefix "a" and name "b" give "a:b".
  if (node->ns != nullptr && node->ns->prefix != nullptr && node->type != XML_DTD_NODE)
    name = reinterpret_cast<const char*>(node->ns->prefix) + std::string(":");
  if (node->name != nullptr) name += reinterpret_cast<const char*>(node->name);
  return name;
}

std::string Serialize(xmlDocPtr doc, xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return {};
  // Level 0 and format 0: no indentation or line breaks are added to the node's own text.
  xmlNodeDump(buffer, doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return text;
}

// Climbs from `node` through its parents. appendChild relies on it to refuse a node that contains
// the new parent, which would close the tree into a ring and make such climbs endless.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (; node != nullptr; node = node->parent)
    if (node == candidate) return true;
  return false;
}

// Set on the XPath context so that a bad query is reported by its null result alone.
void IgnoreXPathError(void*, xmlErrorPtr) {}

HRESULT ReturnList(std::vector<ComPtr<IXMLDOMNode>> nodes, IXMLDOMNodeList** out) {
  auto* list = new NodeListObject(std::move(nodes));
  IXMLDOMNodeList* as_list = list;
  // A new object starts with a count of 0; this first reference is the caller's.
  as_list->AddRef();
  *out = as_list;
  return S_OK;
}

}  // namespace

// A cast sideways, from the COM interface to the NodeAccess base of the same object. An
// implementation of the interface from elsewhere has no such base and gives null, which callers
// answer with E_INVALIDARG.
NodeAccess* AccessOf(IUnknown* node) { return node ? dynamic_cast<NodeAccess*>(node) : nullptr; }

ComPtr<IXMLDOMNode> WrapNode(DocumentObject* owner, const TreeRef& tree, xmlNodePtr node) {
  if (node == nullptr) return nullptr;
  // The document's own object stands for this node, but only while the document still holds this
  // tree. Nodes kept from an earlier tree get null, not a document with other content.
  if (node->type == XML_DOCUMENT_NODE)
    return owner != nullptr && owner->IsCurrent(tree) ? ComPtr<IXMLDOMNode>(owner) : nullptr;
  // Reusing the live object keeps pointers comparable: asking twice for the same child gives the
  // same object.
  if (node->_private != nullptr) return ComPtr<IXMLDOMNode>(static_cast<IXMLDOMNode*>(node->_private));
  switch (node->type) {
    case XML_ELEMENT_NODE: return ComPtr<IXMLDOMNode>(new ElementObject(owner, tree, node));
    case XML_ATTRIBUTE_NODE: return ComPtr<IXMLDOMNode>(new AttributeObject(owner, tree, node));
    case XML_TEXT_NODE: return ComPtr<IXMLDOMNode>(new TextObject(owner, tree, node));
    case XML_PI_NODE: return ComPtr<IXMLDOMNode>(new ProcessingInstructionObject(owner, tree, node));
    case XML_CDATA_SECTION_NODE: return ComPtr<IXMLDOMNode>(new CDataObject(owner, tree, node));
    case XML_COMMENT_NODE:
    case XML_DTD_NODE: return ComPtr<IXMLDOMNode>(new OtherNodeObject(owner, tree, node));
    default: return nullptr;  // namespace declarations and the like are not shown
  }
}

template <class I>
HRESULT NodeBase<I>::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  bool text_kind = false;
  // A CDATA section also answers to IXMLDOMText, from which its interface derives; for the plain
  // text object this repeats the IID_OF(I) test.
  if constexpr (std::is_base_of_v<IXMLDOMText, I>) text_kind = riid == IID_OF(IXMLDOMText);
  if (riid == IID_IUnknown || riid == IID_OF(IXMLDOMNode) || riid == IID_OF(I) || text_kind) {
    *ppv = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

template <class I>
HRESULT NodeBase<I>::Answer(xmlNodePtr node, IXMLDOMNode** out) {
  if (out == nullptr) return E_POINTER;
  // A null `node` passes through WrapNode as null, so callers can hand over an absent parent,
  // child or sibling unchecked and get S_FALSE. Detach gives the reference to the caller.
  ComPtr<IXMLDOMNode> object = WrapNode(Owner(), Tree(), node);
  *out = object.Detach();
  return *out ? S_OK : S_FALSE;
}

template <class I>
HRESULT NodeBase<I>::get_nodeName(BSTR* name) {
  return ReturnText(NameOf(RawNode()), name);
}

template <class I>
HRESULT NodeBase<I>::get_nodeType(DOMNodeType* type) {
  if (type == nullptr) return E_POINTER;
  *type = TypeOf(RawNode());
  return S_OK;
}

template <class I>
HRESULT NodeBase<I>::get_parentNode(IXMLDOMNode** parent) {
  xmlNodePtr node = RawNode();
  // libxml2 links an attribute to its element through `parent`, but in the object model an
  // attribute has no parent, so the link is hidden.
  return Answer(node->type == XML_ATTRIBUTE_NODE ? nullptr : node->parent, parent);
}

template <class I>
HRESULT NodeBase<I>::get_childNodes(IXMLDOMNodeList** children) {
  if (children == nullptr) return E_POINTER;
  std::vector<ComPtr<IXMLDOMNode>> nodes;
  if (RawNode()->type != XML_ATTRIBUTE_NODE)
    for (xmlNodePtr child = RawNode()->children; child != nullptr; child = child->next)
      if (ComPtr<IXMLDOMNode> object = WrapNode(Owner(), Tree(), child)) nodes.push_back(object);
  return ReturnList(std::move(nodes), children);
}

template <class I>
HRESULT NodeBase<I>::get_firstChild(IXMLDOMNode** child) {
  // An attribute's own text nodes stay inside it: setting its value frees them.
  return Answer(RawNode()->type == XML_ATTRIBUTE_NODE ? nullptr : RawNode()->children, child);
}

template <class I>
HRESULT NodeBase<I>::get_lastChild(IXMLDOMNode** child) {
  return Answer(RawNode()->type == XML_ATTRIBUTE_NODE ? nullptr : RawNode()->last, child);
}

template <class I>
HRESULT NodeBase<I>::get_nextSibling(IXMLDOMNode** sibling) {
  return Answer(RawNode()->type == XML_ATTRIBUTE_NODE ? nullptr : RawNode()->next, sibling);
}

template <class I>
HRESULT NodeBase<I>::get_attributes(IXMLDOMNamedNodeMap** attributes) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = nullptr;
  if (RawNode()->type != XML_ELEMENT_NODE) return S_FALSE;
  std::vector<ComPtr<IXMLDOMNode>> nodes;
  // WrapNode takes attributes as nodes thanks to the common leading fields; the list follows
  // libxml2's own chain.
  for (xmlAttrPtr a = RawNode()->properties; a != nullptr; a = a->next)
    nodes.push_back(WrapNode(Owner(), Tree(), reinterpret_cast<xmlNodePtr>(a)));
  auto* map = new NodeListObject(std::move(nodes));
  IXMLDOMNamedNodeMap* as_map = map;
  as_map->AddRef();
  *attributes = as_map;
  return S_OK;
}

template <class I>
HRESULT NodeBase<I>::appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) {
  if (appended != nullptr) *appended = nullptr;
  NodeAccess* access = AccessOf(child);
  // Linking a node of another tree would leave it belonging to two, so this is checked before its
  // raw node is used.
  if (access == nullptr || access->Tree() != Tree()) return E_INVALIDARG;
  xmlNodePtr parent = RawNode();
  xmlNodePtr node = access->RawNode();
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_DTD_NODE)
    return E_INVALIDARG;
  if (IsAncestorOrSelf(node, parent)) return E_INVALIDARG;
  // Checked before the rules for document children. The instruction's node is not linked in; only
  // its content is read.
  if (IsDeclarationInstruction(node)) {
    // The declaration is the document's version and encoding, not a child.
    if (parent->type != XML_DOCUMENT_NODE) return E_FAIL;
    const HRESULT hr = ApplyDeclaration(Tree()->Doc(), node->content);
    if (FAILED(hr)) return hr;
    if (appended != nullptr) {
      child->AddRef();
      *appended = child;
    }
    return S_OK;
  }
  if (parent->type == XML_DOCUMENT_NODE) {
    // One root element, and no text beside it.
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) return E_FAIL;
    xmlNodePtr root = xmlDocGetRootElement(Tree()->Doc());
    // Appending the present root again is allowed and moves it to the end, for example behind a
    // comment that followed it.
    if (node->type == XML_ELEMENT_NODE && root != nullptr && root != node) return E_FAIL;
  } else if (parent->type != XML_ELEMENT_NODE) {
    return E_FAIL;
  }
  Tree()->MoveToEnd(parent, node);
  if (appended != nullptr) {
    child->AddRef();
    *appended = child;
  }
  return S_OK;
}

template <class I>
HRESULT NodeBase<I>::get_text(BSTR* text) {
  return ReturnOwnedText(xmlNodeGetContent(RawNode()), text);
}

template <class I>
HRESULT NodeBase<I>::put_text(LPCOLESTR text) {
  const std::string value = ToXmlText(text);
  xmlNodePtr node = RawNode();
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      xmlNodeSetContent(node, AsXml(value));  // taken as it is, '&' included
      return S_OK;
    case XML_ATTRIBUTE_NODE:
      // The attribute's text nodes are never shown, so they may go.
      xmlFreeNodeList(node->children);
      node->children = node->last = nullptr;
      // A new text node comes unattached, so its parent and the attribute's two child pointers are
      // set by hand; with a single child, first and last are the same.
      if (xmlNodePtr content = xmlNewDocText(node->doc, AsXml(value))) {
        content->parent = node;
        node->children = node->last = content;
      }
      return S_OK;
    // Children are detached, not freed, because callers may still hold their objects. Taking the
    // first child each time until none is left ends the loop.
    case XML_ELEMENT_NODE: {
      while (node->children != nullptr) Tree()->Detach(node->children);
      if (value.empty()) return S_OK;
      xmlNodePtr content = xmlNewDocText(node->doc, AsXml(value));
      if (content == nullptr) return E_OUTOFMEMORY;
      Tree()->MoveToEnd(node, content);
      return S_OK;
    }
    // Processing instructions, the document node and DTDs keep their content.
    default:
      return E_FAIL;
  }
}

template <class I>
HRESULT NodeBase<I>::get_xml(BSTR* xml) {
  xmlNodePtr node = RawNode();
  if (node->type != XML_DOCUMENT_NODE) return ReturnText(Serialize(Tree()->Doc(), node), xml);
  std::string text;
  // The document is written child by child, each followed by CR LF, so the XML declaration does
  // not appear. A comment and a root element give two such pieces.
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
    text += Serialize(Tree()->Doc(), child) + "\r\n";
  return ReturnText(text, xml);
}

template <class I>
HRESULT NodeBase<I>::selectNodes(LPCOLESTR query, IXMLDOMNodeList** nodes) {
  if (nodes == nullptr) return E_POINTER;
  *nodes = nullptr;
  xmlXPathContextPtr context = xmlXPathNewContext(Tree()->Doc());
  if (context == nullptr) return E_OUTOFMEMORY;
  // Relative paths start at this node; a path beginning with "/" starts at the root of the tree.
  context->node = RawNode();
  context->error = IgnoreXPathError;
  // No prefixes are registered with the context, so a query such as "a:b" fails here with a null
  // result.
  xmlXPathObjectPtr result = xmlXPathEvalExpression(AsXml(ToUtf8(query)), context);
  xmlXPathFreeContext(context);
  if (result == nullptr) return E_FAIL;
  std::vector<ComPtr<IXMLDOMNode>> found;
  if (result->type == XPATH_NODESET && result->nodesetval != nullptr)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      if (ComPtr<IXMLDOMNode> object = WrapNode(Owner(), Tree(), result->nodesetval->nodeTab[i]))
        found.push_back(object);
  // Noted before the result is freed. An expression such as "count(*)" evaluates to a number and
  // ends in E_FAIL.
  const bool is_node_set = result->type == XPATH_NODESET;
  xmlXPathFreeObject(result);
  if (!is_node_set) return E_FAIL;
  // A query that matches nothing still answers S_OK here, with an empty list; selectSingleNode
  // turns that into S_FALSE and null.
  return ReturnList(std::move(found), nodes);
}

template <class I>
HRESULT NodeBase<I>::selectSingleNode(LPCOLESTR query, IXMLDOMNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  ComPtr<IXMLDOMNodeList> list;
  // Evaluates the whole query and keeps the first match; get_item leaves `node` null when the list
  // is empty.
  const HRESULT hr = selectNodes(query, &list);
  if (FAILED(hr)) return hr;
  list->get_item(0, node);
  return *node ? S_OK : S_FALSE;
}

// The member bodies above are visible in this file only, so each interface used with NodeBase
// needs its line here, or code elsewhere that uses it will not link.
template class NodeBase<IXMLDOMNode>;
template class NodeBase<IXMLDOMElement>;
template class NodeBase<IXMLDOMText>;
template class NodeBase<IXMLDOMCDATASection>;
template class NodeBase<IXMLDOMAttribute>;
template class NodeBase<IXMLDOMDocument>;
template class NodeBase<IXMLDOMProcessingInstruction>;

HRESULT NodeListObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The class has two IUnknown bases. IUnknown is answered through the list side whichever
  // interface was asked, as COM identity requires.
  if (riid == IID_IUnknown || riid == IID_OF(IXMLDOMNodeList))
    *ppv = static_cast<IXMLDOMNodeList*>(this);
  else if (riid == IID_OF(IXMLDOMNamedNodeMap))
    *ppv = static_cast<IXMLDOMNamedNodeMap*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT NodeListObject::get_length(int32_t* length) {
  if (length == nullptr) return E_POINTER;
  *length = static_cast<int32_t>(nodes_.size());
  return S_OK;
}

HRESULT NodeListObject::get_item(int32_t index, IXMLDOMNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  // With three nodes, 0 to 2 are valid; -1 and 3 give S_FALSE and null.
  if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
  *node = ComPtr<IXMLDOMNode>(nodes_[static_cast<size_t>(index)]).Detach();
  return S_OK;
}

HRESULT NodeListObject::nextNode(IXMLDOMNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  if (next_ >= nodes_.size()) return S_FALSE;
  *node = ComPtr<IXMLDOMNode>(nodes_[next_++]).Detach();
  return S_OK;
}

// Compares full names as get_nodeName gives them, prefix included and case respected: "a:b" is not
// found as "b". Each fetched name is freed on both paths.
HRESULT NodeListObject::getNamedItem(LPCOLESTR name, IXMLDOMNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  const std::u16string wanted = name ? std::u16string(name) : std::u16string();
  for (const ComPtr<IXMLDOMNode>& item : nodes_) {
    BSTR item_name = nullptr;
    if (SUCCEEDED(item->get_nodeName(&item_name)) && item_name != nullptr && wanted == item_name) {
      SysFreeString(item_name);
      *node = ComPtr<IXMLDOMNode>(item).Detach();
      return S_OK;
    }
    SysFreeString(item_name);
  }
  return S_FALSE;
}

}  // namespace kv::xml
