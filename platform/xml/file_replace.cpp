#include "platform/xml/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/temp_names.h"
#include "platform/com/win32_errors.h"
#include "platform/process/test_seams.h"

namespace kv::xml {
namespace {

constexpr char kTemporarySuffix[] = "XXXXXX";
constexpr size_t kTemporarySuffixLength = sizeof kTemporarySuffix - 1;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The part of the target's name its temporary files carry: ".", it, "."
// and the six letters take no more than a file name may.
std::string ClippedNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return kv::NameForTemporary(slash == std::string::npos ? path : path.substr(slash + 1), kTemporarySuffixLength + 2);
}

std::string SystemWords(int error) { return std::strerror(error); }

// A test seam for the moment a save's temporary file exists:
// KV_TEST_STOP_BESIDE=NAME stops the process (SIGSTOP) once, right after
// the temporary file beside a target whose name is NAME is made, so that a
// test may change what the process may take (its limits) before it goes
// on. Nothing sets it but tests.
void StopBesideForTests(const std::string& target) {
  const char* seam = std::getenv("KV_TEST_STOP_BESIDE");
  if (seam == nullptr || *seam == '\0') return;
  const size_t slash = target.find_last_of('/');
  if (target.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, seam) != 0) return;
  static std::atomic_flag stopped = ATOMIC_FLAG_INIT;
  if (!stopped.test_and_set()) ::raise(SIGSTOP);
}

std::atomic<DiskWorkWatcher> g_disk_watcher{nullptr};

