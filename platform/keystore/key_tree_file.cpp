#include "platform/keystore/key_tree_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/xml/file_replace.h"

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

// The file a key file's name leads to, links followed: it is read and
// replaced there, and its lock lies beside it, so that writers reaching one
// file by different names exclude each other.
std::string KeyFileOf(const std::string& path) {
  return kv::xml::FindReplacedFile(path).path;
}

bool ReadTree(const std::string& path, KeyTree* out, std::string* error, bool* malformed = nullptr) {
  // What is no regular file is never opened: a FIFO would hold the reader.
  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
  if (found.kind == kv::xml::ReplacedKind::kNoRegularFile) return SetError(error, path + ": " + found.reason);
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

// Written beside the file and renamed over it, as every file is replaced
// (platform/xml/file_replace.h): a file written again keeps the mode its
// owner gave it.
bool WriteTree(const std::string& path, const KeyTree& tree, std::string* error) {
  const std::string text = tree.Serialize();
  kv::xml::TFileReplacement file;
  if (SUCCEEDED(file.Open(path)) && file.Write(text.data(), text.size()) && SUCCEEDED(file.Commit())) return true;
  return SetError(error, path + ": " + file.Reason());
}

}  // namespace

bool LoadKeyTreeFile(const std::string& path, KeyTree* out, std::string* error, bool* malformed) {
  if (malformed) *malformed = false;
  FileLock lock(KeyFileOf(path), LOCK_SH);
  // Without a lock file (none written yet, or a read-only folder) the
  // rename-on-save still keeps what we read whole.
  return ReadTree(path, out, error, malformed);
}

bool SaveKeyTreeFile(const std::string& path, const KeyTree& tree, std::string* error) {
  const std::string file = KeyFileOf(path);
  FileLock lock(file, LOCK_EX);
  if (!lock.ok()) return SetError(error, file + ".lock: " + std::strerror(errno));
  return WriteTree(path, tree, error);
}

bool UpdateKeyTreeFile(const std::string& path, const std::function<bool(KeyTree&)>& change,
                       KeyTree* after, std::string* error) {
  const std::string file = KeyFileOf(path);
  FileLock lock(file, LOCK_EX);
  if (!lock.ok()) return SetError(error, file + ".lock: " + std::strerror(errno));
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
