/*
 * Passes messages between threads through one queue per thread, held in a shared State under
 * state.mu. Posting appends to a queue and returns at once; sending to another thread's window
 * leaves a request there and waits for its result. The receiving thread picks up both in
 * GetMessage or PeekMessage and hands the messages it gets to DispatchMessage. Window procedures,
 * timer callbacks and handlers called directly here run with the lock released, so they can call
 * back into these functions.
 */
#include "platform/ui/messages.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/ui/ui_state.h"

using namespace kvui::detail;

namespace {

// The receiver's own copy of a WM_COPYDATA structure and its bytes.
struct CopiedData {
  COPYDATASTRUCT header;
  std::vector<unsigned char> bytes;

  // The header first takes over the sender's pointer and is then turned to the bytes held here.
  // With cbData 0 the pointer becomes null, whatever the sender passed.
  explicit CopiedData(const COPYDATASTRUCT& original)
      : header(original),
        bytes(static_cast<const unsigned char*>(original.lpData),
              static_cast<const unsigned char*>(original.lpData) + original.cbData) {
    header.lpData = bytes.empty() ? nullptr : bytes.data();
  }
};

bool CopyDataIsValid(LPARAM lparam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  return data != nullptr && (data->cbData == 0 || data->lpData != nullptr);
}

// The caller must hold state.mu, since the queue is changed here without locking.
void Enqueue(State& state, ThreadQueue& queue, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  queue.posted.push_back(MSG{hwnd, msg, wparam, lparam, static_cast<DWORD>(NowLocked(state))});
  queue.wake.notify_all();
}

}  // namespace

