#include <atomic>

#include "platform/objcore/resources.h"

namespace {
std::atomic<LCID> g_default_locale{LANG_EN_US};

LCID& CurrentThreadLocale() {
  // Taken from the process default the first time the thread asks.
  thread_local LCID locale = g_default_locale.load();
  return locale;
}
}  // namespace

LCID GetThreadLocale() { return CurrentThreadLocale(); }

bool SetThreadLocale(LCID lcid) {
  CurrentThreadLocale() = lcid;
  return true;
}

void SetDefaultThreadLocale(LCID lcid) { g_default_locale.store(lcid); }
