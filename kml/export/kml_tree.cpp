#include "kml/export/kml_tree.h"

#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/xmlsave.h>

#include <algorithm>

#include "kml/export/kml_text.h"
#include "platform/xml/xml_characters.h"
#include "platform/xml/file_replace.h"
#include "platform/xml/xml_quiet_errors.h"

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


// libxml2 hands its output over in pieces of a few kilobytes: they are
// gathered into larger writes, and go to the file as the document is
// written rather than being held whole first (a large export's text runs
// to tens of megabytes).
class TBufferedFileOutput {
 public:
  explicit TBufferedFileOutput(kv::xml::TFileReplacement& file) : file_(file) { buffer_.reserve(kBufferBytes); }
  static int Take(void* context, const char* data, int length) {
    auto* self = static_cast<TBufferedFileOutput*>(context);
    if (self->buffer_.size() + static_cast<size_t>(length) > kBufferBytes && !self->Flush()) return -1;
    self->buffer_.append(data, static_cast<size_t>(length));
    return length;
  }
  bool Flush() {
    const bool ok = file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

 private:
  static constexpr size_t kBufferBytes = 256 * 1024;
  kv::xml::TFileReplacement& file_;
  std::string buffer_;
};
}  // namespace

std::string_view Tree::Clean(std::string_view element, std::string_view text, std::string& room) const {
  if (PlainText(text)) return text;
  room = XmlSafe(text);
  if (room.size() != text.size()) {
    kv::xml::XmlLostText lost{std::string(element), room, kv::xml::XmlLostLetters(text)};
    if (std::find(lost_.begin(), lost_.end(), lost) == lost_.end()) lost_.push_back(std::move(lost));
  }
  return room;
}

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
  return NodePtr(xmlNewDocNodeEatName(doc_, nullptr, const_cast<xmlChar*>(interned), nullptr));
}

Node Tree::Append(Node parent, NodePtr child) {
  if (parent == nullptr || !child) return nullptr;
  return xmlAddChild(parent, child.release());
}

HRESULT Tree::AddCData(Node parent, std::string_view name, std::string_view text) const {
  if (text.empty()) return S_FALSE;
  std::string room;
  const std::string_view clean = Clean(name, text, room);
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
    std::string room;
    const std::string_view clean = Clean(name, text, room);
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
  kv::xml::TFileReplacement file;
  HRESULT hr = file.Open(path);
  if (FAILED(hr)) return hr;
  TBufferedFileOutput output(file);
  // A write that fails is said once, as the export's failure with its
  // reason, not by libxml2's own "I/O error" line besides.
  const kv::xml::QuietXmlErrors quiet;
  xmlSaveCtxtPtr save = xmlSaveToIO(&TBufferedFileOutput::Take, nullptr, &output, "UTF-8", 0);
  if (save == nullptr) return E_OUTOFMEMORY;
  const long written = xmlSaveDoc(save, doc_);
  // Closing flushes libxml2's last piece into the buffer.
  if (xmlSaveClose(save) < 0 || written < 0 || !output.Flush()) {
    // A failed write says why; otherwise libxml2 itself failed. The
    // target stays as it was.
    hr = file.WriteResult();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return file.Commit();
}

}  // namespace kml
