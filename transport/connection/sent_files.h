#pragma once
// Which file each transfer sent by a connection carried, to whom, and what
// the file was when it left (device, inode, size, modification time). A
// send of the same, unchanged file to the same user after its transfer
// failed takes that transfer's guid again: the receiver finds the part it
// holds in FileTmp under the guid and accepts at its length, so the file
// resumes instead of starting over. A changed file, a transfer still
// running, done or cancelled gets a new guid, so a part is never completed
// with bytes of another file.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace TSIP {

struct TFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // moves with every write, even one keeping the time
  bool operator==(const TFileIdentity&) const = default;
};

// What the path names now; nullopt when it cannot be read.
std::optional<TFileIdentity> IdentityOfFile(const std::string& path);

// Not locked: its owner guards it.
class TSentFiles {
 public:
  // The guid of an earlier transfer of this file to this user that
  // `failed` says has failed; empty when there is none.
  std::string GuidToResend(const std::string& user, const std::string& path, const TFileIdentity& identity,
                           const std::function<bool(const std::string& guid)>& failed) const;
  void Remember(const std::string& guid, const std::string& user, const std::string& path,
                const TFileIdentity& identity);
  void Forget(const std::string& guid) { sent_.erase(guid); }

 private:
  struct Sent {
    std::string user;
    std::string path;
    TFileIdentity identity;
  };
  std::map<std::string, Sent> sent_;  // by the guid's registry form
};

}  // namespace TSIP
