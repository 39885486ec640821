#include "tools/kvhost/heap_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVHOST_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVHOST_OWN_ALLOCATOR 1
#endif

namespace kvhost {

#ifndef KVHOST_OWN_ALLOCATOR
namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
// Set only between the two starts: "=" and the user's own tunables, or "-"
// when the user set none.
constexpr const char* kUserTunables = "KVHOST_USER_TUNABLES";
// Huge pages where the kernel gives them on request, and every thread
// allocating from the one arena. The user's own tunables follow, so any
// of these they set themselves wins.
constexpr const char* kHeapTunables = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";

void RestoreUserTunables(const char* saved) {
  if (saved[0] == '=')
    setenv(kTunables, saved + 1, 1);
  else
    unsetenv(kTunables);
  unsetenv(kUserTunables);
}

}  // namespace
#endif

bool NamesALargeFile(const ParsedCommand& command) {
  // A job file of 40,000 points, an exchange file of 10,000.
  constexpr off_t kLargeFileBytes = off_t{4} << 20;
  const auto large = [](const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargeFileBytes;
  };
  for (const std::string& word : command.words)
    if (large(word)) return true;
  for (const auto& option : command.options)
    if (large(option.second)) return true;
  return false;
}

void StartWithLargeHeapPages(char** argv) {
#ifdef KVHOST_OWN_ALLOCATOR
  (void)argv;
#else
  if (const char* saved = std::getenv(kUserTunables); saved != nullptr) {
    RestoreUserTunables(saved);
    return;
  }
  const char* user = std::getenv(kTunables);
  const std::string saved = user != nullptr ? std::string("=") + user : std::string("-");
  std::string tunables = kHeapTunables;
  if (user != nullptr && *user != '\0') tunables.append(":").append(user);
  setenv(kUserTunables, saved.c_str(), 1);
  setenv(kTunables, tunables.c_str(), 1);
  // Started by its own path rather than /proc/self/exe, which would name
  // the process "exe".
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    program[length] = '\0';
    execv(program, argv);
  }
  // Not started again: carry on as the user started it.
  RestoreUserTunables(saved.c_str());
#endif
}

}  // namespace kvhost
