/*
 * Parses a service's XML answer into TFoundFile entries. ReadFiles walks the "Files" elements and
 * hands each to ReadFile, which fetches the fields through GetChildText and converts numbers and
 * times with the ReadAnswer functions. An absent node or a failed call stops the read, but odd
 * text in a number or time does not, since the converters have no way to report an error.
 * ReadInteger does the parsing for both integers and times.
 */
#include "processing/results/autoimport/found_files.h"

#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"

namespace {

// The range '\t' to '\r' covers codes 9 to 13, the same set as isspace in the C locale, whatever
// locale is set.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one decimal integer at `pos` as strtoll does, but saturating; moves
// `pos` past it. False (pos unchanged) when no digit follows.
bool ReadInteger(const YString& text, size_t& pos, int64_t& value) {
  // Works on a copy of the position, so that text such as " -x" leaves `pos` in front of the blank
  // and the sign.
  size_t p = pos;
  while (p < text.size() && IsSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
  // Accumulate towards the sign's own bound so INT64_MIN is reachable.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
    const int digit = text[p] - '0';
    // The bound is tested before multiplying because signed overflow is undefined. With v at
    // 922337203685477580, a 7 gives exactly INT64_MAX, while an 8 is over and saturates. Later
    // digits are still consumed, so `pos` ends up behind the whole number.
    if (!negative) {
      v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
    } else {
      v = v < (kMin + digit) / 10 ? kMin : v * 10 - digit;
    }
  }
  value = v;
  pos = p;
  return true;
}

// A plain cast would wrap: 65537 would become 1, where this gives 65535.
uint16_t TimeField(int64_t value) {
  return static_cast<uint16_t>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
}

// The text of the first node at `path` below `node`.
HRESULT GetChildText(IXMLDOMNode* node, const char16_t* path, YString& text) {
  ComPtr<IXMLDOMNode> child;
  const HRESULT hr = node->selectSingleNode(path, &child);
  if (FAILED(hr)) return hr;
  // A search without a match succeeds with a null node. ReadFiles relies on this code to tell an
  // absent field, which it names in its error text, from other failures.
  if (!child) return E_UNEXPECTED;
  BSTR value = nullptr;
  const HRESULT read = child->get_text(&value);
  if (FAILED(read)) return read;
  // The text is copied out before the BSTR is freed; a null BSTR stands for an empty string and is
  // harmless to free.
  text = value != nullptr ? Utf16ToUtf8(std::u16string_view(value, SysStringLen(value))) : YString();
  SysFreeString(value);
  return S_OK;
}

// One "Files" element, field by field in the answer table's order.
HRESULT ReadFile(IXMLDOMNode* node, TFoundFile& file, const char16_t*& failed_path) {
  YString text;
  // Records the path before each lookup, so after a failure `failed_path` names the field
  // concerned. `text` is shared by all reads, so a value has to be taken from it before the next
  // one.
  auto read = [&](const char16_t* path) {
    failed_path = path;
    return GetChildText(node, path, text);
  };
  HRESULT hr;
  if (FAILED(hr = read(u"Points/Dirs/path"))) return hr;
  file.path = text;
  if (FAILED(hr = read(u"filename"))) return hr;
  file.filename = text;
  if (FAILED(hr = read(u"time_begin"))) return hr;
  file.time_begin = ReadAnswerTime(text);
  if (FAILED(hr = read(u"time_end"))) return hr;
  file.time_end = ReadAnswerTime(text);
  if (FAILED(hr = read(u"size"))) return hr;
  file.size = SaturatedInt32(ReadAnswerInteger(text));
  if (FAILED(hr = read(u"interval"))) return hr;
  file.interval = SaturatedInt32(ReadAnswerInteger(text));
  if (FAILED(hr = read(u"Points/Dirs/Networks/Servers/address"))) return hr;
  file.server.address = text;
  if (FAILED(hr = read(u"Points/Dirs/Networks/Servers/port"))) return hr;
  // Keeps the low 16 bits instead of saturating as size and interval do: 65557 gives 21.
  file.server.port = static_cast<uint16_t>(static_cast<uint64_t>(ReadAnswerInteger(text)) & 0xFFFF);
  if (FAILED(hr = read(u"Points/Dirs/Networks/Servers/is_debug"))) return hr;
  file.server.is_debug = ReadAnswerInteger(text) != 0;
  // The flag has to be read first, as it decides whether these two nodes are required. Without it
  // they are not looked up and the strings stay empty.
  if (file.server.is_debug) {
    if (FAILED(hr = read(u"Points/Dirs/Networks/Servers/username"))) return hr;
    file.server.username = text;
    if (FAILED(hr = read(u"Points/Dirs/Networks/Servers/pass"))) return hr;
    file.server.pass = text;
  }
  if (FAILED(hr = read(u"pnt_lat"))) return hr;
  file.point.pnt_lat = ReadAnswerNumber(text);
  if (FAILED(hr = read(u"pnt_lon"))) return hr;
  file.point.pnt_lon = ReadAnswerNumber(text);
  if (FAILED(hr = read(u"Points/pnt_name"))) return hr;
  file.point.pnt_name = text;
  if (FAILED(hr = read(u"Points/is_glonass"))) return hr;
  file.point.is_glonass = ReadAnswerInteger(text) != 0;
  if (FAILED(hr = read(u"Points/is_l2_present"))) return hr;
  file.point.is_l2_present = ReadAnswerInteger(text) != 0;
  if (FAILED(hr = read(u"Points/Dirs/Networks/name"))) return hr;
  file.network_name = text;
  return S_OK;
}

}  // namespace

