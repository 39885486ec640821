/*
 * Moves events between threads through a map keyed by ticket: Post stores the event and posts its
 * ticket, and WindowProc exchanges the ticket for the event. HandleWaiting and DropWaiting empty
 * the same map early. Removing an entry under the mutex decides who owns its event, so two paths
 * cannot both handle it. Handlers run with the mutex released.
 */
#include "transport/connection/sync_window.h"

#include <algorithm>

#include "platform/ui/messages.h"
#include "transport/connection/inter_connection.h"

namespace TSIP {

TSyncSIPWnd::TSyncSIPWnd(TInterConnection* connection, HWND parent) : connection_(connection) {
  hwnd_ = CreateWindow(nullptr, kCaption, WS_CHILD, CRect(), parent, -1, this);
}

TSyncSIPWnd::~TSyncSIPWnd() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  std::map<intptr_t, Posted> left;
  {
    std::lock_guard lock(mutex_);
    // Set in the same locked step as the swap, so no Post can add an event after the outbox was
    // emptied.
    closed_ = true;
    left.swap(outbox_);
  }
  // Released outside the lock: a dialog's last release may reach back into
  // its terminal.
  left.clear();
}

bool TSyncSIPWnd::Post(UINT message, WPARAM wparam, std::unique_ptr<TSyncEvent> event) {
  intptr_t ticket;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || hwnd_ == nullptr) return false;
    ticket = ++nextTicket_;
    // Stored before posting, because the window's thread may handle the message before PostMessage
    // returns.
    outbox_.emplace(ticket, Posted{message, wparam, std::move(event)});
  }
  if (PostMessage(hwnd_, message, wparam, ticket)) return true;
  std::unique_ptr<TSyncEvent> unsent = Take(ticket);
  return false;
}

size_t TSyncSIPWnd::Waiting() {
  std::lock_guard lock(mutex_);
  return outbox_.size();
}

size_t TSyncSIPWnd::Waiting(UINT message) {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(outbox_.begin(), outbox_.end(),
                                           [message](const auto& posted) { return posted.second.message == message; }));
}

std::unique_ptr<TSyncEvent> TSyncSIPWnd::Take(LPARAM ticket) {
  std::lock_guard lock(mutex_);
  auto it = outbox_.find(ticket);
  if (it == outbox_.end()) return nullptr;
  std::unique_ptr<TSyncEvent> event = std::move(it->second.event);
  outbox_.erase(it);
  return event;
}

void TSyncSIPWnd::HandleWaiting() {
  intptr_t last;
  {
    std::lock_guard lock(mutex_);
    // Bounds the loop: with last at 5, an event that a handler posts as 6 stays for its own
    // message.
    last = nextTicket_;
  }
  // One at a time, the lock let go for each handler: a handler may post,
  // and the transport goes on posting meanwhile (what it posts now waits
  // for its message).
  for (;;) {
    Posted posted;
    {
      std::lock_guard lock(mutex_);
      // The lowest ticket is the oldest event. It is looked up afresh on each pass, since the map
      // may change while a handler runs.
      auto it = outbox_.begin();
      if (it == outbox_.end() || it->first > last) return;
      posted = std::move(it->second);
      outbox_.erase(it);
    }
    if (connection_ != nullptr) connection_->HandleSyncMessage(posted.message, posted.wparam, *posted.event);
  }
}

void TSyncSIPWnd::DropWaiting(std::initializer_list<UINT> messages) {
  std::vector<Posted> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = outbox_.begin(); it != outbox_.end();) {
      if (std::find(messages.begin(), messages.end(), it->second.message) == messages.end()) {
        ++it;
        continue;
      }
      dropped.push_back(std::move(it->second));
      it = outbox_.erase(it);
    }
  }
  // Released outside the lock, as in the destructor.
  dropped.clear();
}

LRESULT TSyncSIPWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Relies on the SyncMessage values being contiguous, 2025 to 2036.
  if (msg < kSyncServerDialogUp || msg > kSyncRequestGivenUp) return DefWindowProc(hwnd, msg, wparam, lparam);
  std::unique_ptr<TSyncEvent> event = Take(lparam);
  // A ticket whose event was already taken or dropped counts as handled.
  if (!event) return 0;
  if (connection_ == nullptr) return -1;
  connection_->HandleSyncMessage(msg, wparam, *event);
  return 0;
}

}  // namespace TSIP
