#include "transport/files/transfer_list.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "transport/files/file_transfer.h"
#include "transport/files/transfer_guid.h"

namespace TSIP {

namespace {

std::mutex g_listLock;
std::vector<TSIPFileTransfer*>& List() {
  static std::vector<TSIPFileTransfer*> list;
  return list;
}

}  // namespace

void ListTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard<std::mutex> lock(g_listLock);
  List().push_back(transfer);
}

void UnlistTransfer(TSIPFileTransfer* transfer) {
  std::lock_guard<std::mutex> lock(g_listLock);
  auto& list = List();
  list.erase(std::remove(list.begin(), list.end(), transfer), list.end());
}

TSIPFileTransfer* FindListedTransfer(const std::string& guid) {
  std::lock_guard<std::mutex> lock(g_listLock);
  for (TSIPFileTransfer* transfer : List()) {
    if (SameTransferGuid(transfer->GetGuid(), guid) && transfer->TryAddRef()) return transfer;
  }
  return nullptr;
}

}  // namespace TSIP
