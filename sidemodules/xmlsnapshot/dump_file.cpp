#include "sidemodules/xmlsnapshot/dump_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace xmldump {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return "";
  return path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

TDumpFile::~TDumpFile() { Discard(); }

void TDumpFile::Fail(int error, std::string_view what) {
  if (!error_.empty()) return;
  errno_ = error;
  error_ = std::string(what) + ": " + std::strerror(error);
}

bool TDumpFile::Create(const std::string& target) {
  Discard();
  target_ = target;
  errno_ = 0;
  error_.clear();
  if (NameOf(target).empty()) {
    Fail(EINVAL, target + ": not a file name");
    return false;
  }
  // Said at once, before anything is written; link() says it again should
  // the name be taken meanwhile.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    Fail(EEXIST, target);
    return false;
  }
  std::string pattern = FolderOf(target) + "." + NameOf(target) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    Fail(errno, target);
    return false;
  }
  temp_ = name.data();
  // A new file gets the permissions any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return true;
}

void TDumpFile::Write(std::string_view text) {
  if (fd_ < 0 || Failed()) return;
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO, target_);
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool TDumpFile::Publish() {
  if (fd_ < 0) {
    if (!Failed()) Fail(EBADF, target_);
    return false;
  }
  if (!Failed() && ::fsync(fd_) != 0) Fail(errno, target_);
  if (::close(fd_) != 0) Fail(errno, target_);
  fd_ = -1;
  if (!Failed() && ::link(temp_.c_str(), target_.c_str()) != 0) Fail(errno, target_);
  ::unlink(temp_.c_str());
  temp_.clear();
  return !Failed();
}

void TDumpFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace xmldump
