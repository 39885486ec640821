#include "platform/objcore/app_language.h"

void SetAppLanguage(LANGID lang) {
  if (lang == LANG_NEUTRAL_ID) return;
  constexpr uint16_t kDefaultSubLanguage = 1;
  if ((lang >> 10) == 0) lang = MakeLangId(PrimaryLangId(lang), kDefaultSubLanguage);
  SetDefaultThreadLocale(lang);
  SetThreadLocale(lang);
}
