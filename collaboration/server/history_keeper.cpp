#include "collaboration/server/history_keeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "collaboration/messages/message_ids.h"
#include "platform/framework/log_stream.h"
#include "platform/process/test_seams.h"
#include "platform/ui/clock.h"
#include "platform/xml/file_replace.h"
#include "transport/connection/inter_connection.h"
#include "transport/message/text_functions.h"

namespace {

// A journal that could not be written is tried again at most this often.
constexpr uint64_t kRetryMs = 10000;
constexpr uint64_t kMinuteMs = 60000;

std::string Quoted(const YString& path) { return "\"" + TSIP::EscapeControls(path, true) + "\""; }

std::string CountOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The places a damaged journal was passed over that a log line names; the
// rest are counted.
constexpr size_t kNamedPlaces = 8;

std::string PassedOverWords(const std::vector<TPassedOver>& passed) {
  std::string words;
  uint64_t rest = 0;
  for (size_t i = 0; i < passed.size(); ++i) {
    if (i >= kNamedPlaces) {
      rest += passed[i].bytes;
      continue;
    }
    words += (i == 0 ? "" : ", ") + std::to_string(passed[i].bytes) + (passed[i].bytes == 1 ? " byte" : " bytes") +
             " at byte " + std::to_string(passed[i].at);
  }
  if (passed.size() > kNamedPlaces)
    words += " and " + std::to_string(rest) + " bytes in " + std::to_string(passed.size() - kNamedPlaces) +
             " more places";
  return words;
}

// Test seams, which nothing sets but tests:
// - KV_TEST_HOLD_TAKEN_CHAT names a FIFO: the first chat message taken, on
//   disk and not yet answered, waits there until a writer has opened the
//   FIFO and closed it again (a test stops the server, or removes the
//   message's sender, meanwhile);
// - KV_TEST_JOURNAL_SYNC_MS: each sync of the journal takes that many
//   milliseconds longer, as on a slow disk;
// - KV_TEST_HOLD_JOURNAL_SYNC names a FIFO: while it is there, each sync of
//   the journal, once begun (it holds what was appended before it, not what
//   comes while it waits), waits there until a writer has opened the FIFO
//   and closed it again, as a disk that takes its time;
// - KV_TEST_HOLD_CHAT_SYNC names a FIFO: while it is there, each sync of the
//   chat taken waits there before it begins (what is taken meanwhile is
//   appended before it, and is in it), until a writer has opened the FIFO
//   and closed it again;
// - KV_TEST_FAIL_JOURNAL_SYNC names a path: while a file is there, each sync
//   of the journal fails (EIO), as a failing disk's does (once it was held,
//   when it was), and no new journal can be written either;
// - KV_TEST_HOLD_HISTORY_FOLD names a FIFO: while it is there, the server's
//   stop, once its chat intake closed, the chat handed over is kept and the
//   acknowledgements are marked, waits there before it waits for the chat
//   still on its way to disk and folds the journal, until a writer has
//   opened the FIFO and closed it again (a test has a message whose sync ran
//   across the stop withdrawn meanwhile).
std::string SeamSetting(const char* name) { return kv::process::TestSeam(name); }
void HoldAt(const std::string& fifo) { kv::process::HoldAtTestFifo(fifo); }
// Whether a test seam's file is there (a FIFO, a flag).
bool SeamPresent(const std::string& path) { return kv::process::TestSeamPresent(path); }

bool IsLink(const YString& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

THistoryKeeper::THistoryKeeper(LogLine log, const THistoryBounds& bounds)
    : log_(std::move(log)),
      tally_(bounds),
      holdFifo_(SeamSetting("KV_TEST_HOLD_TAKEN_CHAT")),
      syncDelayMs_(std::strtoul(SeamSetting("KV_TEST_JOURNAL_SYNC_MS").c_str(), nullptr, 10)),
      holdSyncFifo_(SeamSetting("KV_TEST_HOLD_JOURNAL_SYNC")),
      holdChatSyncFifo_(SeamSetting("KV_TEST_HOLD_CHAT_SYNC")),
      failSyncPath_(SeamSetting("KV_TEST_FAIL_JOURNAL_SYNC")),
      holdFoldFifo_(SeamSetting("KV_TEST_HOLD_HISTORY_FOLD")) {
  if (syncDelayMs_ != 0 || !holdSyncFifo_.empty() || !failSyncPath_.empty())
    file_.SetSyncCall([this](int fd) { return SyncJournal(fd); });
}

int THistoryKeeper::SyncJournal(int fd) {
  if (syncDelayMs_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(syncDelayMs_));
  if (SeamPresent(holdSyncFifo_)) HoldAt(holdSyncFifo_);
  if (SeamPresent(failSyncPath_)) return EIO;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

THistoryKeeper::~THistoryKeeper() { Close(); }

bool THistoryKeeper::Hold(const YString& store_path) {
  const TSpeaker speaker(this);
  std::lock_guard lock(mutex_);
  std::string why;
  switch (lock_.Take(store_path, &why)) {
    case THistoryLock::Taken::kHeld:
      notHeld_.clear();
      return true;
    case THistoryLock::Taken::kHeldByAnother:
      notHeld_ = "another server holds the chat history";
      Say("The chat history " + Quoted(store_path) + " is held by another server (it holds " +
              Quoted(lock_.Path()) + "): this server neither reads nor writes it, and refuses chat messages (503) "
              "until it is started again once the other has stopped",
          kLogError);
      return false;
    case THistoryLock::Taken::kFailed:
      break;
  }
  notHeld_ = "the chat history cannot be locked for this server";
  Say("The chat history " + Quoted(store_path) + " cannot be locked for this server (" + Quoted(lock_.Path()) +
          ": " + why + "): it neither reads nor writes it, and refuses chat messages (503)",
      kLogError);
  return false;
}

void THistoryKeeper::Say(std::string line, int32_t kind) { said_.emplace_back(std::move(line), kind); }

THistoryKeeper::TSpeaker::~TSpeaker() {
  std::vector<std::pair<std::string, int32_t>> lines;
  {
    std::lock_guard lock(keeper_->mutex_);
    lines.swap(keeper_->said_);
  }
  for (auto& [line, kind] : lines) keeper_->log_(line, kind);
}

void THistoryKeeper::SayFailing(const std::string& reason) {
  recoveredAt_ = 0;
  if (failing_) return;
  failing_ = true;
  Say("The chat history's journal " + Quoted(journalPath_) + " cannot be written (" + reason +
           "): chat messages are refused (503) and kept nowhere until it can",
       kLogError);
}

void THistoryKeeper::SayWorking() {
  recoveredAt_ = 0;
  if (!failing_) return;
  failing_ = false;
  Say("The chat history's journal " + Quoted(journalPath_) + " is written again: chat messages are taken",
       kLogEvent);
}

void THistoryKeeper::CountLocked(const MessageFields& fields) {
  // The server's own messages count towards the whole alone.
  const bool own = fields.from == job_ && fields.direction == kMessageOutgoing;
  tally_.Count(own ? std::string() : fields.from, MessageDay(fields.time.Seconds()), fields.text.size());
  WarnNearBoundLocked();
}

void THistoryKeeper::UncountLocked(const MessageFields& fields) {
  const bool own = fields.from == job_ && fields.direction == kMessageOutgoing;
  tally_.Uncount(own ? std::string() : fields.from, MessageDay(fields.time.Seconds()), fields.text.size());
}

void THistoryKeeper::MarksCutLocked() {
  const uint64_t durable = file_.Durable();
  for (const uint64_t end : markEnds_)
    if (end > durable) ++unkept_.marks;
  markEnds_.clear();
}

void THistoryKeeper::Open(IPropertyObjectSet* history, uint32_t first_loaded, const YString& store_path,
                          const std::string& job) {
  const TSpeaker speaker(this);
  std::lock_guard lock(mutex_);
  Reset();
  journalPath_ = GetHistoryJournalPath(store_path);
  job_ = job;
  failing_ = false;
  store_ = FingerprintOfHistory(history, first_loaded);
  open_ = true;
  journalRead_ = ReadJournal(history, first_loaded, store_path);
  for (uint32_t i = 0, n = history->count(); i < n; ++i) {
    ComPtr<IPropertyObject> message;
    if (history->get_at(i, &message) != S_OK || !message) continue;
    // The store's messages by their place there; the rest get serials of
    // the new journal.
    const bool stored = i >= first_loaded && i - first_loaded < store_.count;
    SetMessageJournalKey(message.Get(), stored ? StoredMessageKey(i - first_loaded) : 0);
    const MessageFields fields = ReadMessage(message.Get());
    const bool own = fields.from == job_ && fields.direction == kMessageOutgoing;
    tally_.Count(own ? std::string() : fields.from, MessageDay(fields.time.Seconds()), fields.text.size());
  }
  // What the history holds at the start is said once, at its highest share.
  WarnNearBoundLocked();
  // A journal that could not be read is left as it is: what it holds is
  // read at a start that can read it, never written over.
  if (journalRead_) Rewrite(history);
}

bool THistoryKeeper::ReadJournal(IPropertyObjectSet* history, uint32_t first_loaded, const YString& store_path) {
  THistoryJournal journal;
  std::string why;
  const HRESULT read = ReadHistoryJournal(journalPath_, &journal, &why);
  if (read == kNotAHistoryJournal) {
    // Not a journal of ours: kept for whoever wants to look at it, out of
    // the way of the new one.
    std::string reason;
    const std::string aside = SetJournalAside(journalPath_, true, &reason);
    Say("The chat history's journal " + Quoted(journalPath_) + " is no journal" +
            (!aside.empty() ? "; it was moved to " + Quoted(aside)
                            : "; it could not be moved aside (" + reason + ")"),
        kLogError);
    if (aside.empty()) {
      SayFailing("the old one is in its place");
      return false;
    }
    return true;
  }
  if (FAILED(read)) {
    SayFailing(why.empty() ? "it could not be read" : why);
    return false;
  }
  if (read != S_OK) return true;  // none
  if (!journal.passedOver.empty()) {
    // Kept as it is beside the history before the new journal takes its
    // place: what was passed over may still be read by hand. Where no copy
    // can be made, the journal stays as it is, unread, as one that cannot
    // be read does.
    std::string reason;
    const std::string kept = SetJournalAside(journalPath_, false, &reason);
    SayDamage(journal, kept, reason);
    if (kept.empty()) return false;
  }
  const bool adds_to_store = journal.store && *journal.store == store_;
  const bool folded = !adds_to_store && journal.folded && *journal.folded == store_;
  if (adds_to_store) {
    for (uint64_t place : journal.sentStoredPlaces) {
      ComPtr<IPropertyObject> message;
      if (place < store_.count && history->get_at(first_loaded + static_cast<uint32_t>(place), &message) == S_OK &&
          message)
        MarkMessageSent(message.Get());
      sentStored_.push_back(place);
    }
    for (const auto& [place, why] : journal.setAsideStored) {
      ComPtr<IPropertyObject> message;
      if (place < store_.count && history->get_at(first_loaded + static_cast<uint32_t>(place), &message) == S_OK &&
          message)
        KeepSetAsideLocked(message.Get(), why);
    }
  } else if (!folded && journal.store && !journal.messages.empty()) {
    Say("The chat history's journal " + Quoted(journalPath_) + " was begun on another " + Quoted(store_path) +
            " than the one there now: its " + CountOf(journal.messages.size(), "message is", "messages are") +
            " added to the history",
        kLogError);
  }
  // A journal whose beginning was damaged adds what it holds to the store:
  // its messages were never in the store it began with.
  if (!folded)
    for (const TJournalMessage& message : journal.messages) {
      ComPtr<IPropertyObject> added;
      AddMessage(message.fields, &added);
      if (added && !message.setAside.empty()) KeepSetAsideLocked(added.Get(), message.setAside);
    }
  return true;
}

void THistoryKeeper::KeepSetAsideLocked(IPropertyObject* message, const std::string& why) {
  MarkMessageNotSent(message, why);
  setAside_.emplace_back(message, why);
}

void THistoryKeeper::SayDamage(const THistoryJournal& journal, const std::string& kept, const std::string& why) {
  const std::string damaged =
      "The chat history's journal " + Quoted(journalPath_) + " is damaged: " + PassedOverWords(journal.passedOver);
  if (kept.empty()) {
    Say(damaged + " would be passed over, but no copy of it can be kept beside it (" + why +
            "): it is left as it is and not read, and chat messages are refused (503); make room for a copy "
            "beside it, or move it elsewhere, and start the server again",
        kLogError);
    return;
  }
  Say(damaged + " passed over; the " + CountOf(journal.messages.size(), "message", "messages") +
          " of its whole records are read, and the damaged journal is kept as " + Quoted(kept),
      kLogError);
}

bool THistoryKeeper::Rewrite(IPropertyObjectSet* history) {
  file_.Close();
  usable_ = false;
  uint64_t serial = 0;
  uint32_t at = 0;
  size_t mark = 0, aside = 0;
  const uint32_t count = history->count();
  // Record by record from the history: a large one is not held twice.
  const auto next = [&](std::string* record) {
    for (; at < count; ++at) {
      ComPtr<IPropertyObject> message;
      if (history->get_at(at, &message) != S_OK || !message) continue;
      const uint64_t key = MessageJournalKey(message.Get());
      if (key != 0 && !IsJournalMessageKey(key)) continue;  // in the store
      ++serial;
      SetMessageJournalKey(message.Get(), JournalMessageKey(serial));
      *record = JournalMessageRecord(serial, ReadMessage(message.Get()));
      ++at;
      return true;
    }
    if (mark < sentStored_.size()) {
      *record = JournalSentRecord(StoredMessageKey(sentStored_[mark++]));
      return true;
    }
    // The messages set aside, under the keys just given.
    if (aside == setAside_.size()) return false;
    const auto& [message, why] = setAside_[aside++];
    *record = JournalSetAsideRecord(MessageJournalKey(message.Get()), why);
    return true;
  };
  std::string reason;
  if (SeamPresent(failSyncPath_)) {
    SayFailing(std::strerror(EIO));
    return false;
  }
  if (FAILED(WriteHistoryJournal(journalPath_, store_, next, &reason))) {
    SayFailing(reason);
    return false;
  }
  if (const int opened = file_.Open(journalPath_); opened != 0) {
    SayFailing(std::strerror(opened));
    return false;
  }
  nextSerial_ = serial + 1;
  usable_ = true;
  // The new journal holds the whole history, marks and all.
  unkept_ = {};
  markEnds_.clear();
  SayWorking();
  return true;
}

int THistoryKeeper::AppendLocked(const std::string& record, uint64_t* end) {
  return file_.Append(record.data(), record.size(), end);
}

int THistoryKeeper::Take(const std::string& sender, const std::string& addressee, const std::string& text,
                         uint64_t* key, std::string* why) {
  const TSpeaker speaker(this);
  MessageFields fields;
  fields.to = addressee;
  fields.from = sender;
  fields.text = text;
  fields.direction = addressee == job_ ? kMessageIncoming : kMessageTransit;
  fields.time = MessageTimeNow();
  uint64_t end = 0;
  uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      *why = notHeld_.empty() ? "the server is not running" : notHeld_;
      return TSIP::kChatRefusedCode;
    }
    const THistoryTally::Refusal refusal = tally_.Admit(sender, MessageDay(fields.time.Seconds()), text.size());
    if (refusal != THistoryTally::Refusal::kNone) {
      *why = tally_.Words(refusal, sender);
      // A flood refused goes on as long as its sender likes: a line a
      // minute for each.
      const uint64_t now = kvui::ClockNowMs();
      auto said = refusalSaid_.find(sender);
      if (said == refusalSaid_.end() || now - said->second >= kMinuteMs) {
        refusalSaid_[sender] = now;
        Say("Chat messages of '" + TSIP::LoggedName(sender) + "' are refused (503) and not kept: " + *why +
                 " (said once a minute)",
             kLogError);
      }
      return TSIP::kChatRefusedCode;
    }
    if (!usable_) {
      *why = "the chat history's journal cannot be written";
      return TSIP::kChatRefusedCode;
    }
    serial = nextSerial_++;
    if (const int appended = AppendLocked(JournalMessageRecord(serial, fields), &end); appended != 0) {
      SayFailing(std::strerror(appended));
      *why = "the chat history's journal cannot be written (" + std::string(std::strerror(appended)) + ")";
      return TSIP::kChatRefusedCode;
    }
    // Counted as it is taken: the next message of a burst is judged with
    // it, whether or not its sync came yet. Its sync is SyncTaken's.
    CountLocked(fields);
    *key = JournalMessageKey(serial);
    taken_[*key] = std::move(fields);
    takenEnds_[*key] = end;
    if (failing_ && recoveredAt_ == 0) recoveredAt_ = end;
  }
  return 0;
}

int THistoryKeeper::SyncTaken(std::string* why) {
  {
    const TSpeaker speaker(this);
    if (SeamPresent(holdChatSyncFifo_)) HoldAt(holdChatSyncFifo_);
    // Outside the lock: what the terminal's thread takes meanwhile is
    // appended, and goes to disk with the next sync.
    const int synced = file_.SyncAll();
    std::lock_guard lock(mutex_);
    if (!open_) {
      *why = notHeld_.empty() ? "the server is not running" : notHeld_;
      return TSIP::kChatRefusedCode;
    }
    if (synced != 0) {
      // The journal holds none of them past what an earlier sync held
      // (TAppendedFile cut it back, also what was appended while the sync
      // ran): each of those is answered the refusal and withdrawn.
      usable_ = false;
      SayFailing(std::strerror(synced));
      MarksCutLocked();
      *why = "the chat history's journal cannot be written (" + std::string(std::strerror(synced)) + ")";
      return TSIP::kChatRefusedCode;
    }
    // Written again once a record appended after the failure is on disk
    // (the sync may cover only records from before it).
    if (recoveredAt_ != 0 && recoveredAt_ <= file_.Durable()) SayWorking();
  }
  if (!holdFifo_.empty() && !heldTaken_.exchange(true)) HoldAt(holdFifo_);
  return 0;
}

bool THistoryKeeper::OnDisk(uint64_t key) {
  // By its own end: a message whose record a good sync held to its last
  // byte is on disk, whatever became of the syncs after it.
  uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = takenEnds_.find(key);
    if (it == takenEnds_.end()) return false;
    end = it->second;
  }
  return end <= file_.Durable();
}

