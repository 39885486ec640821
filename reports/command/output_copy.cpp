#include "reports/command/output_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/win32_errors.h"
#include "platform/shell/file_errors.h"

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

HRESULT Fail(int error, const std::string& what, std::string* text) {
  if (text) *text = what + ": " + std::strerror(error);
  return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HRESULT CopyReportFile(const std::string& source, const std::string& target, std::string* error) {
  if (source.empty() || target.empty()) return E_INVALIDARG;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (error) *error = target + ": the file exists already";
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(errno, source, error);

  std::string temp = target + ".XXXXXX";
  Fd out(::mkstemp(temp.data()));
  if (out.get() < 0) return Fail(errno, target, error);
  char buffer[1 << 16];
  bool ok = true;
  int saved = 0;
  while (ok) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      saved = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buffer, static_cast<size_t>(n))) {
      ok = false;
      saved = errno;
    }
  }
  // Readable as a file the user saved would be (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (ok && (::fchmod(out.get(), 0666 & ~mask) != 0 || ::fsync(out.get()) != 0)) {
    ok = false;
    saved = errno;
  }
  if (::close(out.release()) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // link() refuses an existing name, so a file that appeared meanwhile is
  // never replaced.
  if (ok && ::link(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  ::unlink(temp.c_str());
  if (!ok) {
    if (saved == EEXIST) {
      if (error) *error = target + ": the file exists already";
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    }
    return Fail(saved != 0 ? saved : EIO, target, error);
  }
  return S_OK;
}
