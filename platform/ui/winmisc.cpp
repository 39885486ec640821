/*
 * Holds a plain frame window and helpers for rectangles, list text, colours and idle work. The
 * frame and its window can each go first: the destructor destroys a window still there, and
 * WM_DESTROY deletes an auto-delete frame. Both paths clear hwnd_ before going on, which keeps one
 * from starting the other again.
 */
#include "platform/ui/winmisc.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/com/guid_text.h"
#include "platform/ui/list_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

CSimpleFrameWnd::CSimpleFrameWnd(bool auto_delete) : auto_delete_(auto_delete) {}

CSimpleFrameWnd::~CSimpleFrameWnd() {
  if (hwnd_ == nullptr) return;
  HWND hwnd = hwnd_;
  // DestroyWindow below sends WM_DESTROY back into WindowProc, which returns at once when it finds
  // null here instead of deleting the frame a second time.
  hwnd_ = nullptr;
  auto_delete_ = false;  // being deleted already
  if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

BOOL CSimpleFrameWnd::Create(const char* class_name, const char* window_name, DWORD style, const CRect& rect,
                             HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  hwnd_ = CreateWindow(class_name != nullptr ? class_name : "SimpleFrameWnd", window_name, style, rect, parent, id,
                       this);
  return hwnd_ != nullptr ? 1 : 0;
}

LRESULT CSimpleFrameWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_DESTROY) return DefWindowProc(hwnd, msg, wparam, lparam);
  if (hwnd_ == nullptr) return 0;
  hwnd_ = nullptr;
  // The destructor finds hwnd_ null and leaves the window alone. No member may be touched after
  // this.
  if (auto_delete_) delete this;
  return 0;
}

bool KVIsWindowRectVisible(const CRect& rect) {
  if (rect.IsRectEmpty()) return false;
  const CRect screen = kvui::GetScreenRect();
  // Strict comparisons: a rectangle that only touches an edge, such as one starting at 1024 on a
  // screen ending at 1024, shares no pixel and does not count.
  return std::max(rect.left, screen.left) < std::min(rect.right, screen.right) &&
         std::max(rect.top, screen.top) < std::min(rect.bottom, screen.bottom);
}

void KVFitRectToScreen(CRect& rect) {
  CRect area;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  // 64-bit sums: a stored rectangle may hold any numbers.
  const int64_t width = std::clamp<int64_t>(int64_t{rect.right} - rect.left, 0, std::max(area.Width(), 0));
  const int64_t height = std::clamp<int64_t>(int64_t{rect.bottom} - rect.top, 0, std::max(area.Height(), 0));
  // The size is already capped, so the far edge fits too: in a work area from 0 to 1000, a
  // rectangle from 900 to 1200 keeps its width of 300 and moves to 700.
  const int64_t left = std::clamp<int64_t>(rect.left, area.left, area.right - width);
  const int64_t top = std::clamp<int64_t>(rect.top, area.top, area.bottom - height);
  rect = CRect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + width),
               static_cast<int32_t>(top + height));
}

std::string KVStringFromCLSID(REFCLSID clsid) { return kv::GuidToText(clsid); }

namespace kvui {
namespace {
std::atomic<IdlePump> g_idle_pump{nullptr};
}  // namespace

void SetIdlePump(IdlePump pump) { g_idle_pump = pump; }

void RunIdlePump() {
  // One load serves both the test and the call, so a pump cleared in between cannot lead to a null
  // call.
  if (IdlePump pump = g_idle_pump.load()) pump();
}
}  // namespace kvui

int32_t CopyListWindowToClipboardStream(CListCtrl& list, int32_t columns, TClipboardStream& stream) {
  std::vector<int32_t> order = list.GetColumnOrderArray();
  // A negative count, or one beyond the list's columns, keeps them all. With display order 2, 0, 1
  // and a count of 2, columns 2 and 0 are written.
  if (columns >= 0 && static_cast<size_t>(columns) < order.size()) order.resize(static_cast<size_t>(columns));
  auto write_line = [&](auto cell_of) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0) stream.Write("\t");
      stream.Write(cell_of(order[i]));
    }
    stream.Write("\r\n");
  };
  write_line([&](int32_t column) { return list.GetColumnText(column); });
  const bool selected_only = list.GetSelectedCount() > 0;
  int32_t written = 0;
  for (int32_t row = 0; row < list.GetItemCount(); ++row) {
    if (selected_only && list.GetItemState(row, LVIS_SELECTED) == 0) continue;
    write_line([&](int32_t column) { return list.GetItemText(row, column); });
    ++written;
  }
  return written;
}

uint32_t KVHighlightColor(uint32_t colour, double factor) {
  // NaN would pass through std::clamp, so a factor that is not finite counts as 1 and keeps the
  // colour.
  const double kept = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 1.0;
  uint32_t result = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t channel = (colour >> shift) & 0xFFu;
    // Channel 64 with factor 0.5: 191 * 0.5 = 95.5 rounds to 96, giving 159.
    const auto lighter = static_cast<uint32_t>(255 - std::lround((255 - static_cast<double>(channel)) * kept));
    result |= lighter << shift;
  }
  return result;
}
