#include "transport/files/transfer_list.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/files/file_transfer.h"
#include "transport/files/transfer_guid.h"

namespace TSIP {

namespace {

using Entry = std::pair<TSIPFileTransfer*, const void*>;

// A transfer's worker may still be ending while the process exits (a send
// whose peer never connected waits out its time): the list and its lock are
// never destroyed, so the worker's last unlisting never meets a freed list.
std::mutex& ListLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Entry>& List() {
  static auto* list = new std::vector<Entry>;
  return *list;
}

}  // namespace

void ListTransfer(TSIPFileTransfer* transfer, const void* owner) {
  std::lock_guard<std::mutex> lock(ListLock());
  List().emplace_back(transfer, owner);
}

void UnlistTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard<std::mutex> lock(ListLock());
  std::erase_if(List(), [&](const Entry& entry) { return entry.first == transfer; });
}

TSIPFileTransfer* FindListedTransfer(const std::string& guid, const void* owner) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (const auto& [transfer, listedBy] : List()) {
    if (listedBy == owner && SameTransferGuid(transfer->GetGuid(), guid) && transfer->TryAddRef())
      return transfer;
  }
  return nullptr;
}

}  // namespace TSIP
