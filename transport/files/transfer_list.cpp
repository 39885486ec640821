#include "transport/files/transfer_list.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/files/file_transfer.h"
#include "transport/files/transfer_guid.h"

namespace TSIP {

namespace {

struct Entry {
  TSIPFileTransfer* transfer;
  const void* owner;
  std::chrono::steady_clock::time_point listedAt;
};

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
  List().push_back({transfer, owner, std::chrono::steady_clock::now()});
}

void UnlistTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard<std::mutex> lock(ListLock());
  std::erase_if(List(), [&](const Entry& entry) { return entry.transfer == transfer; });
}

TSIPFileTransfer* FindListedTransfer(const std::string& guid, const void* owner) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (const Entry& entry : List()) {
    if (entry.owner == owner && SameTransferGuid(entry.transfer->GetGuid(), guid) && entry.transfer->TryAddRef())
      return entry.transfer;
  }
  return nullptr;
}

bool AwaitsConnectionSince(const std::string& user, const void* owner, std::chrono::steady_clock::time_point time) {
  std::lock_guard<std::mutex> lock(ListLock());
  return std::any_of(List().begin(), List().end(), [&](const Entry& entry) {
    return entry.owner == owner && entry.listedAt <= time && entry.transfer->AwaitsBindOf(user);
  });
}

size_t AwaitedConnectionsFrom(const std::string& user, const void* owner, uint32_t address,
                              std::chrono::steady_clock::time_point time) {
  if (address == 0) return 0;
  std::lock_guard<std::mutex> lock(ListLock());
  return static_cast<size_t>(std::count_if(List().begin(), List().end(), [&](const Entry& entry) {
    return entry.owner == owner && entry.listedAt <= time && entry.transfer->RemoteAddress() == address &&
           entry.transfer->AwaitsBindOf(user);
  }));
}

}  // namespace TSIP
