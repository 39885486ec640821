// The library's process-wide state behind one lock. Window procedures,
// timer callbacks and predicates are always called with the lock released,
// so they may call back into the library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/clock.h"
#include "platform/ui/ui_types.h"

namespace kvui::detail {

using Procedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct ThreadQueue;

// A SendMessage waiting for another thread's answer.
struct SentRequest {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
  bool done = false;
  bool failed = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
  HWND hwnd = nullptr;  // null: a thread timer
  UINT_PTR id = 0;
  uint64_t elapse_ms = 0;
  uint64_t due_ms = 0;
  TIMERPROC proc = nullptr;
  uint64_t order = 0;  // creation order breaks ties between equal due times
};

struct ThreadQueue {
  DWORD thread_id = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentRequest>> sent;
  bool quit_pending = false;
  int32_t quit_code = 0;
  std::vector<Timer> timers;
  std::condition_variable wake;
};

struct Window {
  std::string class_name;
  std::string title;
  DWORD style = 0;
  CRect rect;
  HWND parent = nullptr;
  int32_t ctrl_id = 0;
  std::shared_ptr<ThreadQueue> owner;
  Procedure proc;
  IWindowHandler* handler = nullptr;  // the object behind `proc`, if any
  bool visible = false;
  bool iconic = false;
  // The icons WM_SETICON gave it (the caller's handles: the window never
  // frees them), small and big.
  LPARAM small_icon = 0;
  LPARAM big_icon = 0;
  bool destroying = false;
};

struct State {
  std::mutex mu;
  std::map<uintptr_t, Window> windows;  // keyed by handle value: creation order
  uintptr_t next_window = 0x10;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::map<std::string, UINT> registered_messages;
  std::map<std::string, WNDPROC> classes;
  std::shared_ptr<IClock> clock;
  std::condition_variable clock_waiters;  // WaitForClock: the clock moved, or WakeClockWaiters
  UINT_PTR next_thread_timer = 1;
  uint64_t next_timer_order = 0;
};

using Lock = std::unique_lock<std::mutex>;

State& GetState();

// The calling thread's queue, made on first use; torn down when the thread
// ends: its windows vanish without WM_DESTROY (the objects their procedures
// use may already be gone) and sends waiting on it fail.
std::shared_ptr<ThreadQueue> CurrentQueue(Lock& lock);
std::shared_ptr<ThreadQueue> CurrentQueueIfAny(Lock& lock);

Window* FindWindowRecord(State& state, HWND hwnd);
inline uintptr_t HandleValue(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }
inline HWND HandleFromValue(uintptr_t value) { return reinterpret_cast<HWND>(value); }

uint64_t NowLocked(State& state);
void WakeAll(State& state);

// Handles one message sent from another thread to the calling thread, if
// any; releases the lock meanwhile. Answers whether one was handled.
bool HandleOneSent(Lock& lock, ThreadQueue& queue);

// What GetMessage, PeekMessage and Pump look for after the sent messages.
enum class Take { Remove, Keep };
// Fills `msg` with the next posted message, WM_QUIT or due timer (timers only
// when due at or before `timers_due_by`). With `stop_at_quit`, a pending
// WM_QUIT (posted or requested) is reported as nothing.
bool NextMessage(State& state, ThreadQueue& queue, MSG* msg, Take take, uint64_t timers_due_by,
                 bool stop_at_quit);

// The earliest due time of the queue's timers, or UINT64_MAX.
uint64_t NextTimerDue(const ThreadQueue& queue);

// Waits for something to happen to the queue, at most until the clock (real
// clocks) reaches `until_ms` and at most `real_cap` of real time. Under a
// virtual clock that advances when idle, moves the clock on to the queue's
// earliest timer instead (answers at once).
void WaitForWork(Lock& lock, ThreadQueue& queue, uint64_t until_ms,
                 std::chrono::steady_clock::duration real_cap);

void SetLastErrorCode(DWORD code);

}  // namespace kvui::detail
