/*
 * Keeps one process-wide text behind a mutex, copied in and out.
 */
#include "epochgrid/shims/clipboard.h"

#include <mutex>

namespace epochgrid {
namespace {
std::mutex g_mutex;
// Never destroyed, so it outlives other statics; callers hold g_mutex.
std::string& Text() {
  static auto* text = new std::string();
  return *text;
}
}  // namespace

void PutTextOnClipboard(const std::string& text) {
  std::lock_guard lock(g_mutex);
  Text() = text;
}

std::string TextOnClipboard() {
  std::lock_guard lock(g_mutex);
  return Text();
}
}  // namespace epochgrid
