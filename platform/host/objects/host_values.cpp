/*
 * Converts property values between the form an object holds, a caller's typed memory, text and
 * plain doubles. ConvertToHeld brings an incoming value to the held type, CopyToTyped hands a held
 * one out, and ParseValueText and FormatValueText go from and to text. Integers of differing
 * widths pass through a 64-bit carrier, filled by ReadInteger and cut to size by IntegerOf or a
 * copy. The functions share no changing state; what does not fit is refused by a result code or an
 * empty answer.
 */
#include "platform/host/objects/host_values.h"

#include <charconv>
#include <cstring>

#include "platform/framework/property_proxy.h"

namespace {

bool IsInteger(uint32_t type) { return type == kBinSigned || type == kBinUnsigned; }

bool ReadInteger(const yq_com::bin_value& v, int64_t* out) {
  const void* p = v.GetData();
  if (p == nullptr) return false;
  const bool is_signed = v.GetType() == kBinSigned;
  switch (v.GetSize()) {
    // The byte FF reads as -1 when signed and as 255 when unsigned.
    case 1: *out = is_signed ? *static_cast<const int8_t*>(p) : *static_cast<const uint8_t*>(p); return true;
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      *out = is_signed ? static_cast<int16_t>(u) : u;
      return true;
    }
    case 4: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      *out = is_signed ? static_cast<int32_t>(u) : u;
      return true;
    }
    // The bits are copied as they are, so an unsigned value above the signed maximum shows as
    // negative here; casting it back to unsigned restores it.
    case 8: std::memcpy(out, p, 8); return true;
    default: return false;
  }
}

// Keeps the low d.size bytes of v, so the descriptor may be at most eight bytes wide; -1 in two
// bytes is FF FF.
TStoredBinValue IntegerOf(const _bin_value_descr& d, int64_t v) {
  uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);  // little-endian: the low bytes come first
  return TStoredBinValue(d, bytes);
}

// A digit's position is its value, for writing and for parsing alike; parsing therefore takes
// lowercase letters only.
const char kHex[] = "0123456789abcdef";

}  // namespace

// CopyToTyped knows this value by its type, kBinNone, and answers S_FALSE for it.
TStoredBinValue EmptyValue() { return TStoredBinValue({kBinNone, 0, 1}, nullptr); }

