// Automation values as script text, for page calls that the browser can
// only evaluate (its argument passing knows neither dates nor undefined).
#include <cmath>
#include <cstdio>

#include "platform/com/memory.h"
#include "platform/webview/page_host.h"

namespace kvweb {
namespace {

// A JSON string literal, which the script reads as the same text; the two
// line separators JSON allows raw are escaped too.
std::string Quoted(const std::string& text) {
  // Works byte by byte; UTF-8 sequences other than the two separators are copied unchanged.
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. One escape replaces three
      // bytes, so the index skips the other two.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Infinities and NaN need the script's own names, since printf would write "inf" and "nan".
// Seventeen digits bring every other double back exactly: 0.1 is written 0.10000000000000001 and
// reads as the same number.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Appends the value to `out`. After a failure `out` may hold half an array, so ScriptCallText
// collects into a text of its own and leaves the caller's untouched. `depth` is 0 for an argument
// and 1 for an array's element.
HRESULT ValueText(const VARIANT& value, int depth, std::string* out) {
  switch (value.vt) {
    case VT_EMPTY: *out += "undefined"; return S_OK;
    case VT_I4: *out += std::to_string(value.lVal); return S_OK;
    case VT_R8: *out += Number(value.dblVal); return S_OK;
    case VT_BOOL: *out += value.boolVal != VARIANT_FALSE ? "true" : "false"; return S_OK;
    case VT_BSTR:
      *out += Quoted(value.bstrVal != nullptr ? Utf16ToUtf8(value.bstrVal) : std::string());
      return S_OK;
    case VT_DATE: {
      SYSTEMTIME time;
      // A date that cannot be converted becomes an invalid Date, so the call still goes ahead.
      if (!VariantTimeToSystemTime(value.date, &time)) {
        *out += "new Date(NaN)";
        return S_OK;
      }
      // The local calendar time itself: the script's Date of those fields.
      char text[96];
      // The script counts months from 0: 5 March 2024 is written new Date(2024, 2, 5, 0, 0, 0, 0).
      std::snprintf(text, sizeof text, "new Date(%u, %u, %u, %u, %u, %u, %u)", time.wYear, time.wMonth - 1u,
                    time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
      *out += text;
      return S_OK;
    }
    case VT_ARRAY | VT_VARIANT: {
      if (depth > 0) return DISP_E_BADVARTYPE;  // the pages take flat arrays
      if (value.parray == nullptr) {
        *out += "[]";
        return S_OK;
      }
      *out += "[";
      for (uint32_t i = 0; i < value.parray->cElements; ++i) {
        if (i != 0) *out += ", ";
        // An array of the number 1 and an empty variant gives "[1, undefined]".
        if (HRESULT hr = ValueText(value.parray->pvData[i], depth + 1, out); FAILED(hr)) return hr;
      }
      *out += "]";
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace

bool IsScriptIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    // A digit may stand anywhere but first: "f1" passes, "1f" does not.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

HRESULT ScriptCallText(const std::string& name, const std::vector<VARIANT>& args, std::string* script) {
  if (script == nullptr) return E_POINTER;
  if (!IsScriptIdentifier(name)) return E_INVALIDARG;
  // With no arguments this stays empty and the call reads "f.call(window, )", a trailing comma
  // that scripts accept since ES2017.
  std::string list;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != 0) list += ", ";
    if (HRESULT hr = ValueText(args[i], 0, &list); FAILED(hr)) return hr;
  }
  *script = "(function () {\n  var f = window[" + Quoted(name) +
            "];\n  if (typeof f !== 'function') return 'absent';\n  try {\n    f.call(window, " + list +
            ");\n  } catch (e) {\n    return 'threw';\n  }\n  return 'ok';\n})()";
  return S_OK;
}

std::string ResourcePageUrl(const std::string& module_path, uint32_t id) {
  return "res://" + module_path + "/" + std::to_string(id);
}

bool ParseResourcePageUrl(const std::string& url, std::string* module_path, uint32_t* id) {
  constexpr std::string_view kScheme = "res://";
  if (url.size() <= kScheme.size() || url.compare(0, kScheme.size(), kScheme) != 0) return false;
  std::string rest;
  // Percent escapes decoded: the browser hands the address on escaped.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = kScheme.size(); i < url.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a space. A "%" without two hex digits after it is kept as it
    // stands.
    if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
      rest += static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
      i += 2;
    } else {
      rest += url[i];
    }
  }
  // The module path has slashes of its own, so the last one marks where the id starts.
  const size_t slash = rest.rfind('/');
  // Eleven is the slash and ten digits, the length of 4294967295. The limit also keeps the sum
  // below from overflowing 64 bits.
  if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size() || rest.size() - slash > 11) return false;
  uint64_t value = 0;
  for (size_t i = slash + 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 is refused here, not cut down to 0.
  if (value > 0xFFFFFFFFu) return false;
  // Written only after every check has passed, so a false return leaves both outputs alone; either
  // may be null.
  if (module_path != nullptr) *module_path = rest.substr(0, slash);
  if (id != nullptr) *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace kvweb
