#include "transport/connection/chat_intake.h"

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
    std::vector<bool> on_disk(batch.size(), synced == 0);
    if (synced != 0)
      for (size_t i = 0; i < batch.size(); ++i) on_disk[i] = calls_.onDisk(batch[i].event->kept);
    lock.lock();
    // Handed to the window and answered 200 under the lock, as HandOn does;
    // the terminal's loop sends the answers.
    std::vector<Waiting> let_go;
    for (size_t i = 0; i < batch.size(); ++i) {
      Waiting& message = batch[i];
      const std::string sender = message.event->sender;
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
      let_go.push_back(std::move(message));
    }
    // A refusal is the failed sync's; after the close nothing is answered.
    const int answer = open_ && synced != 0 ? synced : kChatNotTaken;
    const ComPtr<ISIPTerminal> terminal = terminal_;
    lock.unlock();
    for (const Waiting& message : let_go) {
      calls_.drop(message.event->kept);
      if (terminal) terminal->AnswerChat(message.ticket, answer, why);
    }
    lock.lock();
  }
}

}  // namespace TSIP