UINT RegisterWindowMessage(const char* name) {
  if (name == nullptr || *name == '\0') {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  auto known = state.registered_messages.find(name);
  if (known != state.registered_messages.end()) return known->second;
  // Registered ids must stay within 16 bits, like every message id.
  if (kFirstRegisteredMessage + state.registered_messages.size() > 0xFFFF) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The id is the first one plus the count of names before this insertion: with three names
  // stored, the next gets kFirstRegisteredMessage + 3. Removing a name would make later ids
  // collide.
  auto [it, added] = state.registered_messages.try_emplace(
      name, static_cast<UINT>(kFirstRegisteredMessage + state.registered_messages.size()));
  return it->second;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The structure lies in the sender's memory and a post returns before it is read, so only a send
  // can carry it.
  if (msg == WM_COPYDATA) {
    SetLastErrorCode(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  if (hwnd == nullptr) {
    Enqueue(state, *CurrentQueue(lock), nullptr, msg, wparam, lparam);
    return 1;
  }
  Window* window = FindWindowRecord(state, hwnd);
  if (window == nullptr || window->destroying) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  Enqueue(state, *window->owner, hwnd, msg, wparam, lparam);
  return 1;
}

BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COPYDATA) {
    SetLastErrorCode(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  auto it = state.queues.find(thread_id);
  if (it == state.queues.end()) {
    SetLastErrorCode(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  Enqueue(state, *it->second, nullptr, msg, wparam, lparam);
  return 1;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COPYDATA && !CopyDataIsValid(lparam)) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Must live until this function returns: lparam points into it while the procedure runs, here or
  // on the owning thread.
  std::unique_ptr<CopiedData> copy;
  if (msg == WM_COPYDATA) {
    copy = std::make_unique<CopiedData>(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    lparam = reinterpret_cast<LPARAM>(&copy->header);
  }
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindWindowRecord(state, hwnd);
  if (window == nullptr) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::shared_ptr<ThreadQueue> self = CurrentQueue(lock);
  if (window->owner == self) {
    // Copied out before unlocking, because the window record may change or vanish once the lock is
    // released.
    Procedure proc = window->proc;
    lock.unlock();
    return proc(hwnd, msg, wparam, lparam);
  }
  auto request = std::make_shared<SentRequest>();
  request->hwnd = hwnd;
  request->msg = msg;
  request->wparam = wparam;
  request->lparam = lparam;
  request->sender = self;
  window->owner->sent.push_back(request);
  window->owner->wake.notify_all();
  // Whoever completes the request must set done under state.mu and notify this thread's wake, or
  // the wait may not end. done is read again after each handled send and each wake-up, since a
  // post to this thread wakes it too.
  while (!request->done) {
    // Answer sends addressed to us while we wait: the owner may be waiting
    // on one of ours.
    if (HandleOneSent(lock, *self)) continue;
    self->wake.wait(lock);
  }
  if (request->failed) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return request->result;
}

BOOL GetMessage(MSG* msg) {
  if (msg == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return -1;
  }
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue = CurrentQueue(lock);
  constexpr uint64_t kAnyTime = std::numeric_limits<uint64_t>::max();
  for (;;) {
    // One sent message is handled per turn and the loop starts over until none is left, so sends
    // go ahead of posted messages.
    if (HandleOneSent(lock, *queue)) continue;
    if (NextMessage(state, *queue, msg, Take::Remove, kAnyTime, false)) return msg->message == WM_QUIT ? 0 : 1;
    // The 24 hours bound a single wait, not the call: afterwards the loop looks again.
    WaitForWork(lock, *queue, kAnyTime, std::chrono::hours(24));
  }
}

BOOL PeekMessage(MSG* msg, UINT remove_flags) {
  if (msg == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue = CurrentQueue(lock);
  while (HandleOneSent(lock, *queue)) {
  }
  Take take = (remove_flags & PM_REMOVE) != 0 ? Take::Remove : Take::Keep;
  // WM_QUIT counts as a found message and gives 1 here, unlike in GetMessage.
  return NextMessage(state, *queue, msg, take, std::numeric_limits<uint64_t>::max(), false) ? 1 : 0;
}

BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  State& state = GetState();
  Lock lock(state.mu);
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a callback this thread really set for that timer is called: the
    // parameter of a message is not trusted as a function address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    std::shared_ptr<ThreadQueue> queue = CurrentQueueIfAny(lock);
    bool known = false;
    if (queue) {
      // A message can outlive its timer: if the timer has left the list or now has another
      // callback, nothing matches and no call is made.
      for (const Timer& timer : queue->timers) {
        known = known || (timer.hwnd == msg->hwnd && timer.id == msg->wParam && timer.proc == proc);
      }
    }
    lock.unlock();
    if (known) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  Window* window = FindWindowRecord(state, msg->hwnd);
  if (window == nullptr) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A thread may dispatch only to its own windows; one without a queue gets null here, which
  // matches no owner.
  if (window->owner != CurrentQueueIfAny(lock)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED);
    return 0;
  }
  Procedure proc = window->proc;
  lock.unlock();
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int32_t exit_code) {
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue = CurrentQueue(lock);
  // Quitting is a flag on the queue, not a posted message. A second call before it is consumed
  // replaces the code: 1 and then 2 leaves 2.
  queue->quit_pending = true;
  queue->quit_code = exit_code;
  queue->wake.notify_all();
}

BOOL WalkPreTranslateTree(MSG* msg) {
  constexpr UINT kKeyFirst = 0x0100;  // WM_KEYFIRST
  constexpr UINT kKeyLast = 0x0109;   // WM_KEYLAST
  if (msg == nullptr || msg->message < kKeyFirst || msg->message > kKeyLast) return 0;
  State& state = GetState();
  Lock lock(state.mu);
  const std::shared_ptr<ThreadQueue> self = CurrentQueueIfAny(lock);
  HWND hwnd = msg->hwnd;
  while (hwnd != nullptr) {
    Window* window = FindWindowRecord(state, hwnd);
    // Checked again for each window on the way up, so the walk also ends at a parent of another
    // thread.
    if (window == nullptr || window->owner != self || window->destroying) return 0;
    IWindowHandler* handler = window->handler;
    // The parent is read again after the call: the handler may move or
    // destroy windows.
    if (handler != nullptr) {
      lock.unlock();
      const BOOL kept = handler->PreTranslateMessage(msg);
      lock.lock();
      if (kept) return 1;
      // The old pointer may dangle after the unlocked call, so the record is found again by its
      // handle.
      window = FindWindowRecord(state, hwnd);
      if (window == nullptr) return 0;
    }
    hwnd = window->parent;
  }
  return 0;
}
