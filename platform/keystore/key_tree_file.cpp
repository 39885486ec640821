#include "platform/keystore/key_tree_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace kv {

namespace {

class FileLock {
 public:
  // A reader (LOCK_SH) takes the lock only where a writer made its file:
  // a read that fails (a folder, a file that is no key file) then leaves
  // nothing beside the file it could not use.
  FileLock(const std::string& path, int mode) {
    const int create = mode == LOCK_SH ? 0 : O_CREAT;
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | create | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      while (::flock(fd_, mode) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool ReadTree(const std::string& path, KeyTree* out, std::string* error, bool* malformed = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      *out = KeyTree();
      return true;
    }
    return SetError(error, path + ": " + std::strerror(errno));
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string parse_error;
  if (!KeyTree::Parse(buf.str(), out, &parse_error)) {
    if (malformed) *malformed = true;
    return SetError(error, path + ": " + parse_error);
  }
  return true;
}

// A new file beside the target, made with O_EXCL under a name of its own;
// the mode 0666 lets the umask decide, as for any new file.
int CreateBeside(const std::string& path, std::string* tmp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tmp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".new";
    const int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteTree(const std::string& path, const KeyTree& tree, std::string* error) {
  std::string tmp;
  int fd = CreateBeside(path, &tmp);
  if (fd < 0) return SetError(error, path + ": " + std::strerror(errno));
  // A file written again keeps the mode its owner gave it.
  struct stat existing {};
  const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string text = tree.Serialize();
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  int saved = errno;
  ok = ok && (!keep_mode || ::fchmod(fd, existing.st_mode & 07777) == 0) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    saved = errno ? errno : saved;
    ::unlink(tmp.c_str());
    return SetError(error, path + ": " + std::strerror(saved));
  }
  return true;
}

}  // namespace

bool LoadKeyTreeFile(const std::string& path, KeyTree* out, std::string* error, bool* malformed) {
  if (malformed) *malformed = false;
  FileLock lock(path, LOCK_SH);
  // Without a lock file (none written yet, or a read-only folder) the
  // rename-on-save still keeps what we read whole.
  return ReadTree(path, out, error, malformed);
}

bool SaveKeyTreeFile(const std::string& path, const KeyTree& tree, std::string* error) {
  FileLock lock(path, LOCK_EX);
  if (!lock.ok()) return SetError(error, path + ".lock: " + std::strerror(errno));
  return WriteTree(path, tree, error);
}

bool UpdateKeyTreeFile(const std::string& path, const std::function<bool(KeyTree&)>& change,
                       KeyTree* after, std::string* error) {
  FileLock lock(path, LOCK_EX);
  if (!lock.ok()) return SetError(error, path + ".lock: " + std::strerror(errno));
  KeyTree tree;
  if (!ReadTree(path, &tree, error)) return false;
  KeyTree before = tree;
  if (!change(tree)) {
    // The change gave up: nothing is written and the caller sees the file as it is.
    if (after) *after = std::move(before);
    return true;
  }
  if (!WriteTree(path, tree, error)) return false;
  if (after) *after = std::move(tree);
  return true;
}

}  // namespace kv
