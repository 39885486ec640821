#include "exchangexml/exchange_xml_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

void AppendFixedNumber(YString& out, double value, int decimals, std::string_view separator) {
  decimals = std::clamp(decimals, 0, kExchangeXMLMaxDecimals);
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
