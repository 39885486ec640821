/*
 * Implements the DOM document object over a libxml2 tree: it parses, saves, creates nodes and
 * applies an XML declaration. The create methods let libxml2 allocate a node and pass it to
 * AnswerAs, which leaves it with the tree as detached and hands out a wrapper; creating a node
 * does not place it in the document. load and loadXML put a whole new tree in place through
 * Replace. Strings arrive as UTF-16 and are converted to UTF-8 before libxml2 sees them. A static
 * initializer registers CreateXmlDomDocument for CLSID_DOMDocument.
 */
#include <libxml/encoding.h>

#include <cctype>
#include <string>

#include "platform/com/loader.h"
#include "platform/xml/file_replace.h"
#include "platform/xml/xml_objects.h"
#include "platform/xml/xml_safe_parse.h"

namespace kv::xml {
namespace {

// The pointer is good only while the string lives. A temporary lasts until the end of the full
// expression, which is enough for the calls below because libxml2 copies what it is given.
const xmlChar* AsXml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

xmlDocPtr NewEmptyDoc() {
  InitLibrary();
  return xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

// Takes over a freshly made node in every case: it is freed when there is nowhere to put the
// answer, otherwise given to the tree. A null node means libxml2 could not allocate it. Callers
// may therefore pass the result of an xmlNew call unchecked.
template <class Out>
HRESULT AnswerAs(DocumentObject* owner, const TreeRef& tree, xmlNodePtr node, Out** out) {
  if (out == nullptr) {
    if (node != nullptr) xmlFreeNode(node);  // made for nobody
    return E_POINTER;
  }
  *out = nullptr;
  if (node == nullptr) return E_OUTOFMEMORY;
  // Registered before it is wrapped, so the node already belongs to the tree if the wrapper lacks
  // the wanted interface and E_FAIL is returned.
  tree->KeepDetached(node);
  *out = WrapNode(owner, tree, node).template As<Out>().Detach();
  return *out ? S_OK : E_FAIL;
}

// The value of `name="..."` (or '...') in a declaration's text; empty
// when it is not there.
std::string PseudoAttribute(const std::string& text, const std::string& name) {
  // In version="1.0" encoding='UTF-8' the name encoding is found at 14, after a space; the equals
  // sign is at 22 and the quote at 23, so UTF-8 is returned. A hit inside a longer word, or one
  // with no equals sign and quote after it, is passed over and the search goes on.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t i = at + name.size();
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    const size_t end = text.find(text[i], i + 1);
    if (end == std::string::npos) return {};
    return text.substr(i + 1, end - i - 1);
  }
  return {};
}

}  // namespace

bool IsDeclarationInstruction(xmlNodePtr node) {
  return node != nullptr && node->type == XML_PI_NODE && node->name != nullptr &&
         xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("xml")) == 0;
}

// Null data counts as an empty declaration: the version stays as it is and the encoding is
// cleared.
HRESULT ApplyDeclaration(xmlDocPtr doc, const xmlChar* data) {
  const std::string text = data != nullptr ? reinterpret_cast<const char*>(data) : "";
  const std::string version = PseudoAttribute(text, "version");
  const std::string encoding = PseudoAttribute(text, "encoding");
  if (!encoding.empty()) {
    // The encoding is looked up before anything is changed, so an unknown one fails with the
    // document untouched. The handler serves only as proof that libxml2 knows the name and is
    // closed at once.
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
    if (handler == nullptr) return E_FAIL;
    xmlCharEncCloseFunc(handler);
  }
  if (!version.empty()) {
    xmlFree(const_cast<xmlChar*>(doc->version));
    doc->version = xmlStrdup(AsXml(version));
  }
  // The document owns these strings and frees them with libxml2's allocator, hence xmlFree for the
  // old value and xmlStrdup for the new.
  xmlFree(const_cast<xmlChar*>(doc->encoding));
  // No encoding named: UTF-8, as an XML reader takes it.
  doc->encoding = encoding.empty() ? nullptr : xmlStrdup(AsXml(encoding));
  return S_OK;
}

