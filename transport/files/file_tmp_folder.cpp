/*
 * Settles which folder received files go into and opens it for the caller. The name, either
 * configured or derived from the executable's location, is read under one lock, then created if
 * missing and opened. Ownership and mode are checked on the open descriptor. The path is filled in
 * even on failure, the descriptor only on success.
 */
#include "transport/files/file_tmp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace TSIP {

namespace {

std::mutex g_folderLock;
std::string g_folder;

std::string FolderBesideProgram() {
  char path[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(".");
  // "/opt/app/host" gives "/opt/app/FileTmp"; a failed readlink leaves ".", which gives
  // "./FileTmp".
  const size_t slash = program.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  return folder + "/FileTmp";
}

// "/data/in//" comes back as "/data/in", while a lone "/" stays.
std::string ConfiguredFolder() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  std::string folder = g_folder.empty() ? FolderBesideProgram() : g_folder;
  // A trailing slash would have a link in the last place followed.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void SetFileTmpFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder;
}

std::string FileTmpFolder() {
  const std::string folder = ConfiguredFolder();
  // Received files are the peers' and this user's business alone.
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

bool OpenFileTmpFolder(UniqueFd* folder, std::string* path, std::string* why) {
  *path = FileTmpFolder();
  const std::string named = "FileTmp " + *path;
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    // Saved first, as the lstat below may overwrite errno.
    const int error = errno;
    struct stat link {};
    if (::lstat(path->c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      *why = named + " is a symbolic link: no file is received through it";
    } else {
      *why = named + " cannot be opened as a folder: " + std::strerror(error);
    }
    return false;
  }
  // Asking the descriptor, not the path, judges the very folder that was opened, even if its name
  // is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    *why = named + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    *why = named + " belongs to another user (uid " + std::to_string(info.st_uid) +
           "): no file is received into it";
    return false;
  }
  // A folder made before files were kept private is made so.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.Get(), info.st_mode & 0700) != 0) {
    *why = named + " is open to other users and cannot be made private: " + std::strerror(errno);
    return false;
  }
  *folder = std::move(fd);
  return true;
}

}  // namespace TSIP
