// What kvhost shows of the writing that waits for the disk, so that a slow
// disk is said rather than silent: the last steps of a job's save in its
// progress line ("writing", "waiting for the disk"), and a session line
// that has waited on the disk for more than two seconds says what it waits
// for, once. The writers say their steps through file_replace.h's watcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/xml/file_replace.h"

namespace kvhost {

class ProgressDisplay;

// Starts following the writers' disk work. main calls it once, before
// anything writes.
void WatchDiskWaits();

// Whoever shows a save's progress: while it follows, the disk work of the
// thread that called FollowDiskWork comes to OnDiskWork, on that thread.
class DiskWorkFollower {
 public:
  virtual void OnDiskWork(const kv::xml::TDiskWork& work) = 0;

 protected:
  ~DiskWorkFollower() = default;
  void FollowDiskWork();
  void UnfollowDiskWork();
};

// While a session runs, on its thread: a line of its script that has
// waited on the disk for more than two seconds (writing a file, its sync,
// its rename) says so once, where progress goes ("kvhost: session:
// office.fifo:3: user add erin ...: waiting for the disk to write
// \".../Remote_users.yff\""); nothing with --quiet.
class DiskWaitWatch {
 public:
  explicit DiskWaitWatch(ProgressDisplay& display);
  ~DiskWaitWatch();
  DiskWaitWatch(const DiskWaitWatch&) = delete;
  DiskWaitWatch& operator=(const DiskWaitWatch&) = delete;

  // The line `label` ("session: SCRIPT:LINE: TEXT", as shown) runs while
  // an instance lives.
  class Line {
   public:
    Line(DiskWaitWatch& watch, std::string label) : watch_(watch) { watch_.LineBegins(std::move(label)); }
    ~Line() { watch_.LineEnds(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

   private:
    DiskWaitWatch& watch_;
  };
  void LineBegins(std::string label);
  void LineEnds();

  // The disk work of the session's thread (WatchDiskWaits hands it on).
  void OnDiskWork(const kv::xml::TDiskWork& work);

 private:
  void Watch();

  ProgressDisplay& display_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool closing_ = false;
  bool running_ = false;  // a line runs
  bool said_ = false;     // it said its wait
  std::string line_;
  bool waiting_ = false;  // the disk work of a file is under way
  std::string file_;
  std::chrono::steady_clock::time_point since_;
  std::thread watcher_;
};

}  // namespace kvhost
