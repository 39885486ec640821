// The language a program shows its texts in, chosen by the program itself
// (from its settings) rather than taken from the system.
#pragma once

#include "platform/objcore/resources.h"

// Makes `lang` the language of every string load on this thread and on the
// threads started after it. A primary language alone (no sub-language)
// means its default sub-language, as the string tables name languages.
// 0 changes nothing.
void SetAppLanguage(LANGID lang);