DocumentObject::DocumentObject() : tree_(std::make_shared<XmlTree>(NewEmptyDoc())) {}

HRESULT DocumentObject::get_documentElement(IXMLDOMElement** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  xmlNodePtr element = xmlDocGetRootElement(tree_->Doc());
  // An empty document is no error: the caller gets S_FALSE and a null root, so testing for failure
  // alone is not enough.
  if (element == nullptr) return S_FALSE;
  *root = WrapNode(this, tree_, element).As<IXMLDOMElement>().Detach();
  return S_OK;
}

HRESULT DocumentObject::createElement(LPCOLESTR name, IXMLDOMElement** element) {
  if (element == nullptr) return E_POINTER;
  *element = nullptr;
  const std::string tag = ToUtf8(name);
  // xmlValidateName returns 0 for a valid name; the second argument 0 allows no blanks around it.
  // A colon passes and stays part of the tag, with no namespace attached, unlike in createNode.
  if (xmlValidateName(AsXml(tag), 0) != 0) return E_FAIL;
  return AnswerAs(this, tree_, xmlNewDocNode(tree_->Doc(), nullptr, AsXml(tag), nullptr), element);
}

HRESULT DocumentObject::createTextNode(LPCOLESTR text, IXMLDOMText** node) {
  // A null out pointer needs no check here, since AnswerAs frees the new node and returns
  // E_POINTER.
  return AnswerAs(this, tree_, xmlNewDocText(tree_->Doc(), AsXml(ToXmlText(text))), node);
}

HRESULT DocumentObject::createCDATASection(LPCOLESTR text, IXMLDOMCDATASection** node) {
  const std::string value = ToXmlText(text);
  return AnswerAs(this, tree_, xmlNewCDataBlock(tree_->Doc(), AsXml(value), static_cast<int>(value.size())), node);
}

HRESULT DocumentObject::createAttribute(LPCOLESTR name, IXMLDOMAttribute** attribute) {
  if (attribute == nullptr) return E_POINTER;
  *attribute = nullptr;
  const std::string key = ToUtf8(name);
  if (xmlValidateName(AsXml(key), 0) != 0) return E_FAIL;
  xmlAttrPtr attr = xmlNewDocProp(tree_->Doc(), AsXml(key), nullptr);
  // libxml2's attribute struct begins with the same common fields as a node, which is what makes
  // this cast workable.
  return AnswerAs(this, tree_, reinterpret_cast<xmlNodePtr>(attr), attribute);
}

HRESULT DocumentObject::put_async(VARIANT_BOOL async) {
  async_ = async;
  return S_OK;
}

HRESULT DocumentObject::get_async(VARIANT_BOOL* async) {
  if (async == nullptr) return E_POINTER;
  *async = async_;
  return S_OK;
}

// Takes ownership of doc. Null, from a failed parse, installs an empty document, so tree_ always
// has one and the old content is gone after a failure too.
HRESULT DocumentObject::Replace(xmlDocPtr doc, VARIANT_BOOL* success) {
  // Objects of the old tree's nodes keep that tree alive; new nodes come
  // from the new one.
  const bool loaded = doc != nullptr;
  tree_ = std::make_shared<XmlTree>(loaded ? doc : NewEmptyDoc());
  if (success != nullptr) *success = loaded ? VARIANT_TRUE : VARIANT_FALSE;
  return loaded ? S_OK : S_FALSE;
}

HRESULT DocumentObject::load(VARIANT source, VARIANT_BOOL* success) {
  if (success != nullptr) *success = VARIANT_FALSE;
  // A source of the wrong type leaves the present document in place, whereas an unreadable file
  // below empties it.
  if (source.vt != VT_BSTR) return E_INVALIDARG;
  const std::string path = ToUtf8(source.bstrVal);
  std::string bytes;
  const HRESULT hr = ReadXmlFile(path, bytes);
  if (FAILED(hr)) {
    Replace(nullptr, success);
    // The read error is returned rather than the S_FALSE of Replace, so a caller can tell an
    // unreadable file from one that does not parse.
    return hr;
  }
  return Replace(ParseSafely(bytes.data(), bytes.size(), path.c_str(), false), success);
}

