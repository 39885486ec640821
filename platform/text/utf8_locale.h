// The C library's UTF-8 locale, for the tables of letters it holds (case,
// width): a locale of its own, never the process's, so that every run of
// every user reads the same tables. The "C" locale where the system lacks
// C.UTF-8.
#pragma once

#include <locale.h>

namespace kv::text {

locale_t Utf8Locale();

}  // namespace kv::text