bool THistoryKeeper::Withdraw(uint64_t key) {
  const TSpeaker speaker(this);
  uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    if (taken_.count(key) == 0) {
      takenEnds_.erase(key);
      return true;
    }
    int appended = EIO;
    if (usable_ && (appended = AppendLocked(JournalWithdrawnRecord(SerialOfJournalMessageKey(key)), &end)) != 0)
      SayFailing(std::strerror(appended));
    if (appended != 0) return LetGoUnlessOnDiskLocked(key);
  }
  // A withdrawal lost to a power cut would bring back a message nobody was
  // answered for: it is on disk before the message is let go.
  const int synced = file_.SyncThrough(end);
  std::lock_guard lock(mutex_);
  if (synced == 0) {
    ForgetTakenLocked(key);
    return true;
  }
  usable_ = false;
  SayFailing(std::strerror(synced));
  MarksCutLocked();
  // The failed sync cut the withdrawal off, and the record with it unless
  // an earlier sync held it.
  return LetGoUnlessOnDiskLocked(key);
}

bool THistoryKeeper::LetGoUnlessOnDiskLocked(uint64_t key) {
  // No withdrawal follows its record: a record a good sync held stays, and
  // the next start would read it.
  const auto end = takenEnds_.find(key);
  if (end != takenEnds_.end() && end->second <= file_.Durable()) return false;
  ForgetTakenLocked(key);
  return true;
}

