// A SOAP 1.1 client toolkit shaped as the modules call it: an HTTP
// connector that posts one message and receives the answer, a serializer
// that writes the message into the connector's input stream, and a reader
// that loads the answer and finds its fault or its result. Made by class id
// (CoCreateInstance) once this library is loaded. Texts cross the
// interfaces as UTF-16; messages are UTF-8 on the wire.
#pragma once

#include "platform/com/com.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/xml/xml_dom.h"

inline constexpr CLSID CLSID_HttpConnector30 = MakeGuid("0AF40C53-9257-11D5-87EA-00B0D0BE6479");
inline constexpr CLSID CLSID_SoapSerializer30 = MakeGuid("B76585B0-9257-11D5-87EA-00B0D0BE6479");
inline constexpr CLSID CLSID_SoapReader30 = MakeGuid("A8D986B6-9257-11D5-87EA-00B0D0BE6479");

// The largest answer the connector receives and the reader loads.
inline constexpr size_t kSoapMaxAnswerBytes = size_t{16} << 20;

// Answers of the connector beyond the common codes.
inline constexpr HRESULT SOAP_E_TIMEOUT = MakeHResult(0x800705B4u);      // no answer within "Timeout"
inline constexpr HRESULT SOAP_E_CONNECTION = MakeHResult(0x800704C9u);   // the transfer failed
inline constexpr HRESULT SOAP_E_HTTP_STATUS = MakeHResult(0x80190000u);  // + the HTTP status

// One request and its answer over HTTP. Properties (by name, case as
// written): "EndPointURL" (VT_BSTR, http or https), "EnableAutoProxy"
// (VT_BOOL), "ProxyServer" (VT_BSTR; "<CURRENT_USER>" or empty: the
// proxies of the environment, http_proxy / no_proxy), "Timeout" (VT_I4,
// milliseconds, 0 = none; a process-wide cap may shorten it) and
// "SoapAction" (VT_BSTR, sent quoted in the SOAPAction header).
// Failures leave COM error information with the reason in words.
struct ISoapConnector : IUnknown {
  virtual HRESULT put_Property(LPCOLESTR name, VARIANT value) = 0;
  virtual HRESULT get_Property(LPCOLESTR name, VARIANT* value) = 0;
  // Checks the end point; E_INVALIDARG when it is no http(s) address.
  virtual HRESULT Connect() = 0;
  // Starts a new message: the input stream is empty again.
  virtual HRESULT BeginMessage() = 0;
  // Posts the input stream's bytes as text/xml and waits for the answer
  // (HTTP 200, or 500 with a SOAP fault): the output stream then holds it.
  // The answer is read up to 16 MiB; a longer one fails.
  virtual HRESULT EndMessage() = 0;
  virtual HRESULT get_InputStream(IStream** stream) = 0;
  virtual HRESULT get_OutputStream(IStream** stream) = 0;
};
KV_DEFINE_IID(ISoapConnector, "0AF40C4E-9257-11D5-87EA-00B0D0BE6479");

// Writes one SOAP envelope into a stream, UTF-8, texts escaped. Elements
// are written as started; their names are remembered for EndElement.
struct ISoapSerializer : IUnknown {
  // `stream`: an IStream (or ISequentialStream) to write into.
  virtual HRESULT Init(IUnknown* stream) = 0;
  // Empty prefix: "SOAP-ENV"; empty encoding: "UTF-8" (the only one
  // written); an encoding style, when given, becomes the envelope's
  // SOAP-ENV:encodingStyle attribute.
  virtual HRESULT StartEnvelope(LPCOLESTR prefix, LPCOLESTR encodingStyle, LPCOLESTR encoding) = 0;
  virtual HRESULT StartBody(LPCOLESTR encodingStyle) = 0;
  // The next element started declares this namespace as its default.
  virtual HRESULT SoapDefaultNamespace(LPCOLESTR namespaceURI) = 0;
  // A namespace given here is declared on the element (with `prefix` when
  // one is given).
  virtual HRESULT StartElement(LPCOLESTR name, LPCOLESTR namespaceURI, LPCOLESTR encodingStyle,
                               LPCOLESTR prefix) = 0;
  // Text content: "&", "<", ">" and carriage returns escaped; a character
  // XML cannot carry becomes U+FFFD, so the message stays well-formed.
  virtual HRESULT WriteString(LPCOLESTR text) = 0;
  virtual HRESULT EndElement() = 0;
  virtual HRESULT EndBody() = 0;
  virtual HRESULT EndEnvelope() = 0;
};
KV_DEFINE_IID(ISoapSerializer, "B76585AB-9257-11D5-87EA-00B0D0BE6479");

// Loads a SOAP 1.1 answer. Below the Body, elements are read by their
// local names: a service may answer with its namespace on the elements or
// without it, and paths like "root/result/Files" find both.
struct ISoapReader : IUnknown {
  // `source`: an IStream holding the answer (read from its start). S_OK
  // and *loaded true for a SOAP envelope; E_FAIL with error information
  // saying why for anything else (not XML, refused, not an envelope).
  virtual HRESULT Load(IUnknown* source, LPCOLESTR soapAction, VARIANT_BOOL* loaded) = 0;
  // The Body's Fault element; S_FALSE and null when there is none.
  virtual HRESULT get_Fault(IXMLDOMElement** fault) = 0;
  // The fault's faultstring element; S_FALSE and null when there is none.
  virtual HRESULT get_FaultString(IXMLDOMElement** text) = 0;
  // The first child element of the Body's first element (the method's
  // result); S_FALSE and null when there is none or the Body is a fault.
  virtual HRESULT get_RpcResult(IXMLDOMElement** result) = 0;
  // The whole message as the reader holds it: "Envelope" / "Body" / ...,
  // every element by its local name, attributes without a namespace.
  virtual HRESULT get_Dom(IXMLDOMDocument** document) = 0;
};
KV_DEFINE_IID(ISoapReader, "A8D986B1-9257-11D5-87EA-00B0D0BE6479");

// The objects of the three classes, as CoCreateInstance makes them.
HRESULT CreateSoapConnector(REFIID riid, void** ppv);
HRESULT CreateSoapSerializer(REFIID riid, void** ppv);
HRESULT CreateSoapReader(REFIID riid, void** ppv);
