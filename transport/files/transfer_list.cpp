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

std::mutex g_listLock;
std::vector<Entry>& List() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

void ListTransfer(TSIPFileTransfer* transfer, const void* owner) {
  std::lock_guard<std::mutex> lock(g_listLock);
  List().emplace_back(transfer, owner);
}

void UnlistTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard<std::mutex> lock(g_listLock);
  std::erase_if(List(), [&](const Entry& entry) { return entry.first == transfer; });
}

TSIPFileTransfer* FindListedTransfer(const std::string& guid, const void* owner) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (const auto& [transfer, listedBy] : List()) {
    if (listedBy == owner && SameTransferGuid(transfer->GetGuid(), guid) && transfer->TryAddRef())
      return transfer;
  }
  return nullptr;
}

}  // namespace TSIP
