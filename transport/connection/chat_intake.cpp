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
  return true;
}

void TChatIntake::LeaveLocked(const std::string& sender) {
  auto it = places_.find(sender);
  if (it != places_.end() && --it->second == 0) places_.erase(it);
}

void TChatIntake::Leave(const std::string& sender) {
  std::lock_guard lock(mutex_);
  LeaveLocked(sender);
}

void TChatIntake::Handled(const std::string& sender) { Leave(sender); }

bool TChatIntake::HandOn(std::unique_ptr<TSyncEvent> event) {
  const std::string sender = event->sender;
  // Posted under the lock: once the intake closed, every message answered
  // 200 is waiting for the window.
  std::lock_guard lock(mutex_);
  if (open_ && calls_.post(std::move(event))) return true;
  LeaveLocked(sender);
  return false;
}

bool TChatIntake::AwaitSync(std::unique_ptr<TSyncEvent> event, int ticket) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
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
    std::vector<std::pair<Waiting, int>> let_go;
    for (size_t i = 0; i < batch.size(); ++i) {
      Waiting& message = batch[i];
      const std::string sender = message.event->sender;
      // After the close nothing is answered; a message on no disk is
      // refused (with the failed sync's code), one the window could not
      // take is not answered.
      const int answer = open_ && !on_disk[i] ? (synced != 0 ? synced : kChatRefusedCode) : kChatNotTaken;
      if (open_ && on_disk[i]) {
        const uint64_t kept = message.event->kept;
        if (calls_.post(std::move(message.event))) {
          if (terminal_) terminal_->AnswerChat(message.ticket, 200, {});
          continue;
        }
        message.event = std::make_unique<TSyncEvent>();
        message.event->kept = kept;
      }
      LeaveLocked(sender);
      let_go.emplace_back(std::move(message), answer);
    }
    // A good sync that did not hold a message's bytes refuses it too.
    if (synced == 0) why = "the server's disk does not hold it";
    const ComPtr<ISIPTerminal> terminal = terminal_;
    lock.unlock();
    for (const auto& [message, answer] : let_go) {
      calls_.drop(message.event->kept);
      if (terminal) terminal->AnswerChat(message.ticket, answer, why);
    }
    lock.lock();
  }
}

}  // namespace TSIP
