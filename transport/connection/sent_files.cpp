/*
 * Reads a file's identity with stat and compares it with the identity remembered under a guid, so
 * a resend is recognised by metadata, without reading contents.
 */
#include "transport/connection/sent_files.h"

#include <sys/stat.h>

namespace TSIP {

std::optional<TFileIdentity> IdentityOfFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link is judged by its target; a directory yields nullopt.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  TFileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}

std::string TSentFiles::GuidToResend(const std::string& user, const std::string& path,
                                     const TFileIdentity& identity,
                                     const std::function<bool(const std::string& guid)>& failed) const {
  for (const auto& [guid, sent] : sent_) {
    // The callback is asked last, so it runs only for matching entries; it must not change sent_
    // during this walk.
    if (sent.user == user && sent.path == path && sent.identity == identity && failed(guid)) return guid;
  }
  return {};
}

void TSentFiles::Remember(const std::string& guid, const std::string& user, const std::string& path,
                          const TFileIdentity& identity) {
  sent_[guid] = Sent{user, path, identity};
}

}  // namespace TSIP
