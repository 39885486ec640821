#include "transport/files/file_tmp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "transport/files/transfer_guid.h"

namespace TSIP {

namespace {

std::mutex g_folderLock;
std::string g_folder;

std::string FolderBesideProgram() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(".");
  const size_t slash = program.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  return folder + "/FileTmp";
}

}  // namespace

void SetFileTmpFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder;
}

std::string FileTmpFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    folder = g_folder.empty() ? FolderBesideProgram() : g_folder;
  }
  // Received files are the peers' and this user's business alone.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST) {
    // A folder made before files were kept private is made so; one that is
    // not ours (or not a folder) is left as it is.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
      ::fchmod(fd, info.st_mode & 0700);
    if (fd >= 0) ::close(fd);
  }
  return folder;
}

bool OpenReceiveFile(const std::string& guid, ReceiveFile* file) {
  if (!IsTransferGuid(guid)) return false;
  const std::string path = FileTmpFolder() + "/" + guid;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // A part kept from before files were private is made so as it grows.
  if ((info.st_mode & 077) != 0) ::fchmod(fd.Get(), info.st_mode & 0700);
  file->length = static_cast<int64_t>(info.st_size);
  file->fd = std::move(fd);
  file->path = path;
  return true;
}

}  // namespace TSIP
