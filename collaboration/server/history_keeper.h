#pragma once
// What the remote server keeps of its chat between the saves of its history
// store: every message it answers 200 is in the history journal
// (history_journal.h) and on disk before the answer goes, every delivery
// mark follows it there, and what one sender or the whole history may hold
// is bounded (history_bounds.h). A start reads the journal with the store; a
// stop folds it into the store. The history is one server's
// (history_lock.h): it holds its lock from before the start reads the
// history until the stop has folded it.
//
// Take runs on the terminal's thread as a chat message comes, SyncTaken and
// Withdraw on the chat intake's thread (transport/connection/chat_intake.h);
// everything else on the user-interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collaboration/messages/history_journal.h"
#include "collaboration/messages/history_lock.h"
#include "collaboration/server/history_bounds.h"
#include "platform/xml/file_append.h"

class THistoryKeeper {
 public:
  // Writes a line of the server's log (its text, its kind), on any thread;
  // never while the keeper's lock is held (a log that waits for its reader
  // would hold the chat up).
  using LogLine = std::function<void(const std::string&, int32_t)>;
  THistoryKeeper(LogLine log, const THistoryBounds& bounds = kHistoryBounds);
  ~THistoryKeeper();

  // Before the store at `store_path` is read: takes the history's lock.
  // False when another server holds it (or it cannot be taken): the log
  // says so, this server neither reads nor writes the history, and chat is
  // refused until a start that holds it.
  bool Hold(const YString& store_path);

  // After the store at `store_path` was loaded into `history` (its messages
  // from `first_loaded` on; `store_read` is the load's answer): the journal's
  // messages and marks are added as the store and the journal say (see
  // history_journal.h), and a new journal begins with what the history holds
  // now. A journal that cannot be written is said in the log, and chat is
  // refused until it can be.
  void Open(IPropertyObjectSet* history, uint32_t first_loaded, const YString& store_path, const std::string& job);

  // A chat message the server takes: its fields (its time now, its
  // direction by the job's name) are appended to the journal when this
  // answers 0 with its key, and on disk once a SyncTaken after it answered
  // 0; otherwise the code to answer it with (kChatRefusedCode) and why.
  // It never waits for the disk.
  int Take(const std::string& sender, const std::string& addressee, const std::string& text, uint64_t* key,
           std::string* why);
  // Every message taken so far onto the disk, with one sync: 0, or the
  // code to answer each of them with (kChatRefusedCode) and why; then the
  // journal takes nothing more until it is written anew, and holds none of
  // them (each is withdrawn).
  int SyncTaken(std::string* why);
  // Whether the message taken under `key` is on disk: a sync covered its
  // record (one that came before a failed sync may have).
  bool OnDisk(uint64_t key);
  // A message taken that is not to be answered after all: true once it is
  // on no disk, its withdrawal on disk after its record (or its record cut
  // off by a failed sync, or never synced). False when its record is on
  // disk and no withdrawal can follow it there (the journal cannot be
  // written, or the withdrawal's sync failed): a start would read it from
  // the journal, so it stays taken, as one answered 200 is (Taken).
  bool Withdraw(uint64_t key);
  // The fields of a message taken, for the history (it leaves the keeper's
  // hands); false for a key it does not know.
  bool Taken(uint64_t key, MessageFields* fields);

  // A message entered the history: one the journal does not hold yet (the
  // server's own user wrote it) goes into it now.
  void Inserted(IPropertyObject* message);
  // Its addressee acknowledged it: the journal marks it.
  void Delivered(IPropertyObject* message);
  // A relay set aside (it ended its addressee's dialogs, unanswered): the
  // journal marks it with why, and no start sends it again; the mark
  // outlives the fold of the journal into the store, whose format keeps
  // nothing but "not sent".
  void SetAside(IPropertyObject* message, const std::string& why);
  // Why the message was set aside; empty for one that was not.
  std::string SetAsideWhy(IPropertyObject* message);
  // Once a second: the delivery marks written since go to disk (chat goes
  // with its own syncs); a journal that could not be written is tried again.
  void Tick(IPropertyObjectSet* history);

  // A stop's test seam (history_keeper.cpp), before it settles the chat on
  // its way to disk and folds.
  void HoldBeforeFold();
  // The store is about to be written whole from `history` by `save`: the
  // journal says so first, and once the store is in place it goes. When
  // the save fails the journal stays as it is, for the next start.
  HRESULT Fold(IPropertyObjectSet* history, const std::function<HRESULT()>& save);
  // Lets the journal and the lock go (the store holds everything, or the
  // server stops).
  void Close();

