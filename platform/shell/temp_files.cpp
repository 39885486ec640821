/*
 * Names the temporary folder and makes files and directories in it under names that were free.
 * Names consist of a folder, a short prefix and a 16-bit number in hex; MakeUnique walks through
 * the numbers and lets a creating call decide whether a name is taken, so no separate existence
 * check can go stale. Failures are left in the thread's last error.
 */
#include "platform/shell/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_folder_mutex;
// Set by SetTempFolder and guarded by the mutex above. While it is empty, TMPDIR decides, and then
// /tmp.
std::string g_folder;

std::string TempFolder() {
  std::string folder;
  {
    std::lock_guard lock(g_folder_mutex);
    folder = g_folder;
  }
  if (folder.empty()) {
    const char* env = std::getenv("TMPDIR");
    folder = env != nullptr && *env != 0 ? env : "/tmp";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Where the search for a free number starts: differs between processes and
// between calls, so that concurrent callers rarely collide.
UINT StartNumber() {
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<uint32_t>(getpid()) << 8))};
  // Gives 1 to 65535, never 0, because 0 is the answer for failure.
  return (counter.fetch_add(1) % 0xFFFF) + 1;
}

// For example, folder "/tmp", prefix "abcd" and number 0x1A give "/tmp/abc001A.tmp": three
// characters of the prefix and the low 16 bits of the number.
std::string BuildName(const char* folder, const char* prefix, UINT unique) {
  std::string name = folder != nullptr ? folder : "";
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name.append(prefix != nullptr ? prefix : "", 0, 3);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", unique & 0xFFFF);
  name += digits;
  name += ".tmp";
  return name;
}

// `out` must have room for MAX_PATH characters, terminator included; it is left untouched when the
// name is too long.
bool BuildName(const char* folder, const char* prefix, UINT unique, char* out) {
  const std::string name = BuildName(folder, prefix, unique);
  if (name.size() >= MAX_PATH) return false;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

// Tries every number once from a varying start; `make` answers 0 or errno.
// The name made goes to `made`; `limit` refuses names of MAX_PATH or more.
template <class Make>
UINT MakeUnique(const char* folder, const char* prefix, bool limit, std::string& made, Make make) {
  if (folder == nullptr) {
    kvshell::SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  UINT number = StartNumber();
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    std::string name = BuildName(folder, prefix, number);
    // Every number gives a name of the same length, so trying another would not help.
    if (limit && name.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    const int error = make(name.c_str());
    if (error == 0) {
      made = std::move(name);
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    // Only a taken name is worth another number; a missing folder or denied access would fail for
    // each of them.
    if (error != EEXIST) {
      kvshell::SetLastErrorFromErrno(error);
      return 0;
    }
    // Steps through 1 to 65535 and wraps: 65535 % 65535 + 1 is 1.
    number = number % 0xFFFF + 1;
  }
  kvshell::SetLastErrorFromErrno(EEXIST);
  return 0;
}

template <class Make>
UINT MakeUnique(const char* folder, const char* prefix, char* out, Make make) {
  if (out == nullptr) {
    kvshell::SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  std::string made;
  const UINT number = MakeUnique(folder, prefix, true, made, make);
  // Fits a buffer of MAX_PATH, since the call above refuses longer names.
  if (number != 0) std::memcpy(out, made.c_str(), made.size() + 1);
  return number;
}

int MakePrivateFolder(const char* name) { return mkdir(name, 0700) == 0 ? 0 : errno; }

}  // namespace

DWORD GetTempPathA(DWORD size, char* buffer) {
  const std::string folder = TempFolder();
  const DWORD needed = static_cast<DWORD>(folder.size() + 1);
  // A buffer that is too small gets the size with the terminator, success the length without it:
  // for "/tmp/" that is 6 and 5.
  if (buffer == nullptr || size < needed) return needed;
  std::memcpy(buffer, folder.c_str(), needed);
  return needed - 1;
}

UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out) {
  // A number chosen by the caller only builds the name: no file is made, and an existing one goes
  // unnoticed.
  if (unique != 0) {
    if (folder == nullptr || out == nullptr || !BuildName(folder, prefix, unique, out)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return unique;
  }
  return MakeUnique(folder, prefix, out, [](const char* name) {
    // O_EXCL makes the check and the creation one step, so two callers cannot both get the same
    // name. The empty file stays behind to hold the name.
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
}

UINT CreateTempDirectoryA(const char* folder, const char* prefix, char* out) {
  return MakeUnique(folder, prefix, out, MakePrivateFolder);
}

namespace kvshell {
std::string TempFolderPath() { return TempFolder(); }

std::string CreateTempDirectory(const std::string& folder, const std::string& prefix) {
  // Stays empty on failure, which is how the caller learns of it. Here the path may be longer than
  // MAX_PATH.
  std::string made;
  MakeUnique(folder.c_str(), prefix.c_str(), false, made, MakePrivateFolder);
  return made;
}

void SetTempFolder(const std::string& folder) {
  std::lock_guard lock(g_folder_mutex);
  g_folder = folder;
}
}  // namespace kvshell
