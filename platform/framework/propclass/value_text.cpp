/*
 * Converts typed values to text and back without using the locale. ValueAsInteger and
 * IntegerAsValue carry integers of each width through int64_t, and ValueToText and TextToValue
 * build on them. Unsigned 64-bit values take a path of their own in both directions, since the
 * upper half of their range does not fit int64_t. Outputs are written only once the input has
 * passed its checks, so a refused conversion leaves the caller's old content in place.
 */
#include "platform/framework/propclass/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/framework/property_proxy.h"

namespace {

// Strips blanks and tabs only; a line break stays and makes the number parse fail. The result
// points into the caller's characters, which must outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsIntegerKind(const _bin_value_descr& d) {
  return (d.type == kBinSigned || d.type == kBinUnsigned) && (d.size == 1 || d.size == 2 || d.size == 4 || d.size == 8);
}

template <class T>
std::optional<T> ParseWhole(std::string_view text) {
  T v{};
  // std::from_chars accepts no leading plus sign, so it is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Reading must stop exactly at the end: "12abc" stops after 12 and is refused. A number too
  // large for T comes back as an error code, and a lone "+" leaves nothing to read.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<int64_t> ValueAsInteger(const yq_com::bin_value& value) {
  const _bin_value_descr d = value.GetDescr();
  const void* data = value.GetData();
  if (data == nullptr || d.count != 1 || !IsIntegerKind(d)) return std::nullopt;
  // Reading through a type of the exact width and sign gives the right extension: the byte 0xFB is
  // -5 as signed and 251 as unsigned. memcpy asks no alignment of the data.
  if (d.type == kBinSigned) {
    switch (d.size) {
      case 1: { int8_t v; std::memcpy(&v, data, 1); return v; }
      case 2: { int16_t v; std::memcpy(&v, data, 2); return v; }
      case 4: { int32_t v; std::memcpy(&v, data, 4); return v; }
      default: { int64_t v; std::memcpy(&v, data, 8); return v; }
    }
  }
  switch (d.size) {
    case 1: { uint8_t v; std::memcpy(&v, data, 1); return v; }
    case 2: { uint16_t v; std::memcpy(&v, data, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, data, 4); return v; }
    default: {
      uint64_t v;
      std::memcpy(&v, data, 8);
      // From 9223372036854775808 upwards the cast would turn negative, so there is no result.
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(v);
    }
  }
}

bool IntegerAsValue(int64_t n, const _bin_value_descr& descr, TStoredBinValue* out) {
  if (!IsIntegerKind(descr) || descr.count != 1) return false;
  const _bin_value_descr d{descr.type, descr.size, 1};
  // The argument only selects the type T; its value is overwritten before use. T supplies both the
  // limits and the number of bytes stored.
  auto put = [&](auto v) {
    using T = decltype(v);
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min())) return false;
    // Left out for uint64_t: its maximum cast to int64_t is -1, which would refuse every number.
    // The check against the minimum is enough there, as any int64_t from 0 up fits.
    if constexpr (sizeof(T) < 8 || std::is_signed_v<T>) {
      if (n > static_cast<int64_t>(std::numeric_limits<T>::max())) return false;
    }
    v = static_cast<T>(n);
    out->Assign(d, &v, 1);
    return true;
  };
  if (descr.type == kBinSigned) {
    switch (descr.size) {
      case 1: return put(int8_t{});
      case 2: return put(int16_t{});
      case 4: return put(int32_t{});
      default: return put(int64_t{});
    }
  }
  switch (descr.size) {
    case 1: return put(uint8_t{});
    case 2: return put(uint16_t{});
    case 4: return put(uint32_t{});
    default: return put(uint64_t{});
  }
}

