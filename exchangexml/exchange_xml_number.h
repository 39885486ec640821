// Numbers as the exchange-XML file writes them: fixed-point with a given
// number of decimals, trailing zeros trimmed, at the decimal separator the
// caller names. A document holds hundreds of thousands of them, so they are
// made from the double's binary digits in integers (std::to_chars for
// the few beyond 64 bits), not through the C library's printf.
#pragma once

#include <string_view>

#include "platform/framework/ystring.h"

// The largest number of decimals written; more are written as this many.
inline constexpr int kExchangeXMLMaxDecimals = 17;

// Appends `value` (finite) rounded to `decimals` places (0 to 17; half-way
// cases to the even digit, as printf rounds), with `separator` at the
// decimal point; trailing zeros and then a trailing separator dropped; "0"
// before a separator with no integer digit; "-" only when a non-zero digit
// shows. So 12.5 gives "12.5", 3.0 "3", -0.00000000001 (10 decimals) "0".
void AppendFixedNumber(YString& out, double value, int decimals, std::string_view separator);
