/*
 * Keeps the table of windows and runs their procedures when they are created, destroyed or
 * resized. Each call takes the state lock, looks the handle up and works on its record; before a
 * procedure is called, it is copied and the lock is released, because the procedure may call back
 * in here. A window belongs to the thread that created it, and only that thread can destroy it.
 * Destruction first tells the whole subtree and then removes the records together with their
 * timers and messages.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>

#include "platform/text/letter_buffer.h"
#include "platform/ui/ui_state.h"

using namespace kvui::detail;

namespace {

// For calls that report a bad handle through GetLastError; FindWindowRecord itself leaves the
// error code alone.
Window* FindOrFail(State& state, HWND hwnd) {
  Window* window = FindWindowRecord(state, hwnd);
  if (window == nullptr) SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

HWND CreateWithProcedure(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                         int32_t id, Procedure proc, IWindowHandler* handler = nullptr) {
  State& state = GetState();
  Lock lock(state.mu);
  if (parent != nullptr && FindWindowRecord(state, parent) == nullptr) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Window window;
  window.class_name = class_name != nullptr ? class_name : "";
  window.title = title != nullptr ? title : "";
  window.style = style;
  window.rect = rect;
  window.parent = parent;
  window.ctrl_id = id;
  // Makes the calling thread the owner, creating its queue if this is its first window.
  window.owner = CurrentQueue(lock);
  window.proc = std::move(proc);
  window.handler = handler;
  window.visible = (style & WS_VISIBLE) != 0;
  window.iconic = (style & WS_MINIMIZE) != 0;
  HWND hwnd = HandleFromValue(state.next_window);
  // Handles run 0x10, 0x20, 0x30 and so on and are not handed back, so a stale one finds nothing
  // and the map stays in creation order.
  state.next_window += 0x10;
  // Copied before the record moves into the map, since that record may change or go while the
  // procedure runs unlocked.
  Procedure create_proc = window.proc;
  state.windows.emplace(HandleValue(hwnd), std::move(window));
  lock.unlock();
  // The record is already in the table, so the procedure can use its own handle during WM_CREATE,
  // for instance to set the title. An answer of -1 cancels the creation, and the procedure then
  // still hears WM_DESTROY.
  if (create_proc(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

// The window and its descendants, children before their parents.
// The window first, then its children: WM_DESTROY reaches a window before
// its children, so a dialog can still read its controls (and a list still
// holds its rows) when it hears of its own end.
void CollectSubtree(State& state, HWND hwnd, std::vector<HWND>* out) {
  // Added before the recursion: if A has children B and C, and B has child D, the order is A, B,
  // D, C. The recursion ends because SetParent refuses loops.
  out->push_back(hwnd);
  for (auto& [value, window] : state.windows) {
    if (window.parent == hwnd) CollectSubtree(state, HandleFromValue(value), out);
  }
}

void ForgetWindow(State& state, HWND hwnd) {
  auto it = state.windows.find(HandleValue(hwnd));
  if (it == state.windows.end()) return;
  ThreadQueue& queue = *it->second.owner;
  std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
  std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  // Threads waiting for an answer from this window are released with a failure; otherwise they
  // would go on waiting for a request that has left the queue.
  std::erase_if(queue.sent, [&](const std::shared_ptr<SentRequest>& request) {
    if (request->hwnd != hwnd) return false;
    request->failed = true;
    request->done = true;
    request->sender->wake.notify_all();
    return true;
  });
  // The record goes last, because `queue` is reached through its owner pointer.
  state.windows.erase(it);
}

}  // namespace

BOOL RegisterClass(const char* class_name, WNDPROC proc) {
  if (class_name == nullptr || *class_name == '\0' || proc == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  // emplace leaves an existing entry alone, so registering a name twice fails and keeps the first
  // procedure.
  if (!state.classes.emplace(class_name, proc).second) {
    SetLastErrorCode(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return 1;
}

// Windows already created keep working, since each holds its own copy of the procedure.
BOOL UnregisterClass(const char* class_name) {
  State& state = GetState();
  Lock lock(state.mu);
  if (class_name == nullptr || state.classes.erase(class_name) == 0) {
    SetLastErrorCode(ERROR_CANNOT_FIND_WND_CLASS);
    return 0;
  }
  return 1;
}

HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id) {
  WNDPROC proc = nullptr;
  {
    State& state = GetState();
    Lock lock(state.mu);
    auto it = class_name != nullptr ? state.classes.find(class_name) : state.classes.end();
    if (it == state.classes.end()) {
      SetLastErrorCode(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Only the pointer leaves this block. The lock must be released before the overload below,
    // which takes the same non-recursive mutex.
    proc = it->second;
  }
  return CreateWindow(class_name, title, style, rect, parent, id, proc);
}

// The class name is only a label here and need not be registered; FindWindow can still search by
// it.
HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id, WNDPROC proc) {
  if (proc == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateWithProcedure(class_name, title, style, rect, parent, id, proc);
}

HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id, IWindowHandler* handler) {
  if (handler == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The lambda holds the bare handler pointer, so every message sent to the window after the
  // handler is gone would reach a dead object.
  return CreateWithProcedure(class_name, title, style, rect, parent, id,
                             [handler](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
                               return handler->WindowProc(hwnd, msg, wparam, lparam);
                             },
                             handler);
}

BOOL DestroyWindow(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  if (window->owner != CurrentQueueIfAny(lock)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED);
    return 0;
  }
  // A procedure that destroys its own window again while handling
  // WM_DESTROY gets nothing delivered twice.
  if (window->destroying) return 1;
  const std::shared_ptr<ThreadQueue> owner = window->owner;
  std::vector<HWND> doomed;
  CollectSubtree(state, hwnd, &doomed);
  // The whole subtree is marked before any procedure runs. A parent that destroys its child during
  // WM_DESTROY then returns at once, and the child still hears the message exactly once, from this
  // loop.
  for (HWND each : doomed) FindWindowRecord(state, each)->destroying = true;
  for (HWND each : doomed) {
    Window* record = FindWindowRecord(state, each);
    // While the lock is released, another thread may end and take its windows out of the table.
    if (record == nullptr) continue;
    // Children owned by other threads go without WM_DESTROY: their
    // procedures must not run here.
    if (record->owner == owner) {
      Procedure proc = record->proc;
      lock.unlock();
      proc(each, WM_DESTROY, 0, 0);
      lock.lock();
    }
  }
  // Forgotten only when every one has heard: a child's WM_DESTROY may still
  // ask for its parent.
  for (HWND each : doomed) ForgetWindow(state, each);
  return 1;
}

// A window being destroyed still counts until its record is removed. An unknown handle is a plain
// 0 and sets no error code.
BOOL IsWindow(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  return FindWindowRecord(state, hwnd) != nullptr ? 1 : 0;
}

// A null class or title matches anything. Among several matches the oldest window wins, because
// the map runs in creation order; child windows are searched too.
HWND FindWindow(const char* class_name, const char* title) {
  State& state = GetState();
  Lock lock(state.mu);
  for (auto& [value, window] : state.windows) {
    if (window.destroying) continue;
    if (class_name != nullptr && window.class_name != class_name) continue;
    if (title != nullptr && window.title != title) continue;
    return HandleFromValue(value);
  }
  return nullptr;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Done before the lock below is taken, since DestroyWindow locks the state itself.
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  if (msg == WM_SETICON || msg == WM_GETICON) {
    State& state = GetState();
    Lock lock(state.mu);
    Window* window = FindOrFail(state, hwnd);
    if (window == nullptr || (wparam != ICON_SMALL && wparam != ICON_BIG)) return 0;
    LPARAM& icon = wparam == ICON_SMALL ? window->small_icon : window->big_icon;
    // Both messages answer the icon held before the call; only WM_SETICON then replaces it.
    const LPARAM before = icon;
    if (msg == WM_SETICON) icon = lparam;
    return before;
  }
  return 0;
}

HWND GetParent(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  return window != nullptr ? window->parent : nullptr;
}

HWND SetParent(HWND hwnd, HWND new_parent) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return nullptr;
  if (new_parent != nullptr) {
    // A window cannot become a child of itself or of one of its own
    // descendants: the tree would have a loop.
    for (HWND up = new_parent; up != nullptr;) {
      Window* link = FindWindowRecord(state, up);
      // Walks up from the new parent. If B is a child of A, SetParent(A, B) visits B, then A,
      // which is the window itself, and fails with ERROR_INVALID_PARAMETER. Passing the window as
      // its own parent fails on the first step.
      if (link == nullptr || up == hwnd) {
        SetLastErrorCode(link == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      up = link->parent;
    }
  }
  HWND old = window->parent;
  window->parent = new_parent;
  // Null answers "no parent before" as well as failure; tell them apart.
  SetLastErrorCode(0);
  return old;
}

int32_t GetDlgCtrlID(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  return window != nullptr ? window->ctrl_id : 0;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  window->title = text != nullptr ? text : "";
  return 1;
}

int32_t GetWindowTextLength(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  // The length is in bytes, without a terminator. An empty title and an unknown window both answer
  // 0; only the latter sets the error code.
  return window != nullptr ? static_cast<int32_t>(window->title.size()) : 0;
}

int32_t GetWindowText(HWND hwnd, char* buffer, int32_t max_count) {
  if (buffer == nullptr || max_count <= 0) return 0;
  // Emptied first, so the caller has a valid string even when the window is not found.
  buffer[0] = '\0';
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  return static_cast<int32_t>(kv::text::CopyToBuffer(window->title, buffer, static_cast<size_t>(max_count)));
}

BOOL GetWindowRect(HWND hwnd, CRect* rect) {
  if (rect == nullptr) return 0;
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  *rect = window->rect;
  return 1;
}

BOOL SetWindowPos(HWND hwnd, HWND, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
  // A window of this thread whose size changed hears WM_SIZE (the new
  // client width and height), as the window library tells it.
  constexpr UINT kWmSize = 0x0005;
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  const CSize before{window->rect.Width(), window->rect.Height()};
  // A procedure must run only on its own thread, so a window of another thread is resized without
  // being told.
  const bool tell = window->owner == CurrentQueueIfAny(lock);
  CRect& r = window->rect;
  if ((flags & SWP_NOMOVE) == 0) {
    int32_t width = r.Width();
    int32_t height = r.Height();
    // A move alone keeps the size: a window at (0, 0, 300, 50) moved to (10, 20) becomes (10, 20,
    // 310, 70).
    r = CRect(x, y, x + width, y + height);
  }
  if ((flags & SWP_NOSIZE) == 0) {
    // Comes after the move, so the new size is measured from the new corner.
    r.right = r.left + cx;
    r.bottom = r.top + cy;
  }
  if ((flags & SWP_SHOWWINDOW) != 0) window->visible = true;
  if ((flags & SWP_HIDEWINDOW) != 0) window->visible = false;
  const CSize after{r.Width(), r.Height()};
  if (!tell || (after.cx == before.cx && after.cy == before.cy)) return 1;
  Procedure proc = window->proc;
  lock.unlock();
  // Height in the upper 16 bits, width in the lower: 300 by 50 gives 50 * 65536 + 300 = 3277100.
  // The casts to 16 bits keep a large or negative width from spilling into the height.
  const LPARAM size = (static_cast<LPARAM>(static_cast<uint16_t>(after.cy)) << 16) | static_cast<uint16_t>(after.cx);
  proc(hwnd, kWmSize, 0, size);
  return 1;
}

// Answers whether the window was visible before, not whether the call worked; 0 can also mean an
// unknown handle.
BOOL ShowWindow(HWND hwnd, int cmd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindOrFail(state, hwnd);
  if (window == nullptr) return 0;
  BOOL was_visible = window->visible ? 1 : 0;
  switch (cmd) {
    case SW_HIDE:
      // `iconic` is left as it was, so a minimised window that is hidden comes back minimised with
      // SW_SHOW.
      window->visible = false;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      window->visible = true;
      window->iconic = true;
      break;
    case SW_SHOWNORMAL:
    // Maximising counts as a normal show here: the rectangle does not change.
    case SW_SHOWMAXIMIZED:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      window->visible = true;
      window->iconic = false;
      break;
    default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE keep the minimised state
      window->visible = true;
      break;
  }
  return was_visible;
}

BOOL IsWindowVisible(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  // A window counts as visible only if every ancestor is visible too. If a parent's record is
  // gone, the walk ends with null and the answer is 0.
  for (Window* window = FindWindowRecord(state, hwnd); window != nullptr;
       window = window->parent != nullptr ? FindWindowRecord(state, window->parent) : nullptr) {
    if (!window->visible) return 0;
    if (window->parent == nullptr) return 1;
  }
  return 0;
}

BOOL IsIconic(HWND hwnd) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* window = FindWindowRecord(state, hwnd);
  return window != nullptr && window->iconic ? 1 : 0;
}
