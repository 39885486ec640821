/*
 * Writes a SOAP 1.1 envelope piece by piece into a caller's stream, with nothing held back for
 * later. Init sets the stream, then come StartEnvelope, StartBody, the elements with their texts,
 * and the matching End calls in reverse order. A stack of open element names ties these together:
 * its depth decides which calls are allowed, and its top supplies the name for the next end tag.
 * Calls out of order return E_UNEXPECTED and write nothing.
 */
#include <new>
#include <string>
#include <vector>

#include "platform/com/memory.h"
#include "platform/soap/com_object_base.h"
#include "platform/soap/soap_toolkit.h"

namespace kv::soap {
namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Null counts as empty, so callers may leave out optional arguments.
std::string Utf8(LPCOLESTR text) { return text != nullptr ? Utf16ToUtf8(text) : std::string(); }

// The characters XML 1.0 allows. Surrogates fall in the gap between 0xD7FF and 0xE000, so a single
// one is refused.
bool CarriedByXml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes for element content and attribute values alike.
std::string Escaped(LPCOLESTR text) {
  std::u16string clean;
  for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) {
    const char16_t c = *p;
    // Looking at p[1] stays within the text, as the last character is followed by the null. A pair
    // such as D83D DE00 is kept whole, because each half alone would fail the check below.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      clean += c;
      clean += *++p;
    } else {
      clean += CarriedByXml(c) ? c : u'\uFFFD';  // a lone surrogate or a control character
    }
  }
  std::string out;
  // The second pass runs over UTF-8 bytes; those of longer sequences are 0x80 or above and match
  // none of the cases.
  for (const char c : Utf16ToUtf8(clean)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;  // a parser would turn it into a line feed
      default: out += c;
    }
  }
  return out;
}

class SoapSerializer final : public SingleInterfaceObject<ISoapSerializer> {
 public:
  HRESULT Init(IUnknown* stream) override {
    stream_.Reset();
    open_.clear();
    if (stream == nullptr) return E_INVALIDARG;
    return stream->QueryInterface(IID_OF(ISequentialStream), stream_.AsVoidOut());
  }
  HRESULT StartEnvelope(LPCOLESTR prefix, LPCOLESTR encodingStyle, LPCOLESTR encoding) override {
    const std::string wanted = Utf8(encoding);
    // The declaration below is fixed to UTF-8, so another encoding is refused before anything is
    // written.
    if (!wanted.empty() && wanted != "UTF-8" && wanted != "utf-8") return E_INVALIDARG;
    prefix_ = Utf8(prefix).empty() ? "SOAP-ENV" : Utf8(prefix);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + prefix_ + ":Envelope xmlns:" + prefix_ +
                       "=\"" + kEnvelopeNamespace + "\"";
    const std::string style = Escaped(encodingStyle);
    if (!style.empty()) text += " " + prefix_ + ":encodingStyle=\"" + style + "\"";
    return Open(prefix_ + ":Envelope", text + ">");
  }
  HRESULT StartBody(LPCOLESTR encodingStyle) override {
    // A depth of 1 means that the envelope alone is open.
    if (open_.size() != 1) return E_UNEXPECTED;
    std::string text = "<" + prefix_ + ":Body";
    const std::string style = Escaped(encodingStyle);
    if (!style.empty()) text += " " + prefix_ + ":encodingStyle=\"" + style + "\"";
    return Open(prefix_ + ":Body", text + ">");
  }
  HRESULT SoapDefaultNamespace(LPCOLESTR namespaceURI) override {
    default_namespace_ = Escaped(namespaceURI);
    return S_OK;
  }
  HRESULT StartElement(LPCOLESTR name, LPCOLESTR namespaceURI, LPCOLESTR encodingStyle,
                       LPCOLESTR prefix) override {
    if (open_.empty()) return E_UNEXPECTED;
    const std::string local = Utf8(name);
    // These characters would end the tag early or begin an attribute, and unlike texts a name
    // cannot be escaped.
    if (local.empty() || local.find_first_of("<>&\"' \t\r\n/=") != std::string::npos) return E_INVALIDARG;
    const std::string own_prefix = Utf8(prefix);
    const std::string qualified = own_prefix.empty() ? local : own_prefix + ":" + local;
    std::string text = "<" + qualified;
    if (!default_namespace_.empty()) text += " xmlns=\"" + default_namespace_ + "\"";
    // The default namespace serves one element; its children inherit it from there and need no
    // declaration.
    default_namespace_.clear();
    const std::string uri = Escaped(namespaceURI);
    // Name "Get" with prefix "m" and namespace "urn:x" gives m:Get with xmlns:m="urn:x"; without
    // the prefix it is Get with xmlns="urn:x".
    if (!uri.empty()) text += (own_prefix.empty() ? " xmlns=\"" : " xmlns:" + own_prefix + "=\"") + uri + "\"";
    const std::string style = Escaped(encodingStyle);
    if (!style.empty()) text += " " + prefix_ + ":encodingStyle=\"" + style + "\"";
    return Open(qualified, text + ">");
  }
  HRESULT WriteString(LPCOLESTR text) override { return open_.empty() ? E_UNEXPECTED : Write(Escaped(text)); }
  // The envelope and the Body take the first two places, so an element is open only from depth 3
  // on. EndBody wants exactly 2 and thus refuses while an element is still open.
  HRESULT EndElement() override { return open_.size() > 2 ? Close() : E_UNEXPECTED; }
  HRESULT EndBody() override { return open_.size() == 2 ? Close() : E_UNEXPECTED; }
  HRESULT EndEnvelope() override { return open_.size() == 1 ? Close() : E_UNEXPECTED; }

 private:
  HRESULT Write(const std::string& text) {
    if (!stream_) return E_UNEXPECTED;
    ULONG written = 0;
    const HRESULT hr = stream_->Write(text.data(), static_cast<ULONG>(text.size()), &written);
    if (FAILED(hr)) return hr;
    // A stream may report success for part of the bytes; that would leave a cut message, so it
    // counts as a failure.
    return written == text.size() ? S_OK : STG_E_MEDIUMFULL;
  }
  // The name is pushed only after its start tag was written, so a failed write leaves the stack as
  // it was.
  HRESULT Open(const std::string& name, const std::string& text) {
    const HRESULT hr = Write(text);
    if (SUCCEEDED(hr)) open_.push_back(name);
    return hr;
  }
  // Needs a non-empty stack, which the depth checks of the three End methods ensure.
  HRESULT Close() {
    const HRESULT hr = Write("</" + open_.back() + ">");
    if (SUCCEEDED(hr)) open_.pop_back();
    return hr;
  }

  ComPtr<ISequentialStream> stream_;
  std::string prefix_ = "SOAP-ENV";
  std::string default_namespace_;
  // Names as written in the start tags, prefix included, outermost first.
  std::vector<std::string> open_;
};

}  // namespace
}  // namespace kv::soap

HRESULT CreateSoapSerializer(REFIID riid, void** ppv) {
  return kv::soap::CreateObject<kv::soap::SoapSerializer>(riid, ppv);
}
