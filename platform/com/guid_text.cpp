/*
 * Converts GUIDs to and from their braced text and makes random ones. GuidToText and GuidFromText
 * do the conversion on narrow strings; the entry points around them check pointers, widen or
 * narrow the characters and turn a failure into an HRESULT or a 0. CoCreateGuid uses neither: it
 * packs 16 random bytes straight into the fields.
 */
#include "platform/com/guid_text.h"

#include <sys/random.h>

#include <cstring>

#include "platform/com/memory.h"

namespace kv {

std::string GuidToText(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

std::optional<GUID> GuidFromText(std::string_view t) {
  // The 38 characters are two braces, 32 digits and four dashes. Once this holds, the fixed
  // offsets below cannot run past the end of the 36 left.
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  t = t.substr(1, 36);
  auto field = [&](size_t pos, size_t digits) -> std::optional<uint32_t> {
    uint32_t v = 0;
    for (size_t i = pos; i < pos + digits; ++i) {
      char c = t[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return std::nullopt;
      v = (v << 4) | d;
    }
    return v;
  };
  if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
  GUID g;
  auto d1 = field(0, 8), d2 = field(9, 4), d3 = field(14, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  g.Data1 = *d1;
  g.Data2 = static_cast<uint16_t>(*d2);
  g.Data3 = static_cast<uint16_t>(*d3);
  // Data4 starts after the dash at 18, and the step from 21 to 24 skips the dash at 23.
  const size_t pos4[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    auto b = field(pos4[i], 2);
    if (!b) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(*b);
  }
  return g;
}

}  // namespace kv

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
  if (!text || size < 39) return 0;
  std::string s = kv::GuidToText(guid);
  for (size_t i = 0; i < s.size(); ++i) text[i] = static_cast<OLECHAR>(s[i]);
  text[38] = 0;
  return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, 39);
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!text) return CO_E_CLASSSTRING;
  std::string narrow;
  for (const OLECHAR* p = text; *p; ++p) {
    // A wider character has to fail before the cast, which would cut U+0130 down to '0'. The size
    // test ends the copy of an overlong text early; GuidFromText refuses whatever is not exactly
    // 38 long.
    if (*p > 0x7F || narrow.size() > 38) return CO_E_CLASSSTRING;
    narrow.push_back(static_cast<char>(*p));
  }
  auto g = kv::GuidFromText(narrow);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t b[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so each turn goes on from `got`. `guid` is
  // written only after all 16 are there.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  guid->Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  guid->Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  guid->Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(guid->Data4, b + 8, 8);
  return S_OK;
}
