#include "transport/files/user_transfers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "transport/files/file_transfer.h"

namespace TSIP {

namespace {

struct UserTransfer {
  TSIPFileTransfer* transfer;
  const void* filePort;
  std::string user;
};

// A transfer's worker may still be ending while the process exits: the
// list and its lock are never destroyed.
std::mutex& UserTransfersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<UserTransfer>& UserTransfers() {
  static auto* list = new std::vector<UserTransfer>;
  return *list;
}

}  // namespace

void KeepUserTransfer(TSIPFileTransfer* transfer, const void* filePort, const std::string& user) {
  std::lock_guard lock(UserTransfersLock());
  UserTransfers().push_back({transfer, filePort, user});
}

void ForgetUserTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard lock(UserTransfersLock());
  std::erase_if(UserTransfers(), [&](const UserTransfer& entry) { return entry.transfer == transfer; });
}

size_t EndTransfersOf(const std::string& user, const void* filePort) {
  std::vector<TSIPFileTransfer*> held;
  {
    std::lock_guard lock(UserTransfersLock());
    for (const UserTransfer& entry : UserTransfers()) {
      // One whose last reference is going leaves the list in its
      // destructor, its worker already told to stop.
      if (entry.filePort == filePort && entry.user == user && entry.transfer->TryAddRef())
        held.push_back(entry.transfer);
    }
  }
  size_t stopped = 0;
  for (TSIPFileTransfer* transfer : held) {
    stopped += transfer->StopForItsUser() ? 1 : 0;
    transfer->Release();
  }
  return stopped;
}

}  // namespace TSIP
