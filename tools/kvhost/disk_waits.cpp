#include "tools/kvhost/disk_waits.h"

#include <atomic>

#include "tools/kvhost/progress.h"
#include "tools/kvhost/shown_text.h"

namespace kvhost {

namespace {

// A wait for the disk shorter than this passes without a word: a loaded
// machine takes that long over a sync now and then.
constexpr auto kSaidAfter = std::chrono::seconds(2);

thread_local DiskWorkFollower* t_follower = nullptr;

// The session's watch, and the thread it watches: another thread's disk
// work (a server's chat journal, a worker's export) is no line's wait. Only
// that thread sets and clears the watch, so it alone reads it.
std::atomic<std::thread::id> g_watched_thread{};
DiskWaitWatch* g_watch = nullptr;

void OnDiskWork(const kv::xml::TDiskWork& work) {
  if (t_follower != nullptr) t_follower->OnDiskWork(work);
  if (g_watched_thread.load() == std::this_thread::get_id() && g_watch != nullptr) g_watch->OnDiskWork(work);
}

}  // namespace

void WatchDiskWaits() { kv::xml::WatchDiskWork(&OnDiskWork); }

void DiskWorkFollower::FollowDiskWork() { t_follower = this; }

void DiskWorkFollower::UnfollowDiskWork() {
  if (t_follower == this) t_follower = nullptr;
}

DiskWaitWatch::DiskWaitWatch(ProgressDisplay& display) : display_(display) {
  g_watch = this;
  g_watched_thread.store(std::this_thread::get_id());
  watcher_ = std::thread([this] { Watch(); });
}

DiskWaitWatch::~DiskWaitWatch() {
  g_watched_thread.store(std::thread::id());
  g_watch = nullptr;
  {
    std::lock_guard hold(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void DiskWaitWatch::LineBegins(std::string label) {
  {
    std::lock_guard hold(mutex_);
    running_ = true;
    said_ = false;
    line_ = std::move(label);
    // The line's thread begins it: no disk work of that thread is under way.
    waiting_ = false;
  }
  wake_.notify_all();
}

void DiskWaitWatch::LineEnds() {
  std::lock_guard hold(mutex_);
  running_ = false;
}

void DiskWaitWatch::OnDiskWork(const kv::xml::TDiskWork& work) {
  {
    std::lock_guard hold(mutex_);
    if (work.step == kv::xml::DiskStep::kDone) {
      waiting_ = false;
      return;
    }
    // The writing of one file goes on (a byte count moved on): its wait
    // counts from its start.
    if (waiting_ && file_ == work.file) return;
    waiting_ = true;
    file_ = work.file;
    since_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

void DiskWaitWatch::Watch() {
  std::unique_lock hold(mutex_);
  while (!closing_) {
    if (!running_ || !waiting_ || said_) {
      wake_.wait(hold);
      continue;
    }
    const auto due = since_ + kSaidAfter;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(hold, due);
      continue;
    }
    said_ = true;
    const std::string line = "kvhost: " + line_ + ": waiting for the disk to write \"" + Shown(file_) + "\"";
    hold.unlock();
    display_.Say(line);
    hold.lock();
  }
}

}  // namespace kvhost
