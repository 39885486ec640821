#include "exchangexml/exchange_xml_number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

constexpr uint64_t kPowersOfTen[kExchangeXMLMaxDecimals + 1] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
};

// |value| times 10^decimals rounded to the nearest integer, half-way cases
// to the even one, worked out exactly from the double's own binary digits
// (a 53-bit integer times a power of two): the digits to_chars gives, at a
// fraction of its cost. Nothing when the value is not below 2^52 or the
// result does not fit 64 bits; to_chars answers those.
std::optional<uint64_t> ScaledAndRounded(double value, int decimals) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return std::nullopt;
  const uint64_t mantissa = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int shift = biased == 0 ? 1074 : 1075 - biased;  // value = mantissa / 2^shift
  if (mantissa == 0) return 0;
  if (shift <= 0) return std::nullopt;
  // Below 2^53 * 10^17 < 2^110: exact.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[decimals];
  // Shifted by 128 or more, what is left is below 2^-18: rounds to 0.
  if (shift >= 128) return 0;
  unsigned __int128 whole = scaled >> shift;
  const unsigned __int128 rest = scaled - (whole << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  if (whole > UINT64_MAX) return std::nullopt;
  return static_cast<uint64_t>(whole);
}

}  // namespace

void AppendFixedNumber(YString& out, double value, int decimals, std::string_view separator) {
  decimals = std::clamp(decimals, 0, kExchangeXMLMaxDecimals);
  if (const std::optional<uint64_t> scaled = ScaledAndRounded(std::fabs(value), decimals)) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *scaled).ptr;
    const std::string_view text(digits, static_cast<size_t>(end - digits));
    if (value < 0 && *scaled != 0) out += '-';
    const auto places = static_cast<size_t>(decimals);
    if (text.size() > places)
      out.append(text.data(), text.size() - places);
    else
      out += '0';
    // The decimals: leading zeros where the number has fewer digits, the
    // trailing zeros dropped.
    const size_t leading = places > text.size() ? places - text.size() : 0;
    std::string_view fraction = text.substr(text.size() - std::min(places, text.size()));
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (fraction.empty()) return;
    out += separator;
    out.append(leading, '0');
    out += fraction;
    return;
  }
  // The largest double has 309 integer digits.
  char digits[320 + kExchangeXMLMaxDecimals];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, decimals);
  if (error != std::errc()) return;  // not reached for a finite value
  std::string_view text(digits, static_cast<size_t>(end - digits));

  const size_t point = text.find('.');
  if (point != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  // Rounded to zero, the number shows no sign: "0", never "-0".
  if (value < 0 && text.find_first_not_of("0.") != std::string_view::npos) out += '-';
  if (point == std::string_view::npos || point >= text.size()) {
    out += text;
    return;
  }
  out.append(text.data(), point);
  out += separator;
  out.append(text.data() + point + 1, text.size() - point - 1);
}