int64_t ReadAnswerInteger(const YString& text) {
  size_t pos = 0;
  int64_t value = 0;
  return ReadInteger(text, pos, value) ? value : 0;
}

// 3000000000 becomes 2147483647, where a bare cast would turn it negative.
int32_t SaturatedInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double ReadAnswerNumber(const YString& text) {
  // The service writes "." whatever the user's locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // The locale is made on the first call and kept from then on. With no end pointer, trailing text
  // is ignored: "55.7x" gives 55.7.
  return strtod_l(text.c_str(), nullptr, c_locale);
}

TCalendarTime ReadAnswerTime(const YString& text) {
  TCalendarTime time;
  // The order is that of the text, not of the struct, where wDayOfWeek sits between month and day.
  uint16_t* const fields[] = {&time.wYear, &time.wMonth, &time.wDay, &time.wHour, &time.wMinute, &time.wSecond};
  const char separators[] = {'-', '-', 'T', ':', ':'};
  size_t pos = 0;
  for (size_t i = 0; i < 6; ++i) {
    int64_t value = 0;
    if (!ReadInteger(text, pos, value)) break;
    *fields[i] = TimeField(value);
    if (i == 5 || pos >= text.size() || text[pos] != separators[i]) break;
    // Stepping over the separator matters for "-", which ReadInteger would take as a sign: the
    // month of "2024-05" would read as -5 and be clamped to 0.
    ++pos;
  }
  return time;
}

HRESULT ReadFiles(IXMLDOMNode* result, std::vector<TFoundFile>& files) {
  if (result == nullptr) return E_INVALIDARG;
  ComPtr<IXMLDOMNodeList> nodes;
  HRESULT hr = result->selectNodes(u"root/result/Files", &nodes);
  if (FAILED(hr)) return hr;
  if (!nodes) return S_OK;  // no "Files" at all: an empty list
  // Counted from 1 for the error text: a second file without its size is reported as File 2
  // lacking "size".
  for (size_t index = 1;; ++index) {
    ComPtr<IXMLDOMNode> node;
    if (nodes->nextNode(&node) != S_OK || !node) break;
    // A new entry for each element, so a user name and password cannot carry over from the file
    // before.
    TFoundFile file;
    const char16_t* failed_path = u"";
    hr = ReadFile(node.Get(), file, failed_path);
    if (FAILED(hr)) {
      if (hr != E_UNEXPECTED) return hr;
      return kv::SetErrorDescription("File " + std::to_string(index) + " of the service's answer lacks \"" +
                                         Utf16ToUtf8(failed_path) + "\"",
                                     hr);
    }
    files.push_back(file);
  }
  return S_OK;
}
