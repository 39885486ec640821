#include "platform/com/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/text/utf8_letters.h"

void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* CoTaskMemRealloc(void* p, size_t size) { return std::realloc(p, size == 0 ? 1 : size); }
void CoTaskMemFree(void* p) { std::free(p); }

namespace {
size_t Length(const OLECHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // Layout: 4-byte byte count, the characters, a terminator.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + (size_t{length} + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text)
    std::memcpy(chars, text, size_t{length} * sizeof(OLECHAR));
  else
    std::memset(chars, 0, size_t{length} * sizeof(OLECHAR));
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(Length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

namespace {

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The UTF-16 of `s`, each byte that is no letter written as `stray(byte)`.
template <class Stray>
std::u16string ToUtf16(std::string_view s, Stray stray) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = kv::text::DecodeLetter(s, i, &cp);
    if (n == 0) {
      out.push_back(stray(static_cast<unsigned char>(s[i])));
      ++i;
      continue;
    }
    i += n;
    AppendUtf16(out, cp);
  }
  return out;
}

// The UTF-8 of `s`, a lone half passed to `alone` (which appends what it
// stands for).
template <class Alone>
std::string ToUtf8(std::u16string_view s, Alone alone) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      alone(out, static_cast<char16_t>(cp));
      continue;
    }
    kv::text::AppendLetter(out, cp);
  }
  return out;
}

constexpr char16_t kByteHalves = 0xDC00;

}  // namespace

std::u16string FileNameToUtf16(std::string_view name) {
  return ToUtf16(name, [](unsigned char byte) { return static_cast<char16_t>(kByteHalves + byte); });
}

std::string FileNameToUtf8(std::u16string_view name) {
  return ToUtf8(name, [](std::string& out, char16_t half) {
    if (half >= kByteHalves + 0x80 && half <= kByteHalves + 0xFF)
      out.push_back(static_cast<char>(half - kByteHalves));
    else
      kv::text::AppendLetter(out, kv::text::kReplacementLetter);
  });
}

std::u16string Utf8ToUtf16(std::string_view s) {
  // A long form (a "/" or a NUL spelt in more bytes than it needs), half of
  // a UTF-16 pair or a value beyond Unicode is no letter: read as one, it
  // would let a name's bytes say something other than they show. Each byte
  // that is no letter becomes a U+FFFD of its own, and nothing after it is
  // lost.
  return ToUtf16(s, [](unsigned char) { return static_cast<char16_t>(kv::text::kReplacementLetter); });
}

std::string Utf16ToUtf8(std::u16string_view s) {
  // A half without its other half is written as U+FFFD.
  return ToUtf8(s, [](std::string& out, char16_t) { kv::text::AppendLetter(out, kv::text::kReplacementLetter); });
}
