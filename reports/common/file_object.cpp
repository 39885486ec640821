#include "reports/common/file_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shell/file_errors.h"

CFileException::CFileException(YString file_name, int os_error, const char* what)
    : std::runtime_error(what), file_name_(std::move(file_name)), os_error_(os_error) {}

HRESULT CFileException::GetHResult() const {
  const DWORD code = kvshell::Win32ErrorFromErrno(os_error_);
  return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

namespace {

int OpenFlags(uint32_t flags) {
  int os = O_CLOEXEC | O_NOFOLLOW;
  if ((flags & CFile::modeReadWrite) != 0)
    os |= O_RDWR;
  else if ((flags & CFile::modeWrite) != 0)
    os |= O_WRONLY;
  else
    os |= O_RDONLY;
  if ((flags & CFile::modeCreate) != 0) {
    os |= O_CREAT;
    if ((flags & CFile::modeNoTruncate) == 0) os |= O_TRUNC;
  }
  return os;
}

}  // namespace

CFile::CFile(const YString& path, uint32_t flags) : path_(path) {
  fd_ = ::open(path.c_str(), OpenFlags(flags), 0666);
  if (fd_ < 0) throw CFileException(path, errno, "the file cannot be opened");
}

CFile::~CFile() {
  if (fd_ >= 0) ::close(fd_);
}

void CFile::Write(const void* data, size_t size) {
  if (fd_ < 0) throw CFileException(path_, EBADF, "the file is not open");
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CFileException(path_, errno, "the file cannot be written");
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

size_t CFile::Read(void* data, size_t size) {
  if (fd_ < 0) throw CFileException(path_, EBADF, "the file is not open");
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw CFileException(path_, errno, "the file cannot be read");
  }
}

void CFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw CFileException(path_, errno, "the file cannot be closed");
}
