/*
 * Builds the wire text of a message: start line, header lines in a fixed order, an empty line,
 * then the bodies. Elements print themselves and the helpers make lines of their text. Print
 * gathers everything in a local string and copies it into printed_ last; the caller gets a pointer
 * into that buffer and does not own it.
 */
#include <string>

#include "transport/message/sip_message.h"

namespace TSIP {
namespace {

void Line(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += value;
  out += "\r\n";
}

void Single(std::string& out, const char* name, const IStrObject& element) {
  const tsip_string text = element.ToString();
  if (!text.empty()) Line(out, name, text.str());
}

// One line for each entry in list order, which matters for Via and Route, as they describe a path.
template <class T>
void EachLine(std::string& out, const char* name, const ListOf_<T>& list) {
  for (size_t i = 0; i < list.Count(); ++i) Line(out, name, list[i].ToString().str());
}

template <class T>
void CommaJoined(std::string& out, const char* name, const ListOf_<T>& list) {
  const tsip_string joined = list.ToString(WithSeparator(0, ','));
  if (!joined.empty()) Line(out, name, joined.str());
}

}  // namespace

size_t TSIPMessage::Print(const char** out) {
  *out = nullptr;
  std::string text;
  const char* ver = version.empty() ? "SIP/2.0" : version.c_str();
  // A method makes this a request even when a status code is set. A response needs a code from 100
  // to 699 and a reason phrase.
  if (!method.empty()) {
    const tsip_string uri = requestUri.ToString();
    if (uri.empty()) return 0;
    text = method.str() + " " + uri.str() + " " + ver;
  } else if (statusCode >= 100 && statusCode <= 699 && !reasonPhrase.empty()) {
    text = std::string(ver) + " " + std::to_string(statusCode) + " " + reasonPhrase.str();
  } else {
    return 0;
  }
  text += "\r\n";

  EachLine(text, "Via: ", via);
  EachLine(text, "Record-Route: ", recordRoute);
  EachLine(text, "Route: ", route);
  Single(text, "From: ", from);
  Single(text, "To: ", to);
  Single(text, "Call-ID: ", callId);
  Single(text, "CSeq: ", cseq);
  EachLine(text, "Contact: ", contact);
  EachLine(text, "Authorization: ", authorization);
  EachLine(text, "WWW-Authenticate: ", wwwAuthenticate);
  EachLine(text, "Proxy-Authenticate: ", proxyAuthenticate);
  EachLine(text, "Proxy-Authorization: ", proxyAuthorization);
  for (size_t i = 0; i < extensionHeaders.Count(); ++i) {
    // These flags make the parameter print its own name and line end, so Line is not used.
    text += extensionHeaders[i].ToString(kPrintHeaderLine | kPrintHeaderLineCrLf).str();
  }
  CommaJoined(text, "Allow: ", allow);
  Single(text, "Content-Type: ", contentType);
  CommaJoined(text, "Content-Encoding: ", contentEncoding);
  Single(text, "Mime-Version: ", mimeVersion);
  EachLine(text, "Call-Info: ", callInfo);
  EachLine(text, "Alert-Info: ", alertInfo);
  EachLine(text, "Error-Info: ", errorInfo);
  CommaJoined(text, "Accept: ", accept);
  CommaJoined(text, "Accept-Encoding: ", acceptEncoding);
  CommaJoined(text, "Accept-Language: ", acceptLanguage);
  EachLine(text, "Authentication-Info: ", authenticationInfo);

  // Each body by its length, not as a text up to its first zero byte: a
  // chat body of subtype "unicode" is UTF-16, whose ASCII letters hold zero
  // bytes. Bodies of text (every other body sent) print the same either way.
  std::string body;
  for (size_t i = 0; i < bodies.Count(); ++i) body.append(bodies[i].Data(), bodies[i].Length());
  // Counted from the bodies joined above, not taken from the contentLength field: bodies of 3 and
  // 5 bytes give 8.
  Line(text, "Content-Length: ", std::to_string(body.size()));
  text += "\r\n";
  text += body;

  printed_.clear();
  printed_.reserve(text.size() + 1);
  printed_.assign(text.begin(), text.end());
  // The zero is not counted in the returned size.
  printed_.push_back(0);
  *out = printed_.data();
  return text.size();
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void TSIPMessage::ForgetPrinted() { std::vector<char>().swap(printed_); }

}  // namespace TSIP
