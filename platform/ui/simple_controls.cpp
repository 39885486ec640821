/*
 * Gives a progress bar, a static control and an edit their behaviour behind a window that is
 * created with the object as its handler. Position, range and icon live in the object and work
 * without a window; the edit's text lives in the window and goes with it. Messages and methods
 * share the same code, and WM_DESTROY clears the handle so that the destructor skips a dead window
 * and Create can be called again.
 */
#include "platform/ui/simple_controls.h"

#include <algorithm>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

CProgressCtrl::~CProgressCtrl() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

BOOL CProgressCtrl::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  hwnd_ = CreateWindow("msctls_progress32", "", style, rect, parent, id, this);
  return hwnd_ != nullptr;
}

void CProgressCtrl::SetRange32(int32_t lower, int32_t upper) {
  lower_ = lower;
  upper_ = upper;
  // A narrower range pulls the position in: 80 in 0 to 100 becomes 50 when the range is set to 0
  // to 50. The bounds may come reversed, and min and max put them in the order std::clamp
  // requires.
  pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
}

int32_t CProgressCtrl::SetPos(int32_t pos) {
  const int32_t old = pos_;
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  return old;
}

LRESULT CProgressCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case PBM_SETPOS:
      // Answers the position before the change, as SetPos does, not the new one.
      return SetPos(static_cast<int32_t>(wparam));
    case PBM_SETRANGE32:
      SetRange32(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
      return 0;
    case PBM_GETPOS:
      return pos_;
    case WM_DESTROY:
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

CStatic::~CStatic() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

BOOL CStatic::Create(const char* text, DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  hwnd_ = CreateWindow("Static", text != nullptr ? text : "", style, rect, parent, id, this);
  return hwnd_ != nullptr;
}

// Neither the old nor the new icon is freed here; the old one goes back to the caller, who has to
// see to it.
HICON CStatic::SetIcon(HICON icon) {
  HICON old = icon_;
  icon_ = icon;
  return old;
}

LRESULT CStatic::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case STM_SETICON:
      return reinterpret_cast<LRESULT>(SetIcon(reinterpret_cast<HICON>(wparam)));
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(icon_);
    case WM_DESTROY:
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

CEdit::~CEdit() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

BOOL CEdit::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  style_ = style;
  // Kept because SetText puts it into the EN_CHANGE notification.
  id_ = id;
  hwnd_ = CreateWindow("Edit", "", style, rect, parent, id, this);
  return hwnd_ != nullptr;
}

std::string CEdit::GetText() const {
  if (hwnd_ == nullptr) return {};
  // One more than the length for the terminating zero. The buffer starts zeroed, so it reads as an
  // empty string if nothing is written to it.
  std::vector<char> buffer(static_cast<size_t>(GetWindowTextLength(hwnd_)) + 1);
  GetWindowText(hwnd_, buffer.data(), static_cast<int32_t>(buffer.size()));
  return buffer.data();
}

BOOL CEdit::SetText(const std::string& text) {
  if (hwnd_ == nullptr) return 0;
  SetWindowText(hwnd_, text.c_str());
  // Sent after the text is set and before SetText returns, so a parent that reads the edit in its
  // handler gets the new text. A handler that calls SetText again causes another notification. The
  // code goes in the high word and the id in the low one: id 5 gives 0x03000005. The 16-bit cast
  // keeps a negative id from spilling into the code.
  if (HWND parent = GetParent(hwnd_))
    SendMessage(parent, WM_COMMAND, (static_cast<WPARAM>(EN_CHANGE) << 16) | static_cast<uint16_t>(id_),
                reinterpret_cast<LPARAM>(hwnd_));
  return 1;
}

LRESULT CEdit::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETTEXTLENGTH:
      return GetWindowTextLength(hwnd);
    case WM_DESTROY:
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
