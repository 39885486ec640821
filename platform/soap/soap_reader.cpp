/*
 * Turns a SOAP 1.1 answer into a DOM whose elements carry local names only, and finds the fault or
 * the result in it. Load reads the source's bytes, parses them with libxml2, checks the envelope
 * and writes its Body out again as plain text, which a second parse loads into the DOM. The
 * getters then run fixed paths on that DOM through one helper, so they have something to find only
 * after a successful Load.
 */
#include <libxml/tree.h>

#include <new>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/soap/com_object_base.h"
#include "platform/soap/soap_toolkit.h"
#include "platform/xml/xml_safe_parse.h"

namespace kv::soap {
namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Compares the namespace address and not the prefix, so soap:Body and SOAP-ENV:Body both match
// when bound to the envelope namespace. A null node is simply no match.
bool IsSoapElement(xmlNodePtr node, const char* local) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST local) &&
         node->ns != nullptr && xmlStrEqual(node->ns->href, BAD_CAST kEnvelopeNamespace);
}

// Works byte by byte on UTF-8: the escaped characters are ASCII and cannot occur inside a longer
// sequence. Null text adds nothing. Carriage returns are written as references because the second
// parse would turn bare ones into line feeds.
void AppendEscaped(std::string& out, const xmlChar* text) {
  for (const xmlChar* p = text; p != nullptr && *p != 0; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out += static_cast<char>(*p);
    }
  }
}

// The element again with local names only, so that paths written without
// the service's namespace find it whether the service used one or not.
// The parser bounds the depth, so the recursion is bounded too.
void AppendPlain(std::string& out, xmlNodePtr node) {
  // Walks the node and its later siblings, so the first child of the Body is enough to write all
  // its content. CDATA becomes escaped text; comments and processing instructions match neither
  // branch and vanish.
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      AppendEscaped(out, node->content);
    } else if (node->type == XML_ELEMENT_NODE) {
      out += '<';
      // libxml2 keeps the prefix apart from the name, and namespace declarations apart from the
      // attributes. So m:Files with n="1" and an xsi:type comes out as Files with n="1" alone.
      out += reinterpret_cast<const char*>(node->name);
      for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns != nullptr) continue;  // xsi:type and the like say nothing the paths need
        // Returns a new string with entities resolved, which is why it is escaped again and then
        // freed below.
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
        out += ' ';
        out += reinterpret_cast<const char*>(attribute->name);
        out += "=\"";
        AppendEscaped(out, value);
        out += '"';
        xmlFree(value);
      }
      out += '>';
      AppendPlain(out, node->children);
      out += "</";
      out += reinterpret_cast<const char*>(node->name);
      out += '>';
    }
  }
}

HRESULT ReadAll(IUnknown* source, std::string& bytes) {
  ComPtr<ISequentialStream> stream;
  if (source == nullptr || FAILED(source->QueryInterface(IID_OF(ISequentialStream), stream.AsVoidOut())))
    return E_INVALIDARG;
  // A source that is only an ISequentialStream cannot seek and is read from where it stands.
  if (ComPtr<IStream> seekable = stream.As<IStream>()) seekable->Seek(0, STREAM_SEEK_SET, nullptr);
  char chunk[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr)) return hr;
    // Checked before the append, so `bytes` never grows past the limit; an answer of exactly 16
    // MiB still passes.
    if (bytes.size() + read > kSoapMaxAnswerBytes)
      return SetErrorDescription("The service's answer is larger than 16 MiB", E_FAIL);
    bytes.append(chunk, read);
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