void THistoryKeeper::ForgetTakenLocked(uint64_t key) {
  if (auto it = taken_.find(key); it != taken_.end()) {
    UncountLocked(it->second);
    taken_.erase(it);
  }
  takenEnds_.erase(key);
}

bool THistoryKeeper::Taken(uint64_t key, MessageFields* fields) {
  std::lock_guard lock(mutex_);
  auto it = taken_.find(key);
  if (it == taken_.end()) return false;
  *fields = std::move(it->second);
  fields->journal_key = key;
  taken_.erase(it);
  takenEnds_.erase(key);
  return true;
}

void THistoryKeeper::Inserted(IPropertyObject* message) {
  const TSpeaker speaker(this);
  if (message == nullptr || MessageJournalKey(message) != 0) return;
  const MessageFields fields = ReadMessage(message);
  uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    CountLocked(fields);
    // The server's own user wrote it: nothing is answered for it, and a
    // journal that cannot take it leaves it to the store's save.
    if (!usable_) {
      ++unkept_.messages;
      return;
    }
    const uint64_t serial = nextSerial_++;
    if (const int appended = AppendLocked(JournalMessageRecord(serial, fields), &end); appended != 0) {
      SayFailing(std::strerror(appended));
      ++unkept_.messages;
      return;
    }
    SetMessageJournalKey(message, JournalMessageKey(serial));
  }
  if (const int synced = file_.SyncThrough(end); synced != 0) {
    std::lock_guard lock(mutex_);
    usable_ = false;
    SayFailing(std::strerror(synced));
    MarksCutLocked();
    ++unkept_.messages;
  }
}