// Takes a value of the held type and size as it is, and an integer of another width or signedness
// by conversion. Anything else is refused, a float for a double included, and `out` is then left
// untouched.
HRESULT ConvertToHeld(HostValueType held, const yq_com::bin_value& in, TStoredBinValue* out) {
  const _bin_value_descr want = DescrOf(held);
  const _bin_value_descr got = in.GetDescr();
  if (in.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
  if (got.type == want.type && got.size == want.size) {
    if (held == HostValueType::kBool) {
      // Any nonzero byte is held as 1, so that equal bools have equal bytes.
      const uint8_t b = *static_cast<const uint8_t*>(in.GetData()) != 0;
      *out = TStoredBinValue(want, &b);
      return S_OK;
    }
    *out = TStoredBinValue(want, in.GetData());
    return S_OK;
  }
  int64_t v = 0;
  if (IsInteger(got.type) && IsInteger(want.type) && ReadInteger(in, &v)) {
    // Tested on the full number before it is cut: 256 becomes 1, though its low byte is 0.
    if (held == HostValueType::kBool) v = v != 0;
    *out = IntegerOf(want, v);
    return S_OK;
  }
  return KV_E_WRONG_VALUE_TYPE;
}

HRESULT CopyToTyped(const TStoredBinValue& held, const _bin_value_descr& want, void* dst) {
  if (dst == nullptr) return E_POINTER;
  // A success code, so a caller testing only FAILED would miss that `dst` was not written.
  if (held.GetType() == kBinNone) return S_FALSE;
  // For text `dst` is a constructed YString to assign to, not raw memory as for the other types.
  if (want.type == kBinText) {
    if (held.GetType() != kBinText) return KV_E_WRONG_VALUE_TYPE;
    *static_cast<YString*>(dst) = static_cast<const char*>(held.GetData());
    return S_OK;
  }
  int64_t v = 0;
  if (IsInteger(held.GetType()) && IsInteger(want.type) && ReadInteger(held, &v)) {
    // The carrier has eight bytes, so a wider copy would read past it.
    if (want.size == 0 || want.size > 8) return KV_E_WRONG_VALUE_TYPE;
    std::memcpy(dst, &v, want.size);
    return S_OK;
  }
  if (held.GetType() != want.type || held.GetSize() != want.size) return KV_E_WRONG_VALUE_TYPE;
  std::memcpy(dst, held.GetData(), want.size);
  return S_OK;
}

HRESULT ParseValueText(HostValueType type, const YString& text, TStoredBinValue* out) {
  const _bin_value_descr d = DescrOf(type);
  const char* b = text.data();
  const char* e = b + text.size();
  switch (d.type) {
    case kBinText: *out = TStoredBinValue::Text(text); return S_OK;
    case kBinSigned:
    case kBinUnsigned: {
      int64_t v = 0;
      uint64_t u = 0;
      // Unsigned text has its own parse, as the upper half of the 64-bit range would overflow a
      // signed one.
      auto r = d.type == kBinSigned ? std::from_chars(b, e, v) : std::from_chars(b, e, u);
      // The end test refuses trailing characters: "12x" parses as 12 but stops before the x. Empty
      // text fails through the error code.
      if (r.ec != std::errc() || r.ptr != e) return E_INVALIDARG;
      if (d.type == kBinUnsigned) v = static_cast<int64_t>(u);
      *out = IntegerOf(d, v);
      return S_OK;
    }
    case kBinFloat: {
      double v = 0;
      auto r = std::from_chars(b, e, v);
      if (r.ec != std::errc() || r.ptr != e) return E_INVALIDARG;
      if (d.size == 4) {
        const float f = static_cast<float>(v);
        *out = TStoredBinValue(d, &f);
      } else {
        *out = TStoredBinValue(d, &v);
      }
      return S_OK;
    }
    case kBinRecord: {
      // Two digits for each byte, checked first so that the loop can index the text freely.
      if (text.size() != 2 * d.size) return E_INVALIDARG;
      std::vector<uint8_t> bytes(d.size);
      for (uint32_t i = 0; i < d.size; ++i) {
        const char* hi = std::strchr(kHex, text[2 * i]);
        const char* lo = std::strchr(kHex, text[2 * i + 1]);
        // The zero tests are needed because strchr finds the terminating zero of kHex too, which
        // would pass as a digit of value 16.
        if (text[2 * i] == 0 || text[2 * i + 1] == 0 || hi == nullptr || lo == nullptr) return E_INVALIDARG;
        // "1f" gives 1 * 16 + 15 = 31.
        bytes[i] = static_cast<uint8_t>((hi - kHex) * 16 + (lo - kHex));
      }
      *out = TStoredBinValue(d, bytes.data());
      return S_OK;
    }
    default: return E_INVALIDARG;
  }
}

YString FormatValueText(const TStoredBinValue& value) {
  const void* p = value.GetData();
  if (p == nullptr) return {};
  // Room enough for 20 digits of a 64-bit integer or the shortest form of a double, so the
  // to_chars results are used without an error check.
  char buf[64];
  switch (value.GetType()) {
    case kBinText: return static_cast<const char*>(p);
    case kBinSigned:
    case kBinUnsigned: {
      int64_t v = 0;
      ReadInteger(value, &v);
      auto r = value.GetType() == kBinSigned ? std::to_chars(buf, buf + sizeof buf, v)
                                             : std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v));
      return YString(buf, r.ptr);
    }
    case kBinFloat: {
      std::to_chars_result r;
      if (value.GetSize() == 4) {
        // Formatted as a float, not widened first: 0.1f gives "0.1", while as a double it would
        // give "0.10000000149011612".
        float f;
        std::memcpy(&f, p, 4);
        r = std::to_chars(buf, buf + sizeof buf, f);
      } else {
        double d;
        std::memcpy(&d, p, 8);
        r = std::to_chars(buf, buf + sizeof buf, d);
      }
      return YString(buf, r.ptr);
    }
    // Other types are written as hex, high digit first, the form ParseValueText reads for records.
    default: {
      YString s;
      const auto* bytes = static_cast<const uint8_t*>(p);
      for (uint32_t i = 0; i < value.GetByteSize(); ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
      }
      return s;
    }
  }
}

// Reads up to the first zero byte. Empty text and a value that is no text give the same answer.
YString TextOf(const yq_com::bin_value& value) {
  if (value.GetType() != kBinText || value.GetData() == nullptr) return {};
  return static_cast<const char*>(value.GetData());
}

std::optional<double> NumberOf(const yq_com::bin_value& value) {
  const _bin_value_descr d = value.GetDescr();
  // Integers are not converted, and a value of several floats is no single number; both answer
  // nullopt.
  if (value.GetData() == nullptr || d.type != kBinFloat || d.count != 1) return std::nullopt;
  if (d.size == sizeof(double)) return *static_cast<const double*>(value.GetData());
  if (d.size == sizeof(float)) return *static_cast<const float*>(value.GetData());
  return std::nullopt;
}

std::optional<double> NumberAt(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  // Asks for element 0. A read that succeeds without giving a float still ends as nullopt, through
  // NumberOf.
  if (object == nullptr || FAILED(object->get_Value(id, &v, 0))) return std::nullopt;
  return NumberOf(v);
}
