#include "transport/connection/chat_intake.h"

#include <utility>

namespace TSIP {

void TChatIntake::Open(ISIPTerminal* terminal) {
  std::lock_guard lock(mutex_);
  terminal_ = terminal;
  open_ = true;
  stopping_ = false;
}

void TChatIntake::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

void TChatIntake::Settle() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return entering_ == 0 && waiting_.empty() && !busy_; });
}

void TChatIntake::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    stopping_ = true;
    thread.swap(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mutex_);
  terminal_.Reset();
}

bool TChatIntake::Admit(const std::string& sender, TSIPMessageRecord& record) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    record.refusal = kChatNotTaken;
    return false;
  }
  // What one user's chat holds while the disk or the window is busy is
  // bounded; its place is held until the window took it.
  size_t& places = places_[sender];
  if (places >= kMaxChatWaitingPerUser) {
    record.refusal = kChatRefusedCode;
    record.why = "too many wait for the server to take them";
    return false;
  }
  ++places;
  ++entering_;
  return true;
}

void TChatIntake::EnteredLocked() {
  if (--entering_ == 0) settled_.notify_all();
}

void TChatIntake::LeaveLocked(const std::string& sender) {
  auto it = places_.find(sender);
  if (it != places_.end() && --it->second == 0) places_.erase(it);
}

void TChatIntake::Leave(const std::string& sender) {
  std::lock_guard lock(mutex_);
  LeaveLocked(sender);
  EnteredLocked();
}

void TChatIntake::Handled(const std::string& sender) {
  std::lock_guard lock(mutex_);
  LeaveLocked(sender);
}

bool TChatIntake::HandOn(std::unique_ptr<TSyncEvent> event) {
  const std::string sender = event->sender;
  // Posted under the lock: once the intake closed, every message answered
  // 200 is waiting for the window.
  std::lock_guard lock(mutex_);
  EnteredLocked();
  if (open_ && calls_.post(std::move(event))) return true;
  LeaveLocked(sender);
  return false;
}

bool TChatIntake::AwaitSync(std::unique_ptr<TSyncEvent>&& event, int ticket) {
  {
    std::lock_guard lock(mutex_);
    EnteredLocked();
    // Closed after it was admitted, it was appended all the same: its sync
    // tells whether its record is on disk, and so whether it can be let go.
    if (stopping_) {
      LeaveLocked(event->sender);
      return false;
    }
    waiting_.push_back({std::move(event), ticket});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
  return true;
}

void TChatIntake::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    // Every message of the batch was appended before the sync begins: the
    // one sync covers them all, and those kept meanwhile wait for the next.
    std::vector<Waiting> batch;
    batch.swap(waiting_);
    busy_ = true;
    lock.unlock();
    std::string why;
    const int synced = calls_.sync(&why);
    // Each by its own bytes: a message is on disk when a good sync held
    // it, whether or not this one failed; one whose bytes a failed sync cut
    // off (this one, or one before it while it waited) is not.
    std::vector<bool> on_disk(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) on_disk[i] = calls_.onDisk(batch[i].event->kept);
    lock.lock();
    // Handed to the window and answered 200 under the lock, as HandOn does;
    // the terminal's loop sends the answers.
    struct LetGo {
      Waiting message;
      uint64_t kept;
      std::string sender;
      int answer;
    };
    std::vector<LetGo> let_go;
    for (size_t i = 0; i < batch.size(); ++i) {
      Waiting& message = batch[i];
      const std::string sender = message.event->sender;
      const uint64_t kept = message.event->kept;
      // After the close nothing is answered; a message on no disk is
      // refused (with the failed sync's code), one the window could not
      // take is not answered.
      const int answer = open_ && !on_disk[i] ? (synced != 0 ? synced : kChatRefusedCode) : kChatNotTaken;
      if (open_ && on_disk[i]) {
        if (calls_.post(std::move(message.event))) {
          if (terminal_) terminal_->AnswerChat(message.ticket, 200, {});
          continue;
        }
      }
      let_go.push_back({std::move(message), kept, sender, answer});
    }
    // A good sync that did not hold a message's bytes refuses it too.
    if (synced == 0) why = "the server's disk does not hold it";
    const ComPtr<ISIPTerminal> terminal = terminal_;
    lock.unlock();
    for (LetGo& message : let_go) {
      // One whose record stays on disk though it was let go (no withdrawal
      // could follow it there) would come back at the next start: it is
      // kept, and answered as every message kept. The stop settles the
      // intake before it saves what the window holds.
      const bool gone = calls_.drop(message.kept);
      if (!gone && message.message.event && calls_.post(std::move(message.message.event))) {
        if (terminal) terminal->AnswerChat(message.message.ticket, 200, {});
        continue;
      }
      lock.lock();
      LeaveLocked(message.sender);
      lock.unlock();
      if (terminal) terminal->AnswerChat(message.message.ticket, message.answer, why);
    }
    lock.lock();
    busy_ = false;
    settled_.notify_all();
  }
}

}  // namespace TSIP