void THistoryKeeper::Delivered(IPropertyObject* message) {
  const TSpeaker speaker(this);
  const uint64_t key = MessageJournalKey(message);
  if (key == 0) return;
  std::lock_guard lock(mutex_);
  if (!open_) return;
  if (!usable_) {
    ++unkept_.marks;
    return;
  }
  uint64_t end = 0;
  // Its sync comes with the next message's, or the next tick's: a mark
  // lost to a power cut sends the message once more, no more.
  if (const int appended = AppendLocked(JournalSentRecord(key), &end); appended != 0) {
    SayFailing(std::strerror(appended));
    ++unkept_.marks;
    return;
  }
  marksUnsynced_ = true;
  markEnds_.push_back(end);
  if (!IsJournalMessageKey(key)) sentStored_.push_back(PlaceOfStoredMessageKey(key));
}

void THistoryKeeper::SetAside(IPropertyObject* message, const std::string& why) {
  const TSpeaker speaker(this);
  if (message == nullptr) return;
  std::lock_guard lock(mutex_);
  setAside_.emplace_back(message, why);
  const uint64_t key = MessageJournalKey(message);
  if (!open_ || key == 0) return;
  if (!usable_) {
    ++unkept_.marks;
    return;
  }
  uint64_t end = 0;
  // On disk with the next sync, as a delivery mark is.
  if (const int appended = AppendLocked(JournalSetAsideRecord(key, why), &end); appended != 0) {
    SayFailing(std::strerror(appended));
    ++unkept_.marks;
    return;
  }
  marksUnsynced_ = true;
  markEnds_.push_back(end);
}

