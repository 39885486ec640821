// Log texts made from string-table patterns.
#pragma once

#include <initializer_list>

#include "platform/framework/ystring.h"

// The pattern with each "%s", in order, replaced by the next argument; a
// "%s" without an argument is left as it stands. Nothing else of the
// pattern is read as a format, so a translated text cannot make the
// formatting read past its arguments.
YString FillPlaceholders(const YString& pattern, std::initializer_list<YString> arguments);