class SoapReader final : public SingleInterfaceObject<ISoapReader> {
 public:
  HRESULT Load(IUnknown* source, LPCOLESTR, VARIANT_BOOL* loaded) override {
    if (loaded != nullptr) *loaded = VARIANT_FALSE;
    // Dropped before anything can fail and set again only at the end, so after a failed Load the
    // getters answer S_FALSE and not with the previous message.
    dom_.Reset();
    std::string bytes;
    HRESULT hr = ReadAll(source, bytes);
    if (FAILED(hr)) return hr;
    std::string plain;
    hr = PlainMessage(bytes, plain);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMDocument> dom;
    hr = CreateXmlDomDocument(IID_OF(IXMLDOMDocument), dom.AsVoidOut());
    if (FAILED(hr)) return hr;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    hr = dom->loadXML(Utf8ToUtf16(plain).c_str(), &parsed);
    // loadXML reports text it cannot parse as S_FALSE, which FAILED would let through.
    if (hr != S_OK || parsed != VARIANT_TRUE) return SetErrorDescription("The service's answer cannot be read", E_FAIL);
    dom_ = dom;
    if (loaded != nullptr) *loaded = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_Fault(IXMLDOMElement** fault) override { return Select(u"Envelope/Body/Fault", fault); }
  HRESULT get_FaultString(IXMLDOMElement** text) override {
    return Select(u"Envelope/Body/Fault/faultstring", text);
  }
  HRESULT get_RpcResult(IXMLDOMElement** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    ComPtr<IXMLDOMElement> fault;
    // Needed before the path below, which would otherwise take the first child of the Fault, its
    // faultcode, for a result.
    if (get_Fault(&fault) == S_OK) return S_FALSE;
    // XPath counts from 1. For a Body with GetResponse holding GetResult, the first step finds
    // GetResponse and the second GetResult.
    return Select(u"Envelope/Body/*[1]/*[1]", result);
  }
  HRESULT get_Dom(IXMLDOMDocument** document) override {
    if (document == nullptr) return E_POINTER;
    *document = ComPtr<IXMLDOMDocument>(dom_).Detach();
    return dom_ ? S_OK : S_FALSE;
  }

 private:
  // The envelope's Body as "Envelope/Body/..." with local names only.
  static HRESULT PlainMessage(const std::string& bytes, std::string& plain) {
    kv::xml::ParseProblem problem;
    xmlDocPtr doc = kv::xml::ParseSafely(bytes.data(), bytes.size(), nullptr, false, &problem);
    if (doc == nullptr) {
      return SetErrorDescription("The service's answer is " + std::string(problem.Verdict()) + " XML: " +
                                     problem.Describe(),
                                 E_FAIL);
    }
    xmlNodePtr envelope = xmlDocGetRootElement(doc);
    xmlNodePtr body = nullptr;
    if (IsSoapElement(envelope, "Envelope")) {
      // Stops at the first Body and passes over a Header or white space before it.
      for (xmlNodePtr child = envelope->children; child != nullptr && body == nullptr; child = child->next)
        if (IsSoapElement(child, "Body")) body = child;
    }
    if (body != nullptr) {
      // The wrapper is written fresh, so the Header and any attributes of the envelope and the
      // Body are left behind.
      plain = "<Envelope><Body>";
      AppendPlain(plain, body->children);
      plain += "</Body></Envelope>";
    }
    xmlFreeDoc(doc);
    // The document is already freed here; `body` is only compared with null and must not be
    // followed any more.
    if (body == nullptr) return SetErrorDescription("The service's answer is no SOAP 1.1 envelope with a body", E_FAIL);
    return S_OK;
  }

  // S_OK comes with an element that the caller must release. No document, no match and a match
  // that is no element all give S_FALSE and null.
  HRESULT Select(const char16_t* path, IXMLDOMElement** element) {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    if (!dom_) return S_FALSE;
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = dom_->selectSingleNode(path, &node);
    if (FAILED(hr)) return hr;
    *element = node.As<IXMLDOMElement>().Detach();
    return *element != nullptr ? S_OK : S_FALSE;
  }

  ComPtr<IXMLDOMDocument> dom_;
};

}  // namespace
}  // namespace kv::soap

HRESULT CreateSoapReader(REFIID riid, void** ppv) { return kv::soap::CreateObject<kv::soap::SoapReader>(riid, ppv); }
