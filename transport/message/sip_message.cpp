#include "transport/message/sip_message.h"

#include <climits>
#include <cstring>
#include <string>

#include "transport/message/parse_util.h"
#include "transport/message/text_functions.h"

namespace TSIP {

using detail::npos;
using detail::Trim;

namespace {

// Headers whose values may hold commas of their own.
constexpr std::string_view kUnsplitHeaders[] = {
    "date", "to", "from", "call-id", "cseq", "subject", "expires", "server", "user-agent",
    "www-authenticate", "authentication-info", "proxy-authenticate", "proxy-authorization",
    "proxy-authentication-info", "organization", "authorization"};

bool IsUnsplit(std::string_view name) {
  for (std::string_view n : kUnsplitHeaders) {
    if (detail::EqualsNoCase(name, n)) return true;
  }
  return false;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Length of the line end at p: 2 for CR LF, 1 for a lone CR or LF, else 0.
size_t LineEndAt(const char* p) {
  if (p[0] == '\r' && p[1] == '\n') return 2;
  return IsLineEnd(p[0]) ? 1 : 0;
}

// The CR, LF or zero that ends the line at p.
const char* FindLineEnd(const char* p) { return p + std::strcspn(p, "\r\n"); }
char* FindLineEnd(char* p) { return p + std::strcspn(p, "\r\n"); }

// Ends the view's text with a zero in place (the view lies in `buffer`,
// which the caller may write): element parsers read zero-terminated text.
std::string_view TerminateInPlace(char* buffer, std::string_view view) {
  if (!view.empty()) buffer[view.data() + view.size() - buffer] = 0;
  return view;
}

// Leading decimal number as the runtime's atoi reads it, saturated instead
// of overflowing.
long long DecimalValue(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < INT_MAX) value = value * 10 + (*p - '0');
  }
  if (value > INT_MAX) value = INT_MAX;
  return negative ? -value : value;
}

// The empty line that ends the header fields (or a pair of lone line ends).
bool HeaderEndAt(const char* p) {
  if (p[0] == '\r') return p[1] == '\r' || (p[1] == '\n' && p[2] == '\r' && p[3] == '\n');
  return p[0] == '\n' && p[1] == '\n';
}

// Joins folded continuation lines into their header line, in place. The
// text's zero is found once: unfolding writes only blanks, so it stays put.
// Nothing happens in the last three bytes before it.
void UnfoldHeaders(char* p) {
  const char* const zero = p + std::strlen(p);
  while (true) {
    p = FindLineEnd(p);
    if (zero - p < 4 || HeaderEndAt(p)) return;
    const size_t lineEnd = LineEndAt(p);
    if (p[lineEnd] != ' ' && p[lineEnd] != '\t') {
      ++p;
      continue;
    }
    char* q = p;
    for (size_t i = 0; i < lineEnd; ++i) *q++ = ' ';
    while (*q == ' ' || *q == '\t') *q++ = ' ';
    p = q;
  }
}

}  // namespace

TSIPMessage::TSIPMessage(const char* bytes, size_t length) {
  if (bytes != nullptr && length != 0) Parse(bytes, length);
}

ComPtr<TSIPMessage> TSIPMessage::FromDatagram(const void* bytes, size_t length) {
  auto message = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  if (bytes == nullptr || length == 0) return nullptr;
  if (!message->Parse(static_cast<const char*>(bytes), length)) return nullptr;
  return message;
}

ULONG TSIPMessage::AddRef() { return ++refs_; }

ULONG TSIPMessage::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

int TSIPMessage::AddHeaderValue(std::string_view name, std::string_view value) {
  const std::string text(value);
  return AddTerminatedValue(name, text);
}

int TSIPMessage::AddTerminatedValue(std::string_view name, std::string_view value) {
  const int index = FindHeaderName(name);
  if (index < 0) {
    extensionHeaders.Append(TSIPParam(tsip_string(name), tsip_string(value)));
    return 1;
  }
  if (value.empty()) return 1;
  return ApplyHeader(index, *this, value.data());
}

int TSIPMessage::ParseStartLine(const char*& p) {
  const char* lineEnd = FindLineEnd(p);
  if (std::strncmp(p, "SIP/", 4) == 0) {
    const char* blank1 = FindCharInRange(p, lineEnd, ' ');
    if (*blank1 != ' ') return 0;
    const char* blank2 = FindCharInRange(blank1 + 1, lineEnd, ' ');
    if (*blank2 != ' ') return 0;
    const long long code = DecimalValue(blank1 + 1);
    if (code == 0 || *lineEnd == 0) return 0;
    version = tsip_string(p, static_cast<size_t>(blank1 - p));
    statusCode = static_cast<int>(code);
    reasonPhrase = tsip_string(blank2 + 1, static_cast<size_t>(lineEnd - blank2 - 1));
    p = lineEnd + LineEndAt(lineEnd);
    return 1;
  }

  const char* blank1 = FindCharInRange(p, lineEnd, ' ');
  if (*blank1 != ' ' || blank1 == p || blank1[1] == 0 || blank1[2] == 0) return 0;
  method = tsip_string(p, static_cast<size_t>(blank1 - p));
  const char* blank2 = FindCharInRange(blank1 + 2, lineEnd, ' ');
  if (*blank2 != ' ' ||
      !requestUri.ParseView(Trim(std::string_view(blank1 + 1, static_cast<size_t>(blank2 - blank1 - 1))))) {
    method.clear();
    return 0;
  }
  if (*lineEnd == 0 || lineEnd == blank2 + 1) return 0;
  version = tsip_string(blank2 + 1, static_cast<size_t>(lineEnd - blank2 - 1));
  statusCode = 0;
  p = lineEnd + LineEndAt(lineEnd);
  return 1;
}

