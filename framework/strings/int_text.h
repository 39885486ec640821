// Small text helpers of the module code.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

// `text` followed by `value` in decimal ("-" first for a negative value).
YString FormatIntAppend(const YString& text, int64_t value);
