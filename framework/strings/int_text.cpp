#include "framework/strings/int_text.h"

#include <string>

YString FormatIntAppend(const YString& text, int64_t value) { return text + std::to_string(value); }
