/*
 * Holds one process-wide dialog font behind a mutex, so readers get a whole copy, never a
 * half-written one.
 */
#include "platform/ui/dialog_font.h"

#include <mutex>

namespace {
std::mutex g_font_mutex;
SystemDlgFont g_font;
}  // namespace

void SetSystemDlgFont(const SystemDlgFont& font) {
  std::lock_guard lock(g_font_mutex);
  g_font = font;
}

SystemDlgFont GetSystemDlgFont() {
  std::lock_guard lock(g_font_mutex);
  return g_font;
}
