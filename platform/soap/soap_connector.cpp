/*
 * Posts one message over HTTP and keeps the answer as a stream. The caller sets properties, calls
 * Connect once, and then for each message calls BeginMessage, writes into the input stream, calls
 * EndMessage and reads the output stream. Connect only checks the address; the network is first
 * used in EndMessage, which blocks until the transfer ends. Properties live in a map of VARIANTs
 * that EndMessage reads anew for each post.
 */
#include <curl/curl.h>

#include <map>
#include <new>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/net/http_post.h"
#include "platform/soap/com_object_base.h"
#include "platform/soap/soap_toolkit.h"

namespace kv::soap {
namespace {

constexpr char16_t kCurrentUserProxy[] = u"<CURRENT_USER>";

// Anything but a filled BSTR gives an empty string, so a property that was never set reads as
// empty.
std::string Utf8(const VARIANT& value) {
  return value.vt == VT_BSTR && value.bstrVal != nullptr ? Utf16ToUtf8(value.bstrVal) : std::string();
}

bool IsHttpAddress(const std::string& url) {
  return (url.rfind("http://", 0) == 0 && url.size() > 7) || (url.rfind("https://", 0) == 0 && url.size() > 8);
}

// Appends the whole stream to `bytes`. It seeks to the start first, because writing the message
// left the position at its end.
HRESULT ReadStream(IStream* stream, std::string& bytes) {
  if (stream == nullptr) return S_OK;
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  char chunk[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr)) return hr;
    bytes.append(chunk, read);
    // The end shows either as a read of nothing or as S_FALSE with a last short piece, so the
    // piece is appended before this check.
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

class HttpConnector final : public SingleInterfaceObject<ISoapConnector> {
 public:
  HttpConnector() {
    // The toolkit's own defaults, until the caller sets its values.
    properties_[u"Timeout"] = Integer(30000);
    properties_[u"EnableAutoProxy"] = Boolean(true);
  }
  ~HttpConnector() override {
    for (auto& [name, value] : properties_) VariantClear(&value);
  }

