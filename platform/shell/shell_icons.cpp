/*
 * Keeps a table from each icon handle to the file, index, size and open state it was made from.
 * NewIcon fills the table, and ExtractIconExA and SHGetFileInfoA both make their icons through it.
 * Destroying an icon does not touch the table, so DescribeIcon and LiveIconCount ask KVIsIcon and
 * drop dead entries themselves. One mutex guards the table in all three functions.
 */
#include "platform/shell/shell_icons.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/shell/item_ids.h"

namespace {

// Where each icon of this shell came from; the handles themselves are the
// drawing library's, which DestroyIcon frees. Entries of destroyed icons go
// when they are next looked at.
std::mutex g_mutex;
// Call with g_mutex held. The map is never deleted, so it stays usable while other statics are
// being destroyed.
std::map<uintptr_t, kvshell::IconSource>& Icons() {
  static auto* icons = new std::map<uintptr_t, kvshell::IconSource>;
  return *icons;
}

}  // namespace

namespace kvshell {

HICON NewIcon(const IconSource& source) {
  HICON icon = KVCreateIcon(nullptr);  // handles are never reused
  if (icon == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  Icons()[reinterpret_cast<uintptr_t>(icon)] = source;
  return icon;
}

std::optional<IconSource> DescribeIcon(HICON icon) {
  std::lock_guard lock(g_mutex);
  auto it = Icons().find(reinterpret_cast<uintptr_t>(icon));
  if (it == Icons().end()) return std::nullopt;
  if (!KVIsIcon(icon)) {
    Icons().erase(it);
    return std::nullopt;
  }
  return it->second;
}

size_t LiveIconCount() {
  std::lock_guard lock(g_mutex);
  std::erase_if(Icons(), [](const auto& entry) { return !KVIsIcon(reinterpret_cast<HICON>(entry.first)); });
  return Icons().size();
}

}  // namespace kvshell

// Both places are cleared before the checks, so a caller may look at them after an answer of 0.
UINT ExtractIconExA(const char* file, int32_t index, HICON* large, HICON* small, UINT count) {
  if (large != nullptr) *large = nullptr;
  if (small != nullptr) *small = nullptr;
  struct stat info {};
  if (file == nullptr || count == 0 || stat(file, &info) != 0) return 0;
  if (large != nullptr) *large = kvshell::NewIcon({file, index, false, false});
  if (small != nullptr) *small = kvshell::NewIcon({file, index, true, false});
  return 1;
}

uintptr_t SHGetFileInfoA(const char* path, DWORD, SHFILEINFOA* info, UINT info_size, UINT flags) {
  if (path == nullptr || info == nullptr || info_size < sizeof(SHFILEINFOA)) return 0;
  // An item id list may start with a zero byte (the empty list does), so the empty-text check
  // holds for plain paths only.
  if ((flags & SHGFI_PIDL) == 0 && *path == '\0') return 0;
  *info = SHFILEINFOA{};
  if ((flags & SHGFI_ICON) != 0) {
    info->hIcon = kvshell::NewIcon({"", 0, (flags & SHGFI_SMALLICON) != 0, (flags & SHGFI_OPENICON) != 0});
  }
  return 1;
}
