/*
 * Keeps a terminal's transactions and dialogs in hash maps so that a lookup need not walk them
 * all. A transaction is owned by the map of serial numbers; the other maps hold plain pointers to
 * it, so they must be unlinked before it is destroyed. The deadline queue holds serials, not
 * pointers, and its outdated entries are skipped when they come up. The index of dialogs by tag
 * owns nothing.
 */
#include "transport/terminal/terminal_tables.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

std::string Lower(std::string text) {
  // `tolower` is undefined for negative values other than EOF, which a plain char above 127 may
  // be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string KeyOf(const std::string& callId, const std::string& branch) {
  // The separator keeps the two parts apart: "ab" with "c" and "a" with "bc" give different keys.
  return Lower(callId) + '\n' + Lower(branch);
}

std::string BranchOf(const TSIPMessage& m) {
  return m.via.Empty() ? std::string() : m.via[0].parameters.Get("branch").str();
}

template <class Key>
void Unlink(std::unordered_map<Key, std::vector<TSIPTransaction*>>& index, const Key& key,
            TSIPTransaction* transaction) {
  auto it = index.find(key);
  if (it == index.end()) return;
  // Erasing keeps the order of the rest, so the front stays the oldest. An emptied list goes too,
  // which lets Match take `front()` unchecked.
  std::erase(it->second, transaction);
  if (it->second.empty()) index.erase(it);
}

}  // namespace

TTransactionTable::TTransactionTable() = default;
TTransactionTable::~TTransactionTable() = default;

TSIPTransaction* TTransactionTable::Add(std::unique_ptr<TSIPTransaction> transaction) {
  TSIPTransaction* t = transaction.get();
  byKey_[KeyOf(t->callId, t->branch)].push_back(t);
  byCallId_[Lower(t->callId)].push_back(t);
  byDialog_[t->dialog.Get()].push_back(t);
  // The serial must be new: the lists above already point to this transaction.
  bySerial_.emplace(t->serial, std::move(transaction));
  return t;
}

// Call-ID, branch and dialog must still be what they were at Add, or a list keeps a dangling
// pointer.
void TTransactionTable::Remove(TSIPTransaction* transaction) {
  Unlink(byKey_, KeyOf(transaction->callId, transaction->branch), transaction);
  Unlink(byCallId_, Lower(transaction->callId), transaction);
  Unlink(byDialog_, static_cast<const TSIPDialog*>(transaction->dialog.Get()), transaction);
  // Its entries in the deadline queue go stale: no serial comes back.
  bySerial_.erase(transaction->serial);
}

void TTransactionTable::RemoveOfDialog(const TSIPDialog* dialog, const char* method, const TSIPTransaction* keep) {
  auto it = byDialog_.find(dialog);
  if (it == byDialog_.end()) return;
  // Collected first, because Remove changes the very list being walked and may erase it.
  std::vector<TSIPTransaction*> gone;
  for (TSIPTransaction* t : it->second) {
    if (t != keep && (method == nullptr || strcasecmp(t->method.c_str(), method) == 0)) gone.push_back(t);
  }
  for (TSIPTransaction* t : gone) Remove(t);
}

TSIPTransaction* TTransactionTable::Find(int serial) const {
  auto it = bySerial_.find(serial);
  return it == bySerial_.end() ? nullptr : it->second.get();
}

void TTransactionTable::Clear() {
  byKey_.clear();
  byCallId_.clear();
  byDialog_.clear();
  deadlines_ = {};
  bySerial_.clear();
}

TSIPTransaction* TTransactionTable::Match(const TSIPMessage& message) const {
  auto it = byKey_.find(KeyOf(message.callId.ToString().str(), BranchOf(message)));
  return it == byKey_.end() ? nullptr : it->second.front();
}

TSIPTransaction* TTransactionTable::FindLive(const char* method, const std::string& callId) const {
  auto it = byCallId_.find(Lower(callId));
  if (it == byCallId_.end()) return nullptr;
  for (TSIPTransaction* t : it->second) {
    if (!t->Terminated() && strcasecmp(t->method.c_str(), method) == 0) return t;
  }
  return nullptr;
}