std::string LinkText(const std::string& link) {
  char text[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

const char* KindWords(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (a pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

TReplacedFile Refused(TReplacedFile found, ReplacedKind kind, int error, std::string reason) {
  found.kind = kind;
  found.error = error;
  found.reason = std::move(reason);
  return found;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

int TakeLock(int fd, int lock) {
  while (::flock(fd, lock | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

void WatchDiskWork(DiskWorkWatcher watcher) { g_disk_watcher.store(watcher); }

void SayDiskWork(const std::string& file, DiskStep step, uint64_t written, uint64_t total) {
  if (const DiskWorkWatcher watcher = g_disk_watcher.load(std::memory_order_relaxed))
    watcher(TDiskWork{file, step, written, total});
}

int SyncReplacement(int fd, const std::string& target) {
  SayDiskWork(target, DiskStep::kSyncing);
  const std::string fifo = kv::process::TestSeamForFile("KV_TEST_HOLD_SAVE_SYNC", target);
  if (kv::process::TestSeamPresent(fifo)) kv::process::HoldAtTestFifo(fifo);
  return ::fsync(fd) == 0 ? 0 : errno;
}

TReplacedFile FindReplacedFile(const std::string& path, bool follow_links) {
  TReplacedFile found;
  found.path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    // Missing, or a folder on the way is: the file is made anew, and making
    // it says what is missing.
    if (error == ENOENT || error == ENOTDIR) return found;
    return Refused(found, ReplacedKind::kUnreadable, error, SystemWords(error));
  }
  const bool linked = S_ISLNK(info.st_mode);
  if (linked && !follow_links) return found;  // the link itself gives way to the new file
  if (linked && ::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      return Refused(found, ReplacedKind::kDanglingLink, ENOENT,
                     "it is a symbolic link that points nowhere (to " + LinkText(path) + ")");
    return Refused(found, ReplacedKind::kUnreadable, error, SystemWords(error));
  }
  if (S_ISDIR(info.st_mode)) return Refused(found, ReplacedKind::kFolder, EISDIR, "it is a folder");
  if (!S_ISREG(info.st_mode))
    return Refused(found, ReplacedKind::kNoRegularFile, EACCES,
                   std::string(linked ? "it is a symbolic link to " : "it is ") + KindWords(info.st_mode) +
                       ", not a regular file");
  found.kind = ReplacedKind::kFile;
  found.mode = info.st_mode & 07777;
  if (!linked) return found;
  // The file the links lead to, by a name of its own: the new file goes
  // beside it. A name that is no longer that file (one a descriptor link
  // of /proc names after it was deleted) is none to write to.
  char resolved[PATH_MAX];
  struct stat named {};
  if (::realpath(path.c_str(), resolved) == nullptr || ::stat(resolved, &named) != 0 || named.st_dev != info.st_dev ||
      named.st_ino != info.st_ino)
    return Refused(found, ReplacedKind::kDanglingLink, ENOENT,
                   "it is a symbolic link to a file that has no name of its own (" + LinkText(path) + ")");
  found.path = resolved;
  return found;
}

unsigned NewFileMode(unsigned requested) {
  unsigned mask = 022;  // the usual one, where /proc does not say
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
  }
  return requested & ~mask & 07777;
}

std::string TemporaryPatternBeside(const std::string& target) {
  return FolderOf(target) + "/." + ClippedNameOf(target) + "." + kTemporarySuffix;
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& target) {
  const std::string prefix = "." + ClippedNameOf(target) + ".";
  if (entry.size() != prefix.size() + kTemporarySuffixLength || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

int CreateTemporaryBeside(const std::string& target, int lock, std::string* temporary) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = TemporaryPatternBeside(target);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    error = TakeLock(fd, lock);
    // Between its making and its lock, a writer clearing away what killed
    // writers left may have taken the new file for such a one and removed
    // it: then the name is no longer this file.
    struct stat by_name {}, by_fd {};
    if (error == 0 && ::stat(name.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 &&
        by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino) {
      *temporary = std::move(name);
      StopBesideForTests(target);
      return fd;
    }
    ::close(fd);
  }
  errno = error != 0 ? error : EEXIST;
  return -1;
}

int PutInPlace(const std::string& temporary, const std::string& target) {
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int ReplaceWithFile(const std::string& from, const std::string& path, std::string* reason) {
  const auto failed = [&](int error, std::string words) {
    if (reason != nullptr) *reason = words.empty() ? SystemWords(error) : std::move(words);
    return error;
  };
  const TReplacedFile found = FindReplacedFile(path);
  if (!found.ok()) return failed(found.error, found.reason);
  if (found.kind == ReplacedKind::kFile && ::chmod(from.c_str(), found.mode) != 0) return failed(errno, {});
  const int moved = PutInPlace(from, found.path);
  if (moved != EXDEV) return moved == 0 ? 0 : failed(moved, {});
  // The file it names lies on another file system: copied beside it.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed(errno, {});
  TFileReplacement copy;
  if (SUCCEEDED(copy.Open(path))) {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        copy.Abandon();
        ::close(in);
        return failed(error, {});
      }
      if (n == 0 || !copy.Write(buffer, static_cast<size_t>(n))) break;
    }
    copy.Commit();
  }
  ::close(in);
  if (copy.Error() != 0) return failed(copy.Error(), copy.Reason());
  ::unlink(from.c_str());
  return 0;
}

HRESULT ResultOfErrno(int error) {
  switch (error) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    case ENOSPC:
    case EDQUOT: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // Any other error keeps its own words ("File too large").
    default: return error != 0 ? HResultOfErrno(error) : E_FAIL;
  }
}

TFileReplacement::~TFileReplacement() { Abandon(); }

void TFileReplacement::Abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
  SayDiskWork(target_, DiskStep::kDone);
}

HRESULT TFileReplacement::Failed(int error, std::string reason) {
  error_ = error != 0 ? error : EIO;
  reason_ = reason.empty() ? SystemWords(error_) : std::move(reason);
  return ResultOfErrno(error_);
}

HRESULT TFileReplacement::Open(const std::string& path) { return Open(path, TReplaceOptions{}); }

HRESULT TFileReplacement::Open(const std::string& path, const TReplaceOptions& options) {
  Abandon();
  error_ = 0;
  reason_.clear();
  sync_ = options.sync;
  written_ = 0;
  const TReplacedFile found = FindReplacedFile(path, options.follow_links);
  target_ = found.path;
  if (!found.ok()) return Failed(found.error, found.reason);
  // Writing goes through a new file, but the permission to write is the
  // old file's, as it would be when writing in place.
  if (found.kind == ReplacedKind::kFile && (found.mode & 0222) == 0) return Failed(EACCES, "the file is not writable");
  mode_ = options.mode                       ? *options.mode
          : found.kind == ReplacedKind::kFile ? found.mode
                                              : NewFileMode(options.new_file_mode);
  fd_ = CreateTemporaryBeside(target_, LOCK_EX, &temporary_);
  if (fd_ < 0) return Failed(errno, {});
  SayDiskWork(target_, DiskStep::kWriting);
  if (::fchmod(fd_, mode_) != 0) {
    const int error = errno;
    Abandon();
    return Failed(error, {});
  }
  return S_OK;
}

bool TFileReplacement::Write(const char* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (WriteAll(fd_, data, size)) {
    written_ += size;
    SayDiskWork(target_, DiskStep::kWriting, written_);
    return true;
  }
  Failed(errno, {});
  return false;
}

HRESULT TFileReplacement::WriteResult() const { return error_ == 0 ? S_OK : ResultOfErrno(error_); }

HRESULT TFileReplacement::Commit() {
  if (fd_ < 0) return E_UNEXPECTED;
  int error = error_;
  if (error == 0 && sync_) error = SyncReplacement(fd_, target_);
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0) error = PutInPlace(temporary_, target_);
  SayDiskWork(target_, DiskStep::kDone);
  if (error != 0) {
    ::unlink(temporary_.c_str());
    return Failed(error, error == error_ ? reason_ : std::string());
  }
  return S_OK;
}

HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size) {
  return ReplaceFileContents(path, data, size, TReplaceOptions{});
}

HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size, const TReplaceOptions& options) {
  TFileReplacement replacement;
  const HRESULT hr = replacement.Open(path, options);
  if (FAILED(hr)) return hr;
  replacement.Write(data, size);
  return replacement.Commit();
}

}  // namespace kv::xml
