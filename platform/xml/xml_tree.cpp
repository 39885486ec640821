#include "platform/xml/xml_tree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/com/memory.h"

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

HRESULT ReturnText(std::string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::u16string wide = Utf8ToUtf16(text);
  *out = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnOwnedText(xmlChar* text, BSTR* out) {
  const HRESULT hr = ReturnText(text ? reinterpret_cast<const char*>(text) : "", out);
  xmlFree(text);
  return hr;
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

namespace {

struct ParseState {
  bool refused = false;
};

// Any entity declaration stops the parse: the modules' documents never
// need one, and refusing them all closes external entities and expansion
// bombs alike.
void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  static_cast<ParseState*>(parser->_private)->refused = true;
  xmlStopParser(parser);
}

void RefuseUnparsedEntity(void* context, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  RefuseEntityDeclaration(context, nullptr, 0, nullptr, nullptr, nullptr);
}

bool IsBlankText(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Drops whitespace-only text; false when an entity reference is left.
bool Tidy(xmlNodePtr parent) {
  for (xmlNodePtr node = parent->children; node != nullptr;) {
    xmlNodePtr next = node->next;
    if (node->type == XML_ENTITY_REF_NODE) return false;
    if (node->type == XML_TEXT_NODE && IsBlankText(node->content) && xmlNodeGetSpacePreserve(parent) != 1) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    } else if (node->type == XML_ELEMENT_NODE && !Tidy(node)) {
      return false;
    }
    node = next;
  }
  return true;
}

}  // namespace

xmlDocPtr ParseSafely(const char* data, size_t size, const char* url, bool ignore_declared_encoding) {
  InitLibrary();
  if (size > INT_MAX) return nullptr;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  ParseState state;
  parser->_private = &state;
  parser->sax->entityDecl = RefuseEntityDeclaration;
  parser->sax->unparsedEntityDecl = RefuseUnparsedEntity;
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (ignore_declared_encoding) options |= XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc = xmlCtxtReadMemory(parser, data, static_cast<int>(size), url,
                                    ignore_declared_encoding ? "UTF-8" : nullptr, options);
  const bool well_formed = parser->wellFormed != 0;
  xmlFreeParserCtxt(parser);
  if (doc != nullptr && (state.refused || !well_formed || !Tidy(reinterpret_cast<xmlNodePtr>(doc)))) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

}  // namespace kv::xml
