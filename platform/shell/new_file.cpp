/*
 * Writes a file's contents under a random dotted name in the target's folder, then gives the
 * finished file the target's name without replacing anything there. The order of calls is Create,
 * then Write or WriteFrom as often as needed, then Publish; writing and publishing answer EBADF
 * while no temporary file is open. Discard removes an unpublished file, and also runs at the start
 * of Create and on destruction. Publishing tries a rename, a hard link and a plain copy in turn,
 * the first two through a process-wide table of calls that can be swapped.
 */
#include "platform/shell/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/com/temp_names.h"
#include "platform/shell/new_file_calls.h"

namespace kvshell {
namespace {

// The kernel tests for an existing name and renames in one step, so no other process can take the
// name between a check and the move.
int RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Link(const char* from, const char* to) { return ::link(from, to); }

const NewFileCalls kSystemCalls{&RenameNoReplace, &Link};
// Only the pointer is swapped, so a replacement table must outlive its use.
std::atomic<const NewFileCalls*> g_calls{&kSystemCalls};

const NewFileCalls& Calls() { return *g_calls.load(std::memory_order_acquire); }

// Errors by which a file system says it has no such call, rather than that
// this call failed.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }
// EPERM means no hard links here, but from a rename it is a real refusal and so is absent from
// Unsupported.
bool NoLinks(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Keeps the slash: "/a/b.txt" gives "/a/", and a bare "b.txt" gives "", which leaves the temporary
// name relative as well.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Six random letters and digits, as mkstemp uses.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[6];
  // Without six random bytes, the process id and a counter are mixed instead; a clash only costs
  // Create another attempt.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint32_t> counter{0};
    const uint32_t mixed = static_cast<uint32_t>(::getpid()) * 2654435761u + counter++;
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(mixed >> (i * 5));
  }
  std::string suffix;
  for (uint8_t b : bytes) suffix.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return suffix;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would otherwise repeat forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Everything left to read from `in` into `out`.
int CopyAll(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : 0;
    if (const int error = WriteAll(out, buffer, static_cast<size_t>(n)); error != 0) return error;
  }
}

// The whole of `from` into the new file `to`, made exclusively with the
// permissions `from` has (the umask applies again, and takes nothing more).
int CopyIntoNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat source {};
  const mode_t mode = ::fstat(in, &source) == 0 ? (source.st_mode & 0777) : 0600;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = CopyAll(in, out);
  // The copy must be on disk before the caller removes the original.
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  if (error != 0) ::unlink(to.c_str());  // ours: made exclusively above
  return error;
}

}  // namespace

int PublishWithoutReplacing(const std::string& from, const std::string& to) {
  if (Calls().rename_no_replace(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  // Only a call the file system lacks leads to the next way; EEXIST or EXDEV, for example, ends
  // here.
  if (!Unsupported(error)) return error;
  if (Calls().link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  error = errno;
  if (!NoLinks(error)) return error;
  error = CopyIntoNewFile(from, to);
  if (error == 0) ::unlink(from.c_str());
  return error;
}

void SetNewFileCallsForTesting(const NewFileCalls* calls) {
  g_calls.store(calls != nullptr ? calls : &kSystemCalls, std::memory_order_release);
}

const NewFileCalls& SystemNewFileCalls() { return kSystemCalls; }

TNewFile::~TNewFile() { Discard(); }

int TNewFile::Create(const std::string& target) {
  Discard();
  target_ = target;
  if (NameOf(target).empty()) return EINVAL;
  // Said at once, before anything is written; publishing says it again
  // should the name be taken meanwhile.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return EEXIST;
  // ".", the name, "." and the six letters take no more than a file name may.
  const std::string prefix = FolderOf(target) + "." + kv::NameForTemporary(NameOf(target), 8) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomSuffix();
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      temp_ = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int TNewFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, static_cast<const char*>(data), size);
}

int TNewFile::WriteFrom(int in) {
  if (fd_ < 0) return EBADF;
  return CopyAll(in, fd_);
}

int TNewFile::Publish() {
  if (fd_ < 0) return EBADF;
  // Synced before the rename, so the target's name does not appear for data still only in memory.
  int error = ::fsync(fd_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && error == 0) error = errno;
  // Cleared even when close failed, since closing the number again could hit a file opened
  // meanwhile.
  fd_ = -1;
  if (error == 0) error = PublishWithoutReplacing(temp_, target_);
  if (error != 0) ::unlink(temp_.c_str());
  temp_.clear();
  return error;
}

void TNewFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Publish clears temp_, so nothing published is removed here.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace kvshell
