#include "transport/connection/sync_window.h"

#include "platform/ui/messages.h"
#include "transport/connection/inter_connection.h"

namespace TSIP {

TSyncSIPWnd::TSyncSIPWnd(TInterConnection* connection, HWND parent) : connection_(connection) {
  hwnd_ = CreateWindow(nullptr, kCaption, WS_CHILD, CRect(), parent, -1, this);
}

TSyncSIPWnd::~TSyncSIPWnd() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  std::map<intptr_t, std::unique_ptr<TSyncEvent>> left;
  {
    std::lock_guard lock(mutex_);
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
    outbox_.emplace(ticket, std::move(event));
  }
  if (PostMessage(hwnd_, message, wparam, ticket)) return true;
  std::unique_ptr<TSyncEvent> unsent = Take(ticket);
  return false;
}

size_t TSyncSIPWnd::Waiting() {
  std::lock_guard lock(mutex_);
  return outbox_.size();
}

std::unique_ptr<TSyncEvent> TSyncSIPWnd::Take(LPARAM ticket) {
  std::lock_guard lock(mutex_);
  auto it = outbox_.find(ticket);
  if (it == outbox_.end()) return nullptr;
  std::unique_ptr<TSyncEvent> event = std::move(it->second);
  outbox_.erase(it);
  return event;
}

LRESULT TSyncSIPWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg < kSyncServerDialogUp || msg > kSyncMessageRefused) return DefWindowProc(hwnd, msg, wparam, lparam);
  std::unique_ptr<TSyncEvent> event = Take(lparam);
  if (!event) return 0;
  if (connection_ == nullptr) return -1;
  connection_->HandleSyncMessage(msg, wparam, *event);
  return 0;
}

}  // namespace TSIP
