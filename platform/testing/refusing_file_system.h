// A file system that refuses what kvshell::TNewFile publishes with, as vfat
// and exFAT sticks and many SMB mounts do (no hard links: EPERM; no
// renaming that keeps a taken name: EINVAL), for as long as it is in use.
// None can be mounted without privileges, so tests stand it in through the
// calls TNewFile goes through.
#pragma once

#include <cerrno>

#include "platform/shell/new_file_calls.h"

namespace kvtesting {

inline int RefuseRename(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

inline int RefuseLink(const char*, const char*) {
  errno = EPERM;
  return -1;
}

class FileSystemCallsInUse {
 public:
  explicit FileSystemCallsInUse(const kvshell::NewFileCalls& calls) : calls_(calls) {
    kvshell::SetNewFileCallsForTesting(&calls_);
  }
  ~FileSystemCallsInUse() { kvshell::SetNewFileCallsForTesting(nullptr); }
  FileSystemCallsInUse(const FileSystemCallsInUse&) = delete;
  FileSystemCallsInUse& operator=(const FileSystemCallsInUse&) = delete;

 private:
  kvshell::NewFileCalls calls_;
};

// Neither links nor renaming that keeps a taken name.
struct NoLinksFileSystem : FileSystemCallsInUse {
  NoLinksFileSystem() : FileSystemCallsInUse({&RefuseRename, &RefuseLink}) {}
};

}  // namespace kvtesting
