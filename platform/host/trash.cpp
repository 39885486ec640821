/*
 * Keeps a mutex-guarded list of paths that callers add to and that a later call takes whole and
 * deletes from disk.
 */
#include "platform/host/trash.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace {
std::mutex g_trash_mutex;
std::vector<std::string>& Trash() {
  static std::vector<std::string> trash;
  return trash;
}
}  // namespace

HRESULT KVCoMoveFileToTrash(IUnknown*, const YString& path) {
  if (path.empty()) return E_INVALIDARG;
  std::lock_guard lock(g_trash_mutex);
  auto& trash = Trash();
  if (std::find(trash.begin(), trash.end(), path) == trash.end()) trash.push_back(path);
  return S_OK;
}

namespace kv {

std::vector<std::string> TrashedFiles() {
  std::lock_guard lock(g_trash_mutex);
  return Trash();
}

size_t EmptyTrash() {
  std::vector<std::string> doomed;
  {
    std::lock_guard lock(g_trash_mutex);
    // Swapping the list out under the lock lets the deletions run unlocked; paths added meanwhile
    // wait for the next call.
    doomed.swap(Trash());
  }
  size_t failed = 0;
  for (const std::string& path : doomed) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    // A path that no longer exists sets no error, so it is not counted.
    if (ec) ++failed;
  }
  return failed;
}

}  // namespace kv
