#include "platform/ui/splitter.h"

#include <algorithm>

#include "platform/ui/window.h"

CKVSplitterWnd::~CKVSplitterWnd() {
  if (hwnd_ == nullptr) return;
  HWND hwnd = hwnd_;
  if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
  hwnd_ = nullptr;
}

void CKVSplitterWnd::SetSplitterSize(ISplitterSize* size) { size_.reset(size); }

BOOL CKVSplitterWnd::CreateStatic(HWND parent, int32_t rows, int32_t columns, DWORD style, int32_t id) {
  if ((hwnd_ != nullptr && IsWindow(hwnd_)) || rows < 1 || columns < 1 || rows > 16 || columns > 16) return 0;
  rows_ = rows;
  columns_ = columns;
  CRect rect;
  if (parent != nullptr) GetWindowRect(parent, &rect);
  rect = CRect(0, 0, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  // Stored sizes are outside input: only a width that leaves room for the
  // other pane is taken.
  const int32_t stored_width = size_ ? size_->GetWidth() : 0;
  const int32_t stored_height = size_ ? size_->GetHeight() : 0;
  first_width_ = stored_width > 0 && (rect.Width() == 0 || stored_width < rect.Width()) ? stored_width : rect.Width() / columns;
  first_height_ = stored_height > 0 && (rect.Height() == 0 || stored_height < rect.Height()) ? stored_height : rect.Height() / rows;
  hwnd_ = CreateWindow("KVSplitterWnd", "", style, rect, parent, id, this);
  return hwnd_ != nullptr ? 1 : 0;
}

HWND CKVSplitterWnd::GetPane(int32_t row, int32_t column) const {
  if (hwnd_ == nullptr) return nullptr;
  const int32_t id = IdFromRowCol(row, column);
  for (HWND child : GetChildWindows(hwnd_))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

CRect CKVSplitterWnd::GetPaneRect(int32_t row, int32_t column) const {
  CRect whole;
  if (hwnd_ != nullptr) GetWindowRect(hwnd_, &whole);
  const int32_t width = whole.Width();
  const int32_t height = whole.Height();
  auto span = [](int32_t index, int32_t count, int32_t first, int32_t total) {
    if (count == 1) return std::pair<int32_t, int32_t>(0, total);
    // A first column that leaves the others no room (a splitter made wide
    // and shown smaller) gives way to an even share while it does not fit.
    if (first + kSplitterGap >= total) first = total / count;
    if (index == 0) return std::pair<int32_t, int32_t>(0, std::clamp(first, 0, total));
    const int32_t rest_left = std::clamp(first + kSplitterGap, 0, total);
    const int32_t each = (total - rest_left) / (count - 1);
    const int32_t left = rest_left + (index - 1) * each;
    return std::pair<int32_t, int32_t>(left, index == count - 1 ? total : left + each);
  };
  const auto [left, right] = span(column, columns_, first_width_, width);
  const auto [top, bottom] = span(row, rows_, first_height_, height);
  return CRect(left, top, right, bottom);
}

void CKVSplitterWnd::SetColumnWidth(int32_t width) { first_width_ = std::max(width, 0); }

void CKVSplitterWnd::RecalcLayout() {
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      HWND pane = GetPane(row, column);
      if (pane == nullptr) continue;
      const CRect rect = GetPaneRect(row, column);
      SetWindowPos(pane, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
    }
  }
}

LRESULT CKVSplitterWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A splitter made in one window and put into another (a view the host
  // frames) lays its panes out in its new size.
  if (msg == WM_SIZE) {
    RecalcLayout();
    return 0;
  }
  if (msg == WM_DESTROY) {
    if (size_) size_->Save(first_width_, first_height_);
    hwnd_ = nullptr;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}