std::string THistoryKeeper::SetAsideWhy(IPropertyObject* message) {
  std::lock_guard lock(mutex_);
  for (const auto& [aside, why] : setAside_)
    if (aside.Get() == message) return why;
  return {};
}

void THistoryKeeper::Tick(IPropertyObjectSet* history) {
  const TSpeaker speaker(this);
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    if (!usable_) {
      // A new journal holds every message not yet in the store; one taken
      // and not yet in the history would be left out of it.
      const uint64_t now = kvui::ClockNowMs();
      if (history == nullptr || !journalRead_ || !taken_.empty() || now < nextRetryMs_) return;
      nextRetryMs_ = now + kRetryMs;
      Rewrite(history);
      return;
    }
    // Chat is synced as it is answered: what waits here is the delivery
    // marks since the last sync.
    if (!marksUnsynced_) return;
    marksUnsynced_ = false;
  }
  // Outside the lock: chat taken meanwhile is appended, not held up. The
  // marks are on disk only when a sync held them: after a failed sync
  // (this one, or one of the chat's that cut them off meanwhile) the
  // file answers its failure.
  const int synced = file_.SyncAll();
  std::lock_guard lock(mutex_);
  if (synced == 0) {
    const uint64_t durable = file_.Durable();
    std::erase_if(markEnds_, [durable](uint64_t end) { return end <= durable; });
    return;
  }
  usable_ = false;
  SayFailing(std::strerror(synced));
  MarksCutLocked();
}