HRESULT DocumentObject::loadXML(LPCOLESTR text, VARIANT_BOOL* success) {
  if (success != nullptr) *success = VARIANT_FALSE;
  const std::string bytes = ToUtf8(text);
  return Replace(ParseSafely(bytes.data(), bytes.size(), nullptr, true), success);
}

HRESULT DocumentObject::save(VARIANT destination) {
  if (destination.vt != VT_BSTR) return E_INVALIDARG;
  if (xmlDocGetRootElement(tree_->Doc()) == nullptr) return E_FAIL;
  const xmlDocPtr doc = tree_->Doc();
  const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
  xmlChar* text = nullptr;
  int size = 0;
  // The whole text is built in memory first, so a failure to serialize it leaves the destination
  // untouched.
  xmlDocDumpMemoryEnc(doc, &text, &size, encoding);
  if (text == nullptr) return E_FAIL;
  const HRESULT hr = ReplaceFileContents(ToUtf8(destination.bstrVal), reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return hr;
}

HRESULT DocumentObject::createProcessingInstruction(LPCOLESTR target, LPCOLESTR data,
                                                    IXMLDOMProcessingInstruction** instruction) {
  if (instruction == nullptr) return E_POINTER;
  *instruction = nullptr;
  const std::string name = ToUtf8(target);
  const std::string text = ToUtf8(data);
  // A "?>" in the data would end the instruction early in the written file.
  if (xmlValidateNCName(AsXml(name), 0) != 0 || text.find("?>") != std::string::npos) return E_FAIL;
  return AnswerAs(this, tree_, xmlNewDocPI(tree_->Doc(), AsXml(name), text.empty() ? nullptr : AsXml(text)),
                  instruction);
}

HRESULT DocumentObject::createNode(VARIANT type, LPCOLESTR name, LPCOLESTR namespaceURI, IXMLDOMNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  const bool element = (type.vt == VT_I4 && type.lVal == NODE_ELEMENT) ||
                       (type.vt == VT_BSTR && ToUtf8(type.bstrVal) == "element");
  // Other node types given as a number or a string are E_NOTIMPL; a variant of another kind is
  // E_INVALIDARG.
  if (!element) return (type.vt == VT_I4 || type.vt == VT_BSTR) ? E_NOTIMPL : E_INVALIDARG;
  const std::string qualified = ToUtf8(name);
  if (xmlValidateQName(AsXml(qualified), 0) != 0) return E_FAIL;
  const std::string uri = ToUtf8(namespaceURI);
  // A valid qualified name has at most one colon, so the first is the only one: "a:b" splits into
  // prefix "a" and local name "b".
  const size_t colon = qualified.find(':');
  if (colon != std::string::npos && uri.empty()) return E_FAIL;  // a prefix needs its namespace
  const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  xmlNodePtr made = xmlNewDocNode(tree_->Doc(), nullptr, AsXml(local), nullptr);
  if (made != nullptr && !uri.empty()) {
    const std::string prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
    // Declares the namespace on the element itself. Without a prefix it becomes the default
    // namespace there.
    xmlNsPtr ns = xmlNewNs(made, AsXml(uri), prefix.empty() ? nullptr : AsXml(prefix));
    if (ns == nullptr) {
      // The tree does not know the node yet, so it must be freed here.
      xmlFreeNode(made);
      return E_FAIL;
    }
    xmlSetNs(made, ns);
  }
  return AnswerAs(this, tree_, made, node);
}

}  // namespace kv::xml

HRESULT CreateXmlDomDocument(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ComPtr<kv::xml::DocumentObject> document(new kv::xml::DocumentObject());
  return document->QueryInterface(riid, ppv);
}

namespace {
// The modules make documents with CoCreateInstance(CLSID_DOMDocument); the
// class is served from here as soon as this library is loaded.
const bool g_document_class_registered = (kv::RegisterBuiltinClass(CLSID_DOMDocument, CreateXmlDomDocument), true);
}  // namespace
