#include "platform/storage/compound_file_on_disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "platform/com/win32_errors.h"
#include "platform/storage/compound_file_reader.h"
#include "platform/storage/compound_file_writer.h"
#include "platform/storage/saves_in_progress.h"
#include "platform/storage/storage.h"
#include "platform/xml/file_append.h"
#include "platform/xml/file_replace.h"

namespace kv::storage {
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// A test seam for crash safety: KV_TEST_SAVE_EXIT_AFTER="NAME:N" ends the
// process (exit status 86) in a save of a file whose name is NAME,
// as a kill would: with N below the file's size once its first N bytes are
// in the temporary file, with N equal to the size once the whole temporary
// file is on disk but before it takes the name, with N one more right after
// the rename. Nothing sets it but tests.
constexpr int kSeamExitStatus = 86;

std::optional<uint64_t> SeamExitPoint(const std::string& path) {
  const char* seam = std::getenv("KV_TEST_SAVE_EXIT_AFTER");
  if (seam == nullptr) return std::nullopt;
  const std::string text(seam);
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string name = text.substr(0, colon);
  const size_t slash = path.find_last_of('/');
  if (path.substr(slash == std::string::npos ? 0 : slash + 1) != name) return std::nullopt;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str() + colon + 1, &end, 10);
  if (end == text.c_str() + colon + 1 || *end != '\0') return std::nullopt;
  return n;
}

[[noreturn]] void SeamExit() { ::_exit(kSeamExitStatus); }

// flock has two levels: holders that keep every other opener out take the
// exclusive one, everyone else the shared one. So an exclusive holder bars
// all others and is barred by any holder; two "deny write" holders share.
int LockKindFor(DWORD mode) {
  DWORD share = mode & 0x70;
  return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ ? LOCK_EX : LOCK_SH;
}

bool WantsWrite(DWORD mode) { return (mode & 3) != STGM_READ; }

HRESULT ReadFully(int fd, uint64_t offset, void* data, size_t size) {
  if (fd < 0) return STG_E_READFAULT;
  auto* out = static_cast<uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return STG_E_READFAULT;
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

// A file written a moment ago, read back through its descriptor.
class FdSource final : public ByteSource {
 public:
  FdSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  HRESULT ReadAt(uint64_t offset, void* data, size_t size) override { return ReadFully(fd_, offset, data, size); }
  uint64_t Size() override { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

// The temporary file as the stdio stream the compound-file writer writes
// to. The writer says only that a write failed; the stream keeps the errno
// of the first write the file system refused, so that the failure is told by
// its cause (a full disk, a file-size limit). The descriptor stays open.
class ErrnoKeepingStream {
 public:
  // The bytes written are said as the writing of `target`, of `total` in all.
  ErrnoKeepingStream(int fd, const std::string& target, uint64_t total) : fd_(fd), target_(target), total_(total) {
    const cookie_io_functions_t io{&Read, &Write, &Seek, &Close};
    file_ = ::fopencookie(this, "w+b", io);
  }
  ErrnoKeepingStream(const ErrnoKeepingStream&) = delete;
  ErrnoKeepingStream& operator=(const ErrnoKeepingStream&) = delete;
  ~ErrnoKeepingStream() { Close(); }
  FILE* file() const { return file_; }
  // Flushes and closes the stream: 0, or why it failed.
  int Close() {
    if (file_ == nullptr) return 0;
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    std::fclose(file_);
    file_ = nullptr;
    return failed ? (first_error_ != 0 ? first_error_ : EIO) : 0;
  }
  int first_error() const { return first_error_; }

 private:
  static ssize_t Read(void* cookie, char* data, size_t size) {
    auto* self = static_cast<ErrnoKeepingStream*>(cookie);
    ssize_t n;
    while ((n = ::read(self->fd_, data, size)) < 0 && errno == EINTR) {
    }
    return n;
  }
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<ErrnoKeepingStream*>(cookie);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (self->first_error_ == 0) self->first_error_ = n < 0 ? errno : EIO;
        return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
      done += static_cast<size_t>(n);
    }
    self->written_ += done;
    kv::xml::SayDiskWork(self->target_, kv::xml::DiskStep::kWriting, self->written_, self->total_);
    return static_cast<ssize_t>(done);
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    const off_t at = ::lseek(static_cast<ErrnoKeepingStream*>(cookie)->fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }
  static int Close(void*) { return 0; }

  int fd_;
  const std::string& target_;
  uint64_t total_;
  uint64_t written_ = 0;
  int first_error_ = 0;
  FILE* file_ = nullptr;
};

// The bytes of a tree's streams: about what its file holds, which the
// writing is counted against.
uint64_t StreamBytes(const Element& element) {
  if (!element.is_storage) return element.Size();
  uint64_t bytes = 0;
  for (const auto& child : element.children) bytes += StreamBytes(*child);
  return bytes;
}

// The file's work is done (written, or given up) once its save returns,
// whichever way.
class DiskWorkEnds {
 public:
  explicit DiskWorkEnds(const std::string& target) : target_(target) {}
  DiskWorkEnds(const DiskWorkEnds&) = delete;
  DiskWorkEnds& operator=(const DiskWorkEnds&) = delete;
  ~DiskWorkEnds() { kv::xml::SayDiskWork(target_, kv::xml::DiskStep::kDone); }

 private:
  const std::string& target_;
};

}  // namespace

HRESULT HResultFromErrno(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    // No storage code says what these say ("File too large", "File name
    // too long", an I/O error): they keep the system's words.
    default: return error != 0 ? HResultOfErrno(error) : STG_E_WRITEFAULT;
  }
}

