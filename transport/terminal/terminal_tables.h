#pragma once
// The terminal's transactions and dialogs, found without walking them: a
// datagram finds its transaction by key (Call-ID and top Via branch) and
// its dialog by tag; the loop visits only the transactions whose time has
// come. Completed transactions stay three seconds for retransmitted
// requests, so a busy server keeps thousands: none of them costs a datagram
// or a loop pass anything until its deadline.
//
// Both tables answer as a walk in creation order would: of several
// matches, the oldest.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace TSIP {

class TSIPTransaction;
class TSIPDialog;
class TSIPMessage;

class TTransactionTable {
 public:
  TTransactionTable();
  ~TTransactionTable();
  TTransactionTable(const TTransactionTable&) = delete;
  TTransactionTable& operator=(const TTransactionTable&) = delete;

  TSIPTransaction* Add(std::unique_ptr<TSIPTransaction> transaction);
  void Remove(TSIPTransaction* transaction);
  // Removes the dialog's transactions, except `keep`, whose request has that
  // method (any method when null).
  void RemoveOfDialog(const TSIPDialog* dialog, const char* method = nullptr, const TSIPTransaction* keep = nullptr);
  void Clear();
  size_t Size() const { return bySerial_.size(); }
  // The transaction of that serial number, or null when it is gone.
  TSIPTransaction* Find(int serial) const;

  // The oldest transaction the message belongs to (Call-ID and branch,
  // letter case ignored).
  TSIPTransaction* Match(const TSIPMessage& message) const;
  // The oldest transaction of that method and Call-ID not yet terminated.
  TSIPTransaction* FindLive(const char* method, const std::string& callId) const;

  // The transaction wants the loop's attention at `due` (or earlier, if it
  // asked for that before).
  void Schedule(TSIPTransaction* transaction, uint64_t due);
  // The transactions whose time came by `now`, earliest first, each once;
  // they are no longer scheduled.
  std::vector<TSIPTransaction*> TakeDue(uint64_t now);

  // Every transaction in creation order.
  void ForEach(const std::function<void(const TSIPTransaction&)>& visit) const;

 private:
  using Due = std::pair<uint64_t, int>;  // time, serial number
  std::map<int, std::unique_ptr<TSIPTransaction>> bySerial_;  // serials grow: creation order
  std::unordered_map<std::string, std::vector<TSIPTransaction*>> byKey_;
  std::unordered_map<std::string, std::vector<TSIPTransaction*>> byCallId_;
  std::unordered_map<const TSIPDialog*, std::vector<TSIPTransaction*>> byDialog_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> deadlines_;
};

class TDialogTagIndex {
 public:
  void Add(TSIPDialog* dialog);
  void Remove(TSIPDialog* dialog);
  void RemoteTagChanged(TSIPDialog* dialog, const std::string& before);
  void Clear();

  // Of the dialogs with that tag, the oldest; null when none.
  TSIPDialog* ByLocalTag(const std::string& tag) const;
  TSIPDialog* ByRemoteTag(const std::string& tag) const;

 private:
  using Tags = std::unordered_map<std::string, std::vector<TSIPDialog*>>;
  static TSIPDialog* Oldest(const Tags& tags, const std::string& tag);
  static void Drop(Tags& tags, const std::string& tag, TSIPDialog* dialog);

  uint64_t nextOrder_ = 0;
  Tags local_;
  Tags remote_;
};

}  // namespace TSIP
