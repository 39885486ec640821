#include "kml/export/kml_tree.h"

#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/xmlsave.h>

#include "kml/export/kml_text.h"
#include "platform/xml/file_replace.h"

namespace kml {

namespace {
const xmlChar* AsXml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
const xmlChar* AsXml(std::string_view text) { return reinterpret_cast<const xmlChar*>(text.data()); }

// True when every byte is printable ASCII or tab, CR, LF: such a text
// needs no cleaning (most of what a job holds).
bool PlainText(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return false;
  }
  return true;
}

// The text as XML may hold it: the text itself, or a cleaned copy in
// `room`.
std::string_view Clean(std::string_view text, std::string& room) {
  if (PlainText(text)) return text;
  room = XmlSafe(text);
  return room;
}

int AppendToString(void* context, const char* buffer, int length) {
  static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
  return length;
}
}  // namespace

void FreeNode::operator()(_xmlNode* node) const {
  if (node != nullptr) xmlFreeNode(node);
}

Tree::Tree() {
  doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc_ == nullptr) return;
  // Element names are few and repeated: the document keeps one copy of each.
  doc_->dict = xmlDictCreate();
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
  const xmlChar* interned = xmlDictLookup(doc_->dict, AsXml(name), static_cast<int>(name.size()));
  if (interned == nullptr) return nullptr;
  size_hint_ += 2 * name.size() + 5;
  return NodePtr(xmlNewDocNodeEatName(doc_, nullptr, const_cast<xmlChar*>(interned), nullptr));
}

Node Tree::Append(Node parent, NodePtr child) {
  if (parent == nullptr || !child) return nullptr;
  return xmlAddChild(parent, child.release());
}

HRESULT Tree::AddCData(Node parent, std::string_view name, std::string_view text) const {
  if (text.empty()) return S_FALSE;
  std::string room;
  const std::string_view clean = Clean(text, room);
  if (clean.empty()) return S_FALSE;
  NodePtr element = NewElement(name);
  if (!element) return E_OUTOFMEMORY;
  // libxml2 splits a "]]>" inside the section when it writes it, so the
  // text reads back unchanged.
  size_hint_ += clean.size() + 12;
  xmlNodePtr cdata = xmlNewCDataBlock(doc_, AsXml(clean), static_cast<int>(clean.size()));
  if (cdata == nullptr) return E_OUTOFMEMORY;
  xmlAddChild(element.get(), cdata);
  return Append(parent, std::move(element)) != nullptr ? S_OK : E_POINTER;
}

HRESULT Tree::AddText(Node parent, std::string_view name, std::string_view text) const {
  NodePtr element = NewElement(name);
  if (!element) return E_OUTOFMEMORY;
  if (!text.empty()) {
    std::string room;
    const std::string_view clean = Clean(text, room);
    size_hint_ += clean.size() + clean.size() / 8;  // room for a few entities
    xmlNodePtr content = xmlNewDocTextLen(doc_, AsXml(clean), static_cast<int>(clean.size()));
    if (content == nullptr) return E_OUTOFMEMORY;
    xmlAddChild(element.get(), content);
  }
  return Append(parent, std::move(element)) != nullptr ? S_OK : E_POINTER;
}

HRESULT Tree::SetAttribute(Node node, std::string_view name, std::string_view value) {
  if (node == nullptr) return E_POINTER;
  const std::string clean = XmlSafe(value);  // xmlSetProp wants it 0-terminated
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
  // libxml2 hands its output over in small pieces; one growing text takes
  // them faster than its own memory dump grows its buffer.
  std::string text;
  text.reserve(size_hint_ + size_hint_ / 16);
  xmlSaveCtxtPtr save = xmlSaveToIO(AppendToString, nullptr, &text, "UTF-8", 0);
  if (save == nullptr) return E_OUTOFMEMORY;
  const long written = xmlSaveDoc(save, doc_);
  if (xmlSaveClose(save) < 0 || written < 0) return E_FAIL;
  return kv::xml::ReplaceFileContents(path, text.data(), text.size());
}

}  // namespace kml
