#include "transport/message/text_functions.h"

#include <cstdio>
#include <cstring>

#include "platform/text/utf8_letters.h"

namespace TSIP {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

const char* StringEnd(const char* text) { return text + std::strlen(text); }

const char* FindCharInRange(const char* begin, const char* end, char c) {
  if (end < begin) return end;
  for (const char* p = begin; p < end; ++p) {
    if (*p == c) return p;
  }
  return end;
}

const char* FindCharBefore(const char* text, char c, char stop) {
  const char* found = std::strchr(text, c);
  if (found == nullptr || c == 0) return nullptr;
  if (stop == 0) return found;
  const char* stopAt = std::strchr(text, stop);
  if (stopAt == nullptr || stopAt > found) return found;
  return nullptr;
}

const char* FindUnescapedQuote(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '"') continue;
    size_t backslashes = 0;
    for (const char* b = p; b > text && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return p;
  }
  return nullptr;
}

int FindInStrings(const char* pattern, const char* text, const char* end, const char** found) {
  if (found) *found = nullptr;
  if (pattern == nullptr || text == nullptr) return 0;
  const char* piece = text;
  for (int pieces = 0; pieces < 1000 && piece < end; ++pieces) {
    // The piece may run to end without a zero: search only what lies in it.
    const char* zero = static_cast<const char*>(std::memchr(piece, 0, static_cast<size_t>(end - piece)));
    const char* pieceEnd = zero ? zero : end;
    const std::string_view haystack(piece, static_cast<size_t>(pieceEnd - piece));
    const size_t at = haystack.find(pattern);
    if (at != std::string_view::npos) {
      if (found) *found = piece + at;
      return 1;
    }
    if (zero == nullptr) break;
    piece = zero + 1;
  }
  return 0;
}

int NextLine(const char* text, const char** next) {
  *next = nullptr;
  const char* p = text;
  while (*p != 0 && *p != '\r' && *p != '\n') ++p;
  if (*p == 0) return 0;
  if (p[0] == '\r' && p[1] == '\n') p += 2;
  else ++p;
  if (*p == ' ' || *p == '\t') return 0;
  *next = p;
  return 1;
}

tsip_string PercentEncode(const char* text, const char* allowed) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (IsAsciiAlnum(*p) || (allowed && std::strchr(allowed, *p) != nullptr)) {
      out += static_cast<char>(*p);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", *p);
      out += escaped;
    }
  }
  return tsip_string(std::move(out));
}

void PercentDecode(tsip_string& text) {
  std::string& s = text.str();
  size_t out = s.find('%');
  if (out == std::string::npos) return;
  for (size_t in = out; in < s.size();) {
    const int high = s[in] == '%' && in + 1 < s.size() ? HexValue(s[in + 1]) : -1;
    if (high < 0) {
      s[out++] = s[in++];
      continue;
    }
    const int low = in + 2 < s.size() ? HexValue(s[in + 2]) : -1;
    s[out++] = static_cast<char>(low < 0 ? high : high * 16 + low);
    in += low < 0 ? 2 : 3;
  }
  s.resize(out);
}

tsip_string Quote(const char* text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return tsip_string(std::move(out));
}

tsip_string Unquote(const char* text) {
  const size_t n = std::strlen(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return tsip_string(text + 1, n - 2);
  return tsip_string(text);
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool HasNulCharacter(std::string_view utf8) { return utf8.find('\0') != std::string_view::npos; }

std::string EscapeControls(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t letter = 0;
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else if (utf8 && kv::text::DecodeLetter(text, i, &letter) == 2 && letter <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(letter));
      out += escaped;
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string LoggedName(std::string_view name) {
  std::string text = EscapeControls(name);
  if (text.size() <= kLoggedNameBytes) return text;
  // Not between the bytes of a letter...
  size_t cut = kv::text::CutToBytes(text, kLoggedNameBytes).size();
  // ...nor inside an escape made above ("\xHH", "\r").
  for (size_t at = cut > 3 ? cut - 3 : 0; at < cut; ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) continue;
    const size_t length = text[at + 1] == 'x' ? 4 : std::strchr("rnt", text[at + 1]) != nullptr ? 2 : 0;
    if (length != 0 && at + length > cut) {
      cut = at;
      break;
    }
  }
  text.resize(cut);
  return text + "...";
}

std::string GroupedCount(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

const char* FileNameOfPath(const char* path) {
  const char* back = StrRChr(path, '\\');
  const char* slash = StrRChr(path, '/');
  const char* cut = back > slash ? back : slash;
  return cut ? cut + 1 : path;
}

}  // namespace TSIP
