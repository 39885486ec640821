// How far a worker thread has come in the work the platform does for it:
// how much of a file the platform's XML parser has read, how many elements
// that file held, and how many objects the thread has made since. A
// session's worker puts a meter on its thread while it works (the import
// sessions' base does, platform/framework/commands/file_filters.h); the
// parser and the object factory report to the meter of the thread they run
// on, and on a thread without one a report costs a thread-local read. The
// host's thread reads the share done while the worker goes on.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv {

class WorkMeter {
 public:
  // Reading and parsing a file is about a third of an import that then
  // makes the objects of the elements it read (measured on an exchange file
  // of 100,000 coded points: 1.1 s of 3.1 s); making the objects is the rest.
  static constexpr int32_t kReadingPercent = 33;
  // The work's owner says when it is over.
  static constexpr int32_t kMostPercent = 99;

  WorkMeter() = default;
  WorkMeter(const WorkMeter&) = delete;
  WorkMeter& operator=(const WorkMeter&) = delete;

  // Makes `meter` the calling thread's meter while it lives.
  class OnThisThread {
   public:
    explicit OnThisThread(WorkMeter& meter);
    ~OnThisThread();
    OnThisThread(const OnThisThread&) = delete;
    OnThisThread& operator=(const OnThisThread&) = delete;

   private:
    WorkMeter* previous_;
  };

  // Counts from nothing again (a worker that runs anew).
  void Restart();
  // 0 to kMostPercent, never less than an earlier answer since Restart;
  // 0 while nothing was read. Any thread.
  int32_t Percent() const;

  // From the worker: `done` of `total` bytes of a file read, `elements`
  // elements met so far; when the whole file is read, what the thread makes
  // from here on counts against those elements.
  void NoteRead(uint64_t done, uint64_t total, uint64_t elements);
  void NoteObjectMade() { made_.store(made_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> elements_{0};
  std::atomic<uint64_t> made_{0};  // written by the worker alone
  mutable std::atomic<int32_t> shown_{0};
};

// The calling thread's meter, or null.
WorkMeter* ThreadWorkMeter();

}  // namespace kv
