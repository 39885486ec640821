// The libxml2 tree behind a document, and the rules that keep node objects
// valid: nodes are only freed with their tree, and a tree lives as long as
// any object of its nodes.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/com/com.h"
#include "platform/xml/file_replace.h"  // ResultOfErrno

namespace kv::xml {

class XmlTree {
 public:
  explicit XmlTree(xmlDocPtr doc) : doc_(doc) {}
  ~XmlTree();
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  xmlDocPtr Doc() const { return doc_; }
  // A node that belongs to no parent: kept until the tree goes.
  void KeepDetached(xmlNodePtr node) { detached_.insert(node); }
  // Takes `node` out of wherever it is and makes it the last child of
  // `parent` (text is never merged into a neighbour, which would free it).
  void MoveToEnd(xmlNodePtr parent, xmlNodePtr node);
  // Takes `node` out of its parent; it stays alive with the tree.
  void Detach(xmlNodePtr node);
  // Attaches the detached `attribute` to `element` after its others.
  void AttachAttribute(xmlNodePtr element, xmlAttrPtr attribute);

 private:
  xmlDocPtr doc_;
  std::unordered_set<xmlNodePtr> detached_;
};

// The document's tree lives on in the nodes' objects when a load replaces
// it.
using TreeRef = std::shared_ptr<XmlTree>;

// UTF-8 <-> UTF-16 and BSTR answers.
std::string ToUtf8(LPCOLESTR text);
// A text for the document's content: UTF-8 without the characters XML 1.0
// cannot hold (controls other than tab, LF and CR; U+FFFE, U+FFFF;
// unpaired surrogates), which would make the saved file not well-formed.
std::string ToXmlText(LPCOLESTR text);
HRESULT ReturnText(std::string_view text, BSTR* out);
// libxml2 hands out text that the caller frees.
HRESULT ReturnOwnedText(xmlChar* text, BSTR* out);

void InitLibrary();

}  // namespace kv::xml
