/*
 * Records each open request that names a file in a process-wide list, in call order, and hands
 * that list out or empties it, all under one mutex.
 */
#include "platform/shell/shell_execute.h"

#include <mutex>

#include "platform/shell/file_errors.h"

namespace {
std::mutex g_mutex;
std::vector<kvshell::ShellExecuteRequest> g_requests;

// Null and empty texts become the same in a recorded request.
std::string Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int show) {
  if (file == nullptr || *file == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
  }
  {
    std::lock_guard lock(g_mutex);
    g_requests.push_back({owner, Text(verb), Text(file), Text(parameters), Text(directory), show});
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}

namespace kvshell {

std::vector<ShellExecuteRequest> ShellExecuteRequests() {
  std::lock_guard lock(g_mutex);
  // A copy made under the lock, so later requests do not disturb the caller.
  return g_requests;
}

void ResetShellExecuteRequests() {
  std::lock_guard lock(g_mutex);
  g_requests.clear();
}

}  // namespace kvshell