void THistoryKeeper::HoldBeforeFold() {
  if (SeamPresent(holdFoldFifo_)) HoldAt(holdFoldFifo_);
}

HRESULT THistoryKeeper::Fold(IPropertyObjectSet* history, const std::function<HRESULT()>& save) {
  const TSpeaker speaker(this);
  {
    std::lock_guard lock(mutex_);
    if (usable_) {
      // Said before the store is replaced: a load that finds this store and
      // the journal still there knows the journal is in it. A sync that
      // fails here cut the marks since the last one off: a save that fails
      // too says so.
      uint64_t end = 0;
      if (AppendLocked(JournalFoldRecord(FingerprintOfHistory(history)), &end) == 0) {
        if (const int synced = file_.SyncThrough(end); synced != 0) {
          usable_ = false;
          SayFailing(std::strerror(synced));
          MarksCutLocked();
        }
      }
    }
  }
  const HRESULT saved = save();
  if (FAILED(saved)) return saved;
  std::lock_guard lock(mutex_);
  file_.Close();
  // Only a journal this server read or wrote is its to let go: a FIFO or a
  // file it could not read stays as it was.
  if (open_ && journalRead_) LetJournalGo(history);
  open_ = usable_ = false;
  taken_.clear();
  takenEnds_.clear();
  return saved;
}