  const YString& JournalPath() const { return journalPath_; }
  // Whether the journal takes chat.
  bool Usable();

  // What of the history is on no disk: messages that entered it while the
  // journal could not take them, and delivery marks of messages on disk
  // that could not follow them there (a restart sends those again).
  struct TUnkept {
    size_t messages = 0;
    size_t marks = 0;
  };
  TUnkept Unkept();

 private:
  // A new journal from what `history` holds: the store's messages marked as
  // they are now, every other message with a serial of its own.
  // Lines are said once the lock is let go, as a call ends.
  struct TSpeaker {
    explicit TSpeaker(THistoryKeeper* keeper) : keeper_(keeper) {}
    ~TSpeaker();
    THistoryKeeper* keeper_;
  };
  void Say(std::string line, int32_t kind);
  void Reset();
  // The journal found at the start, read into `history`; false when it
  // could not be read, or was damaged and no copy of it could be kept, and
  // is left as it is.
  bool ReadJournal(IPropertyObjectSet* history, uint32_t first_loaded, const YString& store_path);
  void SayDamage(const THistoryJournal& journal, const std::string& kept, const std::string& why);
  void LetJournalGo(IPropertyObjectSet* history);
  bool Rewrite(IPropertyObjectSet* history);
  int AppendLocked(const std::string& record, uint64_t* end);
  void SayFailing(const std::string& reason);
  void SayWorking();
  void CountLocked(const MessageFields& fields);
  // A message taken and then not kept (its sync failed) takes up no bound.
  void UncountLocked(const MessageFields& fields);
  // A message withdrawn whose withdrawal is on no disk: let go (true) when
  // its record is on no disk either, else it stays taken (false).
  bool LetGoUnlessOnDiskLocked(uint64_t key);
  // A message taken is let go: it no longer counts toward a bound.
  void ForgetTakenLocked(uint64_t key);
  // A sync failed: the delivery marks it cut off are on no disk (their
  // messages go again after a restart), and the log says so at the stop.
  void MarksCutLocked();
  // Says once which share of either bound of the whole history it passed.
  void WarnNearBoundLocked();
  // A message the journal found set aside: the views say why.
  void KeepSetAsideLocked(IPropertyObject* message, const std::string& why);

  // The syncs of the journal as its test seams make them (history_keeper.cpp).
  int SyncJournal(int fd);

  LogLine log_;
  std::mutex mutex_;
  kv::xml::TAppendedFile file_;
  YString journalPath_;
  std::string job_;
  THistoryFingerprint store_;  // the store the journal began with
  std::vector<uint64_t> sentStored_;  // the store's messages marked delivered since it was written
  uint64_t nextSerial_ = 1;
  THistoryLock lock_;
  std::string notHeld_;        // why chat is refused while another server holds the history
  bool open_ = false;
  bool usable_ = false;
  bool journalRead_ = false;   // the journal found at the start was read (or there was none): ours to replace
  bool failing_ = false;       // the last write failed, and the log said so
  bool marksUnsynced_ = false; // delivery marks appended since the last Tick
  std::vector<uint64_t> markEnds_;  // where each mark not yet known on disk ends
  uint64_t recoveredAt_ = 0;   // where the first record taken after a failed write ends
  uint64_t nextRetryMs_ = 0;
  THistoryTally tally_;
  int warnedPercent_ = 0;      // the share of a bound the log last warned of
  TUnkept unkept_;
  std::vector<std::pair<ComPtr<IPropertyObject>, std::string>> setAside_;  // the history's messages set aside, and why
  std::map<uint64_t, MessageFields> taken_;          // answered, not yet in the history
  std::map<uint64_t, uint64_t> takenEnds_;           // where the journal's record of each of them ends
  std::map<std::string, uint64_t> refusalSaid_;      // sender -> when his refusal was last logged
  std::vector<std::pair<std::string, int32_t>> said_; // lines to log once the lock is let go
  // Test seams (history_keeper.cpp), read when the keeper is made.
  std::string holdFifo_;
  unsigned long syncDelayMs_ = 0;
  std::string holdSyncFifo_;
  std::string holdChatSyncFifo_;
  std::string failSyncPath_;
  std::string holdFoldFifo_;
  std::atomic<bool> heldTaken_{false};               // the hold came once
};
