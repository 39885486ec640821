#include "framework/numbers/number_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <mutex>
#include <optional>

#include "platform/text/utf8_letters.h"

namespace {

// At most `count` letters of `text`, never cutting one apart.
YString FirstCharacters(const char* text, int count) {
  return YString(kv::text::CutToLetters(text, static_cast<size_t>(count)));
}

YString SeparatorOrDot(const char* text) {
  YString separator = FirstCharacters(text ? text : "", 4);
  return separator.empty() ? YString(".") : separator;
}

std::mutex g_seam_mutex;
std::optional<NumberSeparators> g_seam;  // guarded by g_seam_mutex
bool g_read = false;                     // guarded by g_seam_mutex

const NumberSeparators& UserSeparators() {
  static const NumberSeparators separators = [] {
    std::lock_guard<std::mutex> lock(g_seam_mutex);
    g_read = true;
    return g_seam ? *g_seam : ReadLocaleNumberSeparators("");
  }();
  return separators;
}

}  // namespace

NumberSeparators ReadLocaleNumberSeparators(const char* locale_name) {
  locale_t locale = newlocale(LC_NUMERIC_MASK, locale_name ? locale_name : "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {".", "."};
  NumberSeparators separators{SeparatorOrDot(nl_langinfo_l(RADIXCHAR, locale)),
                              SeparatorOrDot(nl_langinfo_l(THOUSEP, locale))};
  freelocale(locale);
  return separators;
}

const YString& GetDecimalSeparator() { return UserSeparators().decimal; }

const YString& GetThousandSeparator() { return UserSeparators().thousand; }

const YString& GetDegreeSign() {
  static const YString degree_sign = "\xC2\xB0";
  return degree_sign;
}

bool SetUserNumberSeparatorsForTesting(std::string_view decimal, std::string_view thousand) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  if (g_read) return false;
  g_seam = NumberSeparators{YString(decimal), YString(thousand)};
  return true;
}
