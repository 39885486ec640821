/*
 * Keeps a libxml2 document together with the nodes taken out of it, and converts text between the
 * tree's UTF-8 and the callers' UTF-16. Unlinked nodes wait in one set until they are attached
 * again or the destructor frees them. A node belongs either in the tree or in that set: in both it
 * would be freed twice, in neither it would leak.
 */
#include "platform/xml/xml_tree.h"

#include <libxml/parser.h>

#include <cerrno>
#include <mutex>

#include "platform/com/memory.h"
#include "platform/com/win32_errors.h"

namespace kv::xml {

XmlTree::~XmlTree() {
  // Detached nodes first: they may use the document's dictionary.
  for (xmlNodePtr node : detached_) xmlFreeNode(node);
  xmlFreeDoc(doc_);
}

void XmlTree::Detach(xmlNodePtr node) {
  xmlUnlinkNode(node);
  detached_.insert(node);
}

void XmlTree::MoveToEnd(xmlNodePtr parent, xmlNodePtr node) {
  // Unlinking comes before parent->last is read: if the node is already the last child, its former
  // neighbour is last by then, and the node is not linked to itself.
  xmlUnlinkNode(node);
  detached_.erase(node);
  node->parent = parent;
  node->next = nullptr;
  node->prev = parent->last;
  if (parent->last != nullptr)
    parent->last->next = node;
  else
    parent->children = node;
  parent->last = node;
}

void XmlTree::AttachAttribute(xmlNodePtr element, xmlAttrPtr attribute) {
  // Nothing is unlinked here, so the attribute must already be off its former element.
  detached_.erase(reinterpret_cast<xmlNodePtr>(attribute));
  attribute->parent = element;
  attribute->next = nullptr;
  attribute->prev = nullptr;
  if (element->properties == nullptr) {
    element->properties = attribute;
    return;
  }
  xmlAttrPtr last = element->properties;
  while (last->next != nullptr) last = last->next;
  last->next = attribute;
  attribute->prev = last;
}

std::string ToUtf8(LPCOLESTR text) { return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string(); }

std::string ToXmlText(LPCOLESTR text) {
  if (text == nullptr) return {};
  std::u16string kept;
  const std::u16string_view all(text);
  kept.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const char16_t c = all[i];
    if (c >= 0xD800 && c < 0xDC00) {
      // D83D DE00 is kept as a pair; in D83D 0041 only D83D is dropped and 0041 is examined next.
      if (i + 1 < all.size() && all[i + 1] >= 0xDC00 && all[i + 1] < 0xE000) {
        kept += c;
        kept += all[++i];
      }
      continue;  // a high surrogate without its low half
    }
    if (c >= 0xDC00 && c < 0xE000) continue;  // a low surrogate without its high half
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) continue;
    kept += c;
  }
  return Utf16ToUtf8(kept);
}

HRESULT ReturnText(std::string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::u16string wide = Utf8ToUtf16(text);
  *out = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnOwnedText(xmlChar* text, BSTR* out) {
  // A null text becomes an empty BSTR, and the text is freed even when the answer fails.
  const HRESULT hr = ReturnText(text ? reinterpret_cast<const char*>(text) : "", out);
  xmlFree(text);
  return hr;
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace kv::xml
