// The whole test binary runs as a user whose locale writes numbers with the
// Arabic decimal separator (two bytes in UTF-8): numbers must take it,
// lists must not, and reading must accept it beside "." and ",".
#include "framework/numbers/number_locale.h"

namespace {
const bool g_separator_set = SetUserNumberSeparatorsForTesting("\xD9\xAB", " ");
}  // namespace
