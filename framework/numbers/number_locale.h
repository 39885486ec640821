// The user's number conventions, read once from the user's locale and kept
// for the life of the module.
#pragma once

#include <string_view>

#include "platform/framework/ystring.h"

struct NumberSeparators {
  YString decimal;
  YString thousand;
};

// The decimal and digit-grouping separators of the named locale ("" is the
// user's locale from the environment), at most four characters each; "."
// for a separator the locale leaves empty or a locale that cannot be had.
// Never touches the process-wide locale.
NumberSeparators ReadLocaleNumberSeparators(const char* locale_name);

// The user's separators, read on first use (safe when that first use comes
// from several threads at once); later changes to the locale are not seen.
const YString& GetDecimalSeparator();
const YString& GetThousandSeparator();
// U+00B0 as UTF-8, the module's narrow text encoding.
const YString& GetDegreeSign();

// Makes the first read take these separators instead of the user's locale.
// Answers false, changing nothing, once the separators have been read.
bool SetUserNumberSeparatorsForTesting(std::string_view decimal, std::string_view thousand);
