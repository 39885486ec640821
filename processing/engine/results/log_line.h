// Log lines made from string-table patterns with "%s", "%d" and "%.3f".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include "platform/framework/ystring.h"

using TLogArgument = std::variant<YString, int64_t, double>;

// Each "%s", "%d" or "%.3f" of the pattern, in order, takes the next
// argument, written as what the argument is (text as it stands, integers in
// decimal, numbers with three decimals), whatever the placeholder says: a
// translated pattern can misplace its arguments but never make the
// formatting read what was not given. A placeholder without an argument is
// left as it stands; "%%" is one percent sign.
YString FormatLogLine(const YString& pattern, std::initializer_list<TLogArgument> arguments);