  // Takes the five known names, each with its one VARIANT type and no conversion. EndMessage
  // relies on this when it reads lVal of "Timeout" without looking at vt.
  HRESULT put_Property(LPCOLESTR name, VARIANT value) override {
    if (name == nullptr) return E_INVALIDARG;
    const std::u16string key(name);
    if (key != u"EndPointURL" && key != u"EnableAutoProxy" && key != u"ProxyServer" && key != u"Timeout" &&
        key != u"SoapAction") {
      return SetErrorDescription("The connector has no property \"" + Utf16ToUtf8(key) + "\"", E_INVALIDARG);
    }
    const bool text = key == u"EndPointURL" || key == u"ProxyServer" || key == u"SoapAction";
    if ((text && value.vt != VT_BSTR) || (key == u"Timeout" && value.vt != VT_I4) ||
        (key == u"EnableAutoProxy" && value.vt != VT_BOOL)) {
      return DISP_E_TYPEMISMATCH;
    }
    if (key == u"Timeout" && value.lVal < 0) return E_INVALIDARG;
    // Stores a copy of its own, which the destructor clears; the caller keeps and frees its value.
    return VariantCopy(&properties_[key], &value);
  }
  HRESULT get_Property(LPCOLESTR name, VARIANT* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    VariantInit(value);
    const auto found = properties_.find(name);
    // A known property that was never set and an unknown name both end here, with an empty value.
    if (found == properties_.end()) return S_FALSE;
    return VariantCopy(value, &found->second);
  }
  HRESULT Connect() override {
    const std::string url = Utf8(properties_[u"EndPointURL"]);
    if (!IsHttpAddress(url))
      return SetErrorDescription("The end point \"" + url + "\" is no http address", E_INVALIDARG);
    connected_ = true;
    return S_OK;
  }
  HRESULT BeginMessage() override {
    if (!connected_) return SetErrorDescription("The connector is not connected", E_UNEXPECTED);
    // The previous answer goes first, so that after a failed post get_OutputStream reports
    // E_UNEXPECTED instead of handing out an old answer.
    output_.Reset();
    return CreateMemoryStream(nullptr, 0, &input_);
  }
  HRESULT EndMessage() override {
    if (!input_) return SetErrorDescription("No message was begun", E_UNEXPECTED);
    kvnet::THttpRequest request;
    request.url = Utf8(properties_[u"EndPointURL"]);
    HRESULT hr = ReadStream(input_.Get(), request.body);
    if (FAILED(hr)) return hr;
    request.headers = {"Content-Type: text/xml; charset=\"UTF-8\"",
                       "SOAPAction: \"" + Utf8(properties_[u"SoapAction"]) + "\"",
                       // A 100-continue round trip would only delay the one post.
                       "Expect:"};
    request.timeoutMs = properties_[u"Timeout"].lVal;
    request.maxAnswerBytes = kSoapMaxAnswerBytes;
    const VARIANT& proxy = properties_[u"ProxyServer"];
    // With the marker, an empty text or no value, request.proxy names no proxy of its own.
    if (proxy.vt == VT_BSTR && proxy.bstrVal != nullptr && std::u16string(proxy.bstrVal) != kCurrentUserProxy)
      request.proxy = Utf16ToUtf8(proxy.bstrVal);

    const kvnet::THttpAnswer answer = kvnet::HttpRequest(request);
    // The message is used up whether the post worked or not; another EndMessage needs a new
    // BeginMessage. A caller that still holds the stream keeps it alive by its own reference.
    input_.Reset();
    if (!answer.ok) {
      // Asked before the curl code, so that an oversized answer is reported as such and not as a
      // lost connection.
      if (answer.tooLarge) return SetErrorDescription("The service's answer is larger than 16 MiB", E_FAIL);
      const bool timed_out = answer.curlCode == CURLE_OPERATION_TIMEDOUT;
      return SetErrorDescription(answer.error, timed_out ? SOAP_E_TIMEOUT : SOAP_E_CONNECTION);
    }
    // A fault comes with status 500; the reader makes it known.
    if (answer.status != 200 && answer.status != 500) {
      // The status goes into the low 16 bits: 404 is 0x194, which gives 0x80190194.
      return SetErrorDescription("The service answered with HTTP status " + std::to_string(answer.status),
                                 MakeHResult(static_cast<uint32_t>(SOAP_E_HTTP_STATUS) | (answer.status & 0xFFFF)));
    }
    return CreateMemoryStream(answer.body.data(), answer.body.size(), &output_);
  }
  // The copy adds a reference and Detach passes it to the caller, who must release it. Without a
  // begun message the caller gets null.
  HRESULT get_InputStream(IStream** stream) override {
    if (stream == nullptr) return E_POINTER;
    *stream = ComPtr<IStream>(input_).Detach();
    return input_ ? S_OK : SetErrorDescription("No message was begun", E_UNEXPECTED);
  }
  HRESULT get_OutputStream(IStream** stream) override {
    if (stream == nullptr) return E_POINTER;
    *stream = ComPtr<IStream>(output_).Detach();
    return output_ ? S_OK : SetErrorDescription("No answer was received", E_UNEXPECTED);
  }

 private:
  static VARIANT Integer(int32_t v) {
    VARIANT value;
    value.vt = VT_I4;
    value.lVal = v;
    return value;
  }
  static VARIANT Boolean(bool v) {
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return value;
  }

  std::map<std::u16string, VARIANT> properties_;
  bool connected_ = false;
  ComPtr<IStream> input_;
  ComPtr<IStream> output_;
};

}  // namespace
}  // namespace kv::soap

HRESULT CreateSoapConnector(REFIID riid, void** ppv) {
  return kv::soap::CreateObject<kv::soap::HttpConnector>(riid, ppv);
}

