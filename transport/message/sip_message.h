#pragma once
// One request or response: start line, header fields, bodies; parsed from a
// received datagram and printed to wire text.
//
// Text fields hold bytes in the peer's code page (see tsip_string.h); the
// printed Content-Length counts those bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "transport/message/digest_headers.h"
#include "transport/message/sip_body.h"
#include "transport/message/sip_headers.h"

namespace TSIP {

// Received datagrams are at most this long.
constexpr size_t kMaxDatagram = 4096;
// No datagram this side writes is longer. Many VPNs and mobile links drop a
// UDP datagram above their path's MTU (its IP fragments filtered), and a
// request that never passes holds its dialog until the dialog gives up;
// 1,200 bytes pass every path (QUIC keeps to it for the same reason, under
// the 1,280 every IPv6 path carries). What is longer goes in pieces: chat
// in consecutive messages, a user list in several notifications.
constexpr size_t kMaxSentDatagram = 1200;

class TSIPMessage final : public IUnknown {
 public:
  TSIPMessage() = default;
  // Parses the bytes when both are given; the result is not reported (use
  // FromDatagram where a refused datagram must not be acted on).
  TSIPMessage(const char* bytes, size_t length);
  TSIPMessage(const TSIPMessage&) = delete;
  TSIPMessage& operator=(const TSIPMessage&) = delete;

  // The message of a received datagram, or null when it does not parse: a
  // half-filled message is never handed on.
  static ComPtr<TSIPMessage> FromDatagram(const void* bytes, size_t length);

  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override;
  ULONG Release() override;

  // 1 when the whole message was taken; the fields filled before a failure
  // stay. Never reads beyond `length` bytes.
  int Parse(const char* bytes, size_t length);
  // Builds the wire text, kept until the next print, ForgetPrinted or the
  // message's end; 0 (out null) when there is no start line.
  size_t Print(const char** out);
  // Lets the wire text go once it was sent: a message kept for a while
  // (a response kept to answer a retransmission) holds its fields only.
  void ForgetPrinted();

  static const char* ReasonPhrase(int code);

  bool IsRequest() const { return !method.empty(); }
  bool IsResponse() const { return statusCode != 0; }

  // Adds one value of a header as the parser does (name looked up ignoring
  // case; unknown names become extension headers). 0 when the value does
  // not parse.
  int AddHeaderValue(std::string_view name, std::string_view value);

  tsip_string version{"SIP/2.0"};
  SIPUri requestUri;
  tsip_string method;
  int statusCode = 0;
  tsip_string reasonPhrase;
  ListOf_<TSIPContentType> accept;
  ListOf_<TSIPAcceptEncoding> acceptEncoding;
  ListOf_<TSIPAcceptEncoding> acceptLanguage;
  ListOf_<TSIPInfoValue> alertInfo;
  ListOf_<tsip_string> allow;
  ListOf_<TSIPAuthenticationInfo> authenticationInfo;
  ListOf_<TSIPAuthorization> authorization;
  TSIPCallId callId;
  ListOf_<TSIPInfoValue> callInfo;
  ListOf_<TSIPFromTo> contact;
  ListOf_<tsip_string> contentEncoding;
  tsip_string contentLength;
  TSIPContentType contentType;
  TSIPCSeq cseq;
  ListOf_<TSIPInfoValue> errorInfo;
  TSIPFromTo from;
  tsip_string mimeVersion;
  ListOf_<TSIPWWWAuthenticate> proxyAuthenticate;
  ListOf_<TSIPAuthorization> proxyAuthorization;
  ListOf_<TSIPFromTo> recordRoute;
  ListOf_<TSIPFromTo> route;
  TSIPFromTo to;
  ListOf_<TSIPVia> via;
  ListOf_<TSIPWWWAuthenticate> wwwAuthenticate;
  TSIPParamList extensionHeaders;
  ListOf_<TSIPBody> bodies;

 private:
  ~TSIPMessage() = default;

  int ParseStartLine(const char*& p);
  // The value (and each comma-separated piece) lies in `buffer` and is
  // zero-terminated there, in place, before an element parses it.
  int AddHeaderValues(std::string_view name, char* buffer, std::string_view value);
  // `value` is followed by a zero.
  int AddTerminatedValue(std::string_view name, std::string_view value);
  int ParseBodies(const char* emptyLine, const char* end);
  int ParseMultipart(const char* emptyLine, const char* end);

  std::vector<char> printed_;
  std::atomic<ULONG> refs_{1};
};

// Header-name lookup: the index of the table entry or -1 (whole name,
// ignoring case; the compact forms have entries of their own).
int FindHeaderName(std::string_view name);
// The table entry's operation on a message: 1 taken, 0 refused.
int ApplyHeader(int index, TSIPMessage& message, const char* value);
size_t HeaderTableSize();

}  // namespace TSIP
