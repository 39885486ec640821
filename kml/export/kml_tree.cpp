#include "kml/export/kml_tree.h"

#include <libxml/tree.h>

#include "kml/export/kml_text.h"
#include "platform/xml/file_replace.h"

namespace kml {

namespace {
const xmlChar* AsXml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
}  // namespace

void FreeNode::operator()(_xmlNode* node) const {
  if (node != nullptr) xmlFreeNode(node);
}

Tree::Tree() {
  doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc_ == nullptr) return;
  root_ = xmlNewDocNode(doc_, nullptr, reinterpret_cast<const xmlChar*>("kml"), nullptr);
  if (root_ == nullptr) return;
  xmlDocSetRootElement(doc_, root_);
  xmlNsPtr ns = xmlNewNs(root_, reinterpret_cast<const xmlChar*>(kNamespace), nullptr);
  if (ns == nullptr) {
    root_ = nullptr;
    return;
  }
  xmlSetNs(root_, ns);
}

Tree::~Tree() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

NodePtr Tree::NewElement(std::string_view name) const {
  return NodePtr(xmlNewDocNode(doc_, nullptr, AsXml(std::string(name)), nullptr));
}

Node Tree::Append(Node parent, NodePtr child) {
  if (parent == nullptr || !child) return nullptr;
  return xmlAddChild(parent, child.release());
}

HRESULT Tree::AddCData(Node parent, std::string_view name, std::string_view text) const {
  if (text.empty()) return S_FALSE;
  const std::string clean = XmlSafe(text);
  if (clean.empty()) return S_FALSE;
  NodePtr element = NewElement(name);
  if (!element) return E_OUTOFMEMORY;
  // libxml2 splits a "]]>" inside the section when it writes it, so the
  // text reads back unchanged.
  xmlNodePtr cdata = xmlNewCDataBlock(doc_, AsXml(clean), static_cast<int>(clean.size()));
  if (cdata == nullptr) return E_OUTOFMEMORY;
  xmlAddChild(element.get(), cdata);
  return Append(parent, std::move(element)) != nullptr ? S_OK : E_POINTER;
}

HRESULT Tree::AddText(Node parent, std::string_view name, std::string_view text) const {
  NodePtr element = NewElement(name);
  if (!element) return E_OUTOFMEMORY;
  if (!text.empty()) {
    const std::string clean = XmlSafe(text);
    xmlNodePtr content = xmlNewDocTextLen(doc_, AsXml(clean), static_cast<int>(clean.size()));
    if (content == nullptr) return E_OUTOFMEMORY;
    xmlAddChild(element.get(), content);
  }
  return Append(parent, std::move(element)) != nullptr ? S_OK : E_POINTER;
}

HRESULT Tree::SetAttribute(Node node, std::string_view name, std::string_view value) {
  if (node == nullptr) return E_POINTER;
  const std::string clean = XmlSafe(value);
  return xmlSetProp(node, AsXml(std::string(name)), AsXml(clean)) != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::string Tree::Serialize() const {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc_, &text, &size, "UTF-8");
  if (text == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return out;
}

HRESULT Tree::Save(const std::string& path) const {
  if (!Valid()) return E_FAIL;
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc_, &text, &size, "UTF-8");
  if (text == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = kv::xml::ReplaceFileContents(path, reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return hr;
}

}  // namespace kml