int TSIPMessage::Parse(const char* bytes, size_t length) {
  if (bytes == nullptr) return 0;
  // A zero-terminated copy that the header loop may write zeros into: a
  // zero byte inside the datagram ends its text. A datagram fits on the
  // stack; only longer texts given by callers take the heap.
  char onStack[kMaxDatagram + 2];
  std::vector<char> onHeap;
  char* text = onStack;
  if (length > kMaxDatagram) {
    onHeap.resize(length + 2);
    text = onHeap.data();
  }
  std::memcpy(text, bytes, length);
  text[length] = text[length + 1] = 0;
  const char* const end = text + length;

  const char* start = text;
  if (!ParseStartLine(start)) return 0;
  char* p = text + (start - text);
  UnfoldHeaders(p);

  // At least one header line comes before the empty line.
  if (IsLineEnd(*p)) return 0;
  while (!IsLineEnd(*p)) {
    // The line must end, and the next one must not be a continuation.
    char* const lineEnd = FindLineEnd(p);
    if (*lineEnd == 0) return 0;
    char* const next = lineEnd + LineEndAt(lineEnd);
    if (*next == ' ' || *next == '\t') return 0;
    char* const colon = static_cast<char*>(std::memchr(p, ':', static_cast<size_t>(lineEnd - p)));
    if (colon == nullptr) return 0;
    const std::string_view name = Trim(std::string_view(p, static_cast<size_t>(colon - p)));
    if (name.empty()) return 0;
    // The value is cut off in place: its line end is no longer needed.
    const std::string_view value = TerminateInPlace(
        text, Trim(std::string_view(colon + 1, static_cast<size_t>(lineEnd - colon - 1))));
    if (!AddHeaderValues(name, text, value)) return 0;
    p = next;
  }

  if (end - p < 3) {
    if (contentLength.empty()) contentLength = tsip_string("0");
    return 1;
  }
  if (!ParseBodies(p, end)) return 0;
  if (contentLength.empty()) contentLength = tsip_string("0");
  return 1;
}

int TSIPMessage::AddHeaderValues(std::string_view name, char* buffer, std::string_view value) {
  if (value.find(',') == npos || IsUnsplit(name)) return AddTerminatedValue(name, value);
  const char* pieceStart = value.data();
  const char* pos = pieceStart;
  while (true) {
    const char* comma = std::strchr(pos, ',');
    const char* quote = FindUnescapedQuote(pos);
    if (quote != nullptr && (comma == nullptr || quote < comma)) {
      const char* close = FindUnescapedQuote(quote + 1);
      if (close == nullptr) return 0;
      pos = close + 1;
      continue;
    }
    if (comma == nullptr) break;
    // Each piece is cut off in place; the searches go on after its comma.
    const std::string_view piece =
        TerminateInPlace(buffer, Trim(std::string_view(pieceStart, static_cast<size_t>(comma - pieceStart))));
    if (piece.empty() || !AddTerminatedValue(name, piece)) return 0;
    pieceStart = pos = comma + 1;
  }
  const std::string_view last(pieceStart);
  if (last.size() < 2) return 1;
  return AddTerminatedValue(name, TerminateInPlace(buffer, Trim(last)));
}

int TSIPMessage::ParseBodies(const char* emptyLine, const char* end) {
  if (contentType.type.empty() || contentType.subtype.empty()) return 1;
  if (detail::EqualsNoCase(contentType.type, "multipart")) return ParseMultipart(emptyLine, end);

  const size_t step = LineEndAt(emptyLine);
  if (step == 0) return 0;
  const char* body = emptyLine + step;
  long long bodyLength = 0;
  if (!contentLength.empty()) {
    bodyLength = DecimalValue(contentLength.c_str());
  } else {
    if (!detail::EqualsNoCase(contentType.type, "application") ||
        !detail::EqualsNoCase(contentType.subtype, "sdp")) {
      return 0;
    }
    bodyLength = static_cast<long long>(std::strlen(body));
    contentLength = tsip_string(std::to_string(bodyLength));
  }
  if (bodyLength < 0 || end - body < bodyLength) return 0;
  bodies.Append(std::make_unique<TSIPSimpleBody>(body, static_cast<size_t>(bodyLength)));
  return 1;
}

int TSIPMessage::ParseMultipart(const char* emptyLine, const char* end) {
  const tsip_string boundary = contentType.parameters.Get("boundary");
  if (boundary.empty()) return 0;
  const std::string delimiter = "--" + boundary.str();
  const char* current = nullptr;
  if (!FindInStrings(delimiter.c_str(), emptyLine, end, &current)) return 0;
  while (true) {
    const char* afterDelimiter = current + delimiter.size();
    const char* next = nullptr;
    if (!FindInStrings(delimiter.c_str(), afterDelimiter, end, &next)) return 0;
    const char* partStart = afterDelimiter + 1;
    if (partStart < next && IsLineEnd(*partStart)) ++partStart;
    if (partStart >= next) return 0;
    TSIPMimeBody part;
    if (!part.Parse(partStart, static_cast<size_t>(next - partStart))) return 0;
    const char* afterNext = next + delimiter.size();
    if (end - afterNext >= 2 && afterNext[0] == '-' && afterNext[1] == '-') return 1;
    current = next;
  }
}

}  // namespace TSIP