void TTransactionTable::Schedule(TSIPTransaction* transaction, uint64_t due) {
  // One queued at 500 ignores a call for 800, while a call for 300 adds a second entry. Taken at
  // 300, `queuedDue` becomes 0, and the entry for 500 is later skipped.
  if (transaction->queuedDue != 0 && transaction->queuedDue <= due) return;
  transaction->queuedDue = due;
  deadlines_.emplace(due, transaction->serial);
}

// The pointers stay owned by the table: removing one of these transactions leaves its pointer here
// dangling.
std::vector<TSIPTransaction*> TTransactionTable::TakeDue(uint64_t now) {
  std::vector<TSIPTransaction*> due;
  while (!deadlines_.empty() && deadlines_.top().first <= now) {
    const auto [time, serial] = deadlines_.top();
    deadlines_.pop();
    auto it = bySerial_.find(serial);
    // Gone, or scheduled again for an earlier time already taken.
    if (it == bySerial_.end() || it->second->queuedDue != time) continue;
    it->second->queuedDue = 0;
    due.push_back(it->second.get());
  }
  return due;
}

void TTransactionTable::ForEach(const std::function<void(const TSIPTransaction&)>& visit) const {
  for (const auto& [serial, t] : bySerial_) visit(*t);
}

void TDialogTagIndex::Add(TSIPDialog* dialog) {
  // Counting starts at 1, since 0 marks a dialog that is not indexed.
  dialog->indexOrder = ++nextOrder_;
  local_[dialog->localTag].push_back(dialog);
  if (!dialog->remoteTag.empty()) remote_[dialog->remoteTag].push_back(dialog);
}

void TDialogTagIndex::Remove(TSIPDialog* dialog) {
  if (dialog->indexOrder == 0) return;
  Drop(local_, dialog->localTag, dialog);
  Drop(remote_, dialog->remoteTag, dialog);
  dialog->indexOrder = 0;
}

// Call it after `remoteTag` has its new value, with the old one in `before`, under which the
// dialog is still listed.
void TDialogTagIndex::RemoteTagChanged(TSIPDialog* dialog, const std::string& before) {
  if (dialog->indexOrder == 0 || before == dialog->remoteTag) return;
  Drop(remote_, before, dialog);
  if (!dialog->remoteTag.empty()) remote_[dialog->remoteTag].push_back(dialog);
}

void TDialogTagIndex::Clear() {
  for (auto* tags : {&local_, &remote_}) {
    for (auto& [tag, dialogs] : *tags) {
      // With the mark cleared, a later Remove of the dialog does nothing.
      for (TSIPDialog* d : dialogs) d->indexOrder = 0;
    }
    tags->clear();
  }
}

TSIPDialog* TDialogTagIndex::ByLocalTag(const std::string& tag) const { return Oldest(local_, tag); }
TSIPDialog* TDialogTagIndex::ByRemoteTag(const std::string& tag) const { return Oldest(remote_, tag); }

TSIPDialog* TDialogTagIndex::Oldest(const Tags& tags, const std::string& tag) {
  auto it = tags.find(tag);
  if (it == tags.end()) return nullptr;
  // The front need not be the oldest here: if dialog 1 gets its remote tag after dialog 2, the
  // list is 2, 1. It is never empty, as Drop erases emptied lists.
  return *std::min_element(it->second.begin(), it->second.end(),
                           [](const TSIPDialog* a, const TSIPDialog* b) { return a->indexOrder < b->indexOrder; });
}

void TDialogTagIndex::Drop(Tags& tags, const std::string& tag, TSIPDialog* dialog) {
  auto it = tags.find(tag);
  if (it == tags.end()) return;
  std::erase(it->second, dialog);
  if (it->second.empty()) tags.erase(it);
}

}  // namespace TSIP