DiskFile::~DiskFile() { Close(); }

void DiskFile::Close() {
  if (reserved_name_ && !published_) ::unlink(path_.c_str());
  reserved_name_ = false;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

HRESULT DiskFile::Lock(int fd) {
  while (::flock(fd, lock_kind_ | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : HResultFromErrno(errno);
  }
  return S_OK;
}

HRESULT DiskFile::OpenExisting(const std::string& path, DWORD mode) {
  path_ = target_ = path;
  lock_kind_ = LockKindFor(mode);
  // Writing goes through a new file, but the permission to write is the old
  // file's, as it would be when writing in place. Opened without waiting: a
  // FIFO would hold a reader until someone wrote to it, and is refused below
  // as no file.
  int fd = ::open(path.c_str(), (WantsWrite(mode) ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat st;
    if (error == ENOENT && ::stat(FolderOf(path).c_str(), &st) != 0) return STG_E_PATHNOTFOUND;
    return HResultFromErrno(error);
  }
  lock_fd_ = fd;
  HRESULT hr = Lock(fd);
  if (FAILED(hr)) return hr;
  struct stat st;
  if (::fstat(fd, &st) != 0) return STG_E_READFAULT;
  if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
  file_mode_ = st.st_mode & 07777;
  size_ = static_cast<uint64_t>(st.st_size);
  // A file reached by a link is written where it lies; the link stays.
  if (WantsWrite(mode)) {
    const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
    if (!found.ok()) return HResultFromErrno(found.error);
    target_ = found.path;
  }
  return S_OK;
}

HRESULT DiskFile::ReadAt(uint64_t offset, void* data, size_t size) { return ReadFully(lock_fd_, offset, data, size); }

HRESULT DiskFile::PrepareNew(const std::string& path, DWORD mode) {
  lock_kind_ = LockKindFor(mode);
  kept_on_stop_ = (mode & STGM_KV_KEPT_ON_STOP) != 0;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvstg";
    pattern += "XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return HResultFromErrno(errno);
    path_ = target_ = pattern;
    reserved_name_ = true;
    lock_fd_ = fd;
    return Lock(fd);
  }
  path_ = path;
  // What a save of the name replaces: the file it leads to, links followed,
  // which must be a regular file (never opened otherwise: a FIFO would hold
  // the save), or nothing yet.
  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
  if (!found.ok()) return HResultFromErrno(found.error);
  target_ = found.path;
  std::string folder = FolderOf(target_);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return STG_E_PATHNOTFOUND;
  if (::access(folder.c_str(), W_OK) != 0) return STG_E_ACCESSDENIED;
  int fd = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return HResultFromErrno(errno);
    file_mode_ = (mode & STGM_KV_OWNER_ONLY) != 0 ? 0600 : kv::xml::NewFileMode(0666);
    replaces_ = false;
    return S_OK;
  }
  lock_fd_ = fd;
  if (::fstat(fd, &st) != 0) return STG_E_READFAULT;
  if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
  file_mode_ = st.st_mode & 07777;
  if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
  return Lock(fd);
}

HRESULT DiskFile::CreateLockedTemp(std::string* temp, int* fd) {
  *fd = kv::xml::CreateTemporaryBeside(target_, lock_kind_, temp);
  return *fd >= 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT DiskFile::Publish(const Element& root, ElementPtr* written) {
  const DiskWorkEnds ends(target_);
  kv::xml::SayDiskWork(target_, kv::xml::DiskStep::kWriting, 0, StreamBytes(root));
  std::string temp;
  int fd = -1;
  HRESULT hr = CreateLockedTemp(&temp, &fd);
  if (FAILED(hr)) return hr;
  if (hr = BeginSave(temp, kept_on_stop_); FAILED(hr)) {
    ::unlink(temp.c_str());
    ::close(fd);
    return hr;
  }
  auto fail = [&](HRESULT why) {
    ::unlink(temp.c_str());
    ForgetSave(temp);
    ::close(fd);
    return why;
  };
  if (::fchmod(fd, file_mode_) != 0) return fail(HResultFromErrno(errno));
  {
    ErrnoKeepingStream stream(fd, target_, StreamBytes(root));
    if (stream.file() == nullptr) return fail(STG_E_INSUFFICIENTMEMORY);
    hr = WriteCompoundFile(root, *this, stream.file());
    const int closed = stream.Close();
    // What the file system refused says more than the writer's failure.
    if (stream.first_error() != 0) hr = HResultFromErrno(stream.first_error());
    else if (closed != 0 && SUCCEEDED(hr)) hr = HResultFromErrno(closed);
  }
  if (FAILED(hr)) return fail(hr);
  if (const int synced = kv::xml::SyncReplacement(fd, target_); synced != 0) return fail(HResultFromErrno(synced));
  const std::optional<uint64_t> seam = SeamExitPoint(path_);
  if (seam) {
    struct stat whole;
    if (::fstat(fd, &whole) == 0 && *seam < static_cast<uint64_t>(whole.st_size)) {
      if (::ftruncate(fd, static_cast<off_t>(*seam)) == 0) ::fsync(fd);
      SeamExit();
    }
    if (::fstat(fd, &whole) == 0 && *seam == static_cast<uint64_t>(whole.st_size)) SeamExit();
  }
  // The new file is read back before it takes the name: the open storage
  // goes on reading from it, and a file that does not read back as the
  // tree it was written from is never published.
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(HResultFromErrno(errno));
  FdSource written_file(fd, static_cast<uint64_t>(st.st_size));
  hr = ReadCompoundFile(written_file, written);
  if (FAILED(hr)) return fail(hr == STG_E_INSUFFICIENTMEMORY ? hr : STG_E_WRITEFAULT);
  if (!SameShape(root, **written)) return fail(STG_E_WRITEFAULT);
  hr = FinishSave(temp, target_, replaces_, kept_on_stop_);
  if (FAILED(hr)) {
    ::close(fd);
    return hr;
  }
  replaces_ = true;  // the file under the name is this one now
  if (seam) {
    struct stat whole;
    if (::fstat(fd, &whole) == 0 && *seam == static_cast<uint64_t>(whole.st_size) + 1) SeamExit();
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = fd;
  size_ = written_file.Size();
  published_ = true;
  RemoveTempsOfKilledSaves(target_);
  const int synced = kv::xml::SyncFolderOf(target_);
  return synced == 0 ? S_OK : HResultFromErrno(synced);
}

}  // namespace kv::storage
