#include "platform/xml/file_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/xml/file_replace.h"

namespace kv::xml {

int SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Said as the file's own: its name lasts only once the folder holds it.
  SayDiskWork(path, DiskStep::kSyncing);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  SayDiskWork(path, DiskStep::kDone);
  // Some file systems cannot sync a folder; what they keep of its entries
  // is then as durable as they make it.
  return rc == 0 || error == EINVAL || error == EROFS ? 0 : error;
}

TAppendedFile::~TAppendedFile() { Close(); }

int TAppendedFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return error;
  }
  std::lock_guard lock(mutex_);
  fd_ = fd;
  // What the file holds when it is opened is what survived: on disk.
  end_ = appended_ = durable_ = static_cast<uint64_t>(st.st_size);
  broken_ = 0;
  return 0;
}

void TAppendedFile::Close() {
  std::unique_lock lock(mutex_);
  synced_.wait(lock, [this] { return !syncing_; });
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  synced_.notify_all();
}

int TAppendedFile::Append(const void* data, size_t size, uint64_t* end) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return EBADF;
  if (broken_ != 0) return broken_;
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    // A piece of these bytes would end the file: a reader would take it
    // for a write cut short, and nothing after it could be read.
    if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) broken_ = error;
    return error;
  }
  end_ += size;
  appended_ = end_;
  if (end != nullptr) *end = end_;
  return 0;
}

int TAppendedFile::SyncThrough(uint64_t end) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (durable_ >= end) return 0;
    if (broken_ != 0) return broken_;
    if (fd_ < 0) return EBADF;
    if (syncing_) {
      // The sync under way may hold these bytes too; if not, the next one.
      synced_.wait(lock);
      continue;
    }
    syncing_ = true;
    const uint64_t target = end_;
    const int fd = fd_;
    lock.unlock();
    const int error = syncCall_ ? syncCall_(fd) : ::fdatasync(fd) == 0 ? 0 : errno;
    lock.lock();
    syncing_ = false;
    // After a failed sync the system may have dropped what it could not
    // write: nothing not yet on disk can be vouched for again, and what a
    // reader would find of it is cut off (what survives of the cut is as
    // durable as the system makes it).
    if (error == 0) {
      durable_ = std::max(durable_, target);
    } else {
      broken_ = error;
      if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(durable_)) == 0) end_ = durable_;
    }
    synced_.notify_all();
  }
}

int TAppendedFile::SyncAll() {
  uint64_t end;
  {
    std::lock_guard lock(mutex_);
    // Not the file's end as a cut left it: what was appended and cut off is
    // past what is durable, and answers the failure.
    end = appended_;
  }
  return SyncThrough(end);
}

uint64_t TAppendedFile::End() {
  std::lock_guard lock(mutex_);
  return end_;
}

uint64_t TAppendedFile::Durable() {
  std::lock_guard lock(mutex_);
  return durable_;
}

}  // namespace kv::xml