void THistoryKeeper::LetJournalGo(IPropertyObjectSet* history) {
  if (!setAside_.empty()) {
    // The store keeps nothing but "not sent": a new journal, begun with the
    // store just written, keeps which of its messages were set aside.
    std::set<IPropertyObject*> aside;
    for (const auto& [message, why] : setAside_) aside.insert(message.Get());
    std::vector<std::pair<uint64_t, std::string>> places;
    for (uint32_t i = 0, n = history->count(); i < n; ++i) {
      ComPtr<IPropertyObject> message;
      if (history->get_at(i, &message) != S_OK || !message || aside.count(message.Get()) == 0) continue;
      for (const auto& [kept, why] : setAside_)
        if (kept.Get() == message.Get()) places.emplace_back(i, why);
    }
    size_t next = 0;
    std::string reason;
    if (FAILED(WriteHistoryJournal(
            journalPath_, FingerprintOfHistory(history),
            [&](std::string* record) {
              if (next == places.size()) return false;
              *record = JournalSetAsideRecord(StoredMessageKey(places[next].first), places[next].second);
              ++next;
              return true;
            },
            &reason)))
      Say("The chat history's journal " + Quoted(journalPath_) + " could not keep the " +
              CountOf(places.size(), "message", "messages") + " set aside (" + reason +
              "): the next start sends " + (places.size() == 1 ? "it" : "them") + " again",
          kLogError);
    return;
  }
  if (IsLink(journalPath_)) {
    // The journal lives where the link leads: the link stays, and the file
    // there begins anew with the store just written, adding nothing to it.
    std::string reason;
    if (FAILED(WriteHistoryJournal(journalPath_, FingerprintOfHistory(history), {}, {}, &reason)))
      Say("The chat history's journal " + Quoted(journalPath_) + " could not be begun anew (" + reason +
              "); the next start passes over what the history holds already",
          kLogError);
    return;
  }
  if (::unlink(journalPath_.c_str()) != 0 && errno != ENOENT)
    Say("The chat history's journal " + Quoted(journalPath_) + " could not be removed (" + std::strerror(errno) +
            "); the next start passes over what the history holds already",
        kLogError);
  else
    kv::xml::SyncFolderOf(journalPath_);
}

void THistoryKeeper::Reset() {
  file_.Close();
  open_ = usable_ = journalRead_ = false;
  setAside_.clear();
  taken_.clear();
  takenEnds_.clear();
  tally_.Clear();
  sentStored_.clear();
  markEnds_.clear();
  warnedPercent_ = 0;
  unkept_ = {};
}

void THistoryKeeper::Close() {
  std::lock_guard lock(mutex_);
  Reset();
  lock_.Release();
}

THistoryKeeper::TUnkept THistoryKeeper::Unkept() {
  std::lock_guard lock(mutex_);
  return unkept_;
}

void THistoryKeeper::WarnNearBoundLocked() {
  const int passed = tally_.PassedPercent();
  if (passed <= warnedPercent_) return;
  warnedPercent_ = passed;
  Say(tally_.NearWords(passed), kLogWarning);
}

bool THistoryKeeper::Usable() {
  std::lock_guard lock(mutex_);
  return usable_;
}
