#include "transport/files/received_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "transport/files/file_tmp_folder.h"
#include "transport/files/transfer_guid.h"

namespace TSIP {

namespace {

struct Part {
  std::string owner;  // the user who offered it first
  std::string name;   // the guid as that offer spelled it: the file's name
  uint64_t holder = 0;
  bool receiving = false;
  bool whole = false;
};

// A transfer's worker may still be ending while the process exits: the
// table and its lock are never destroyed.
std::mutex& PartsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// By folder and guid in upper case: a guid differing only in letter case
// names the same transfer.
std::map<std::string, Part>& Parts() {
  static auto* parts = new std::map<std::string, Part>;
  return *parts;
}
uint64_t g_lastClaim = 0;  // under the lock

std::string KeyOf(const std::string& folder, const std::string& guid) {
  std::string key = folder + "/";
  for (const char c : guid) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

bool Refuse(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

// Only a plain file of ours with one name: anything else under a guid was
// put there by someone else.
bool IsOwnPlainFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

}  // namespace

bool OpenReceiveFile(const PartOffer& offer, ReceiveFile* file, std::string* why) {
  if (!IsTransferGuid(offer.guid)) return Refuse(why, "its guid is malformed");
  UniqueFd folder;
  std::string folderPath;
  if (!OpenFileTmpFolder(&folder, &folderPath, why)) return false;

  std::lock_guard lock(PartsLock());
  const std::string key = KeyOf(folderPath, offer.guid);
  auto known = Parts().find(key);
  if (known != Parts().end()) {
    // Checked before the file is even looked at: the offer learns nothing
    // of another user's file, not even its length.
    if (known->second.owner != offer.user) return Refuse(why, "its guid is another user's");
    if (known->second.receiving) return Refuse(why, "a transfer of that guid is still under way");
  }
  const std::string name = known != Parts().end() ? known->second.name : offer.guid;
  const bool wasWhole = known != Parts().end() && known->second.whole;

  // Looked at read-only first: a file that holds the whole offer is never
  // opened for writing again.
  UniqueFd fd(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  int64_t length = 0;
  if (fd.Valid()) {
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !IsOwnPlainFile(info))
      return Refuse(why, "FileTmp holds something else than a file of ours under that guid");
    if (known == Parts().end() && !offer.adoptUnknownPart)
      return Refuse(why, "FileTmp holds a file of that guid that no transfer of this run made");
    length = static_cast<int64_t>(info.st_size);
    if (wasWhole && length != offer.size) return Refuse(why, "the file of that guid arrived whole with another size");
    if (length != offer.size) {
      UniqueFd part(::openat(folder.Get(), name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
      struct stat reopened {};
      if (!part.Valid() || ::fstat(part.Get(), &reopened) != 0 || reopened.st_dev != info.st_dev ||
          reopened.st_ino != info.st_ino)
        return Refuse(why, "its part in FileTmp cannot be opened for writing");
      // More than the whole offer: not a beginning of this file.
      if (length > offer.size) {
        if (::ftruncate(part.Get(), 0) != 0) return Refuse(why, "its part in FileTmp cannot be emptied");
        length = 0;
      }
      // A part kept from before files were private is made so as it grows.
      if ((info.st_mode & 077) != 0) ::fchmod(part.Get(), info.st_mode & 0700);
      fd = std::move(part);
    }
  } else if (errno == ENOENT) {
    fd.Reset(::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                      0600));
    if (!fd.Valid()) return Refuse(why, std::string("its file cannot be made in FileTmp: ") + std::strerror(errno));
  } else {
    return Refuse(why, std::string("its file in FileTmp cannot be opened: ") + std::strerror(errno));
  }

  Part& part = Parts()[key];
  part.whole = wasWhole && length == offer.size;
  part.owner = offer.user;
  part.name = name;
  part.holder = ++g_lastClaim;
  part.receiving = true;
  file->fd = std::move(fd);
  file->length = length;
  file->path = folderPath + "/" + name;
  file->claim = PartClaim{key, part.holder};
  file->wasWhole = part.whole;
  return true;
}

void ReceiveEnded(const PartClaim& claim, bool whole) {
  if (claim.id == 0) return;
  std::lock_guard lock(PartsLock());
  auto known = Parts().find(claim.key);
  if (known == Parts().end() || known->second.holder != claim.id) return;
  known->second.receiving = false;
  known->second.whole = known->second.whole || whole;
}

bool DropPart(const PartClaim& claim) {
  if (claim.id == 0) return false;
  std::lock_guard lock(PartsLock());
  auto known = Parts().find(claim.key);
  if (known == Parts().end() || known->second.holder != claim.id || known->second.whole) return false;
  // The key begins with the folder, opened as it was: never through a link
  // put in its place since.
  const std::string folder = claim.key.substr(0, claim.key.rfind('/'));
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const bool removed = fd.Valid() && ::unlinkat(fd.Get(), known->second.name.c_str(), 0) == 0;
  Parts().erase(known);
  return removed;
}

}  // namespace TSIP