HRESULT ValueToText(const yq_com::bin_value& value, uint32_t flags, YString* text) {
  if (text == nullptr) return E_POINTER;
  const _bin_value_descr d = value.GetDescr();
  const void* data = value.GetData();
  if (d.type == kBinNone || data == nullptr) {
    text->clear();
    return S_OK;
  }
  if (d.type == kBinText) {
    *text = static_cast<const char*>(data);
    return S_OK;
  }
  if (d.count != 1) return KV_E_WRONG_VALUE_TYPE;
  // Must come before ValueAsInteger, which gives nothing for values above the int64_t maximum.
  if (d.type == kBinUnsigned && d.size == 8) {
    uint64_t v;
    std::memcpy(&v, data, 8);
    *text = std::to_string(v);
    return S_OK;
  }
  // Empty for floating point and records, which then fall through to the checks below.
  if (std::optional<int64_t> n = ValueAsInteger(value)) {
    *text = std::to_string(*n);
    return S_OK;
  }
  if (d.type == kBinFloat && (d.size == 4 || d.size == 8)) {
    double v;
    if (d.size == 4) {
      float f;
      std::memcpy(&f, data, 4);
      v = f;
    } else {
      std::memcpy(&v, data, 8);
    }
    // Room for the longest fixed form: a sign, 309 digits, the point and at most 15 decimals come
    // to 326 characters.
    char buf[400];
    // The top four bits hold the decimals, 0 to 15. Without the flag, std::to_chars picks the
    // shortest text that reads back as the same double, so 0.1 gives "0.1".
    std::to_chars_result r = (flags & kTextFlagDecimals) != 0
                                 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                                 static_cast<int>(flags >> 28))
                                 : std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec != std::errc()) return E_FAIL;
    // std::to_chars writes no terminating zero, so the end pointer sets the length.
    text->assign(buf, r.ptr);
    return S_OK;
  }
  return KV_E_WRONG_VALUE_TYPE;
}

HRESULT TextToValue(std::string_view text, const _bin_value_descr& descr, yq_com::bin_value* out) {
  if (out == nullptr) return E_POINTER;
  // Handled before trimming, so a text keeps its outer blanks and an empty one remains a text. The
  // YString copy supplies the terminating zero a string_view may lack.
  if (descr.type == kBinText) {
    YString s(text);
    return out->Assign({kBinText, 0, 1}, s.c_str(), 1);
  }
  text = Trim(text);
  // Comes before the checks of count and kind, so blank text gives the empty value even for a
  // record.
  if (text.empty()) return out->Assign({kBinNone, 0, 1}, nullptr, 1);
  if (descr.count != 1) return KV_E_WRONG_VALUE_TYPE;
  if (descr.type == kBinUnsigned && descr.size == 8) {
    std::optional<uint64_t> v = ParseWhole<uint64_t>(text);
    if (!v) return E_INVALIDARG;
    return out->Assign(descr, &*v, 1);
  }
  if (IsIntegerKind(descr)) {
    std::optional<int64_t> v = ParseWhole<int64_t>(text);
    TStoredBinValue typed;
    // "300" for one unsigned byte parses as an int64_t and is refused here, above 255. The result
    // goes into a local value first, so out stays as it was.
    if (!v || !IntegerAsValue(*v, descr, &typed)) return E_INVALIDARG;
    return out->Assign(typed);
  }
  if (descr.type == kBinFloat && (descr.size == 4 || descr.size == 8)) {
    // Users type the decimal comma of their locale as often as the point.
    std::string copy(text);
    for (char& c : copy)
      if (c == ',') c = '.';
    // Only one decimal mark can pass: "1,234.5" has become "1.234.5", where reading stops at the
    // second point and the text is refused.
    std::optional<double> v = ParseWhole<double>(copy);
    if (!v || !std::isfinite(*v)) return E_INVALIDARG;
    if (descr.size == 8) return out->Assign(descr, &*v, 1);
    // Tested before the cast, because converting a double outside the float range is undefined
    // behaviour.
    if (std::fabs(*v) > std::numeric_limits<float>::max()) return E_INVALIDARG;
    float f = static_cast<float>(*v);
    return out->Assign(descr, &f, 1);
  }
  return KV_E_WRONG_VALUE_TYPE;
}
