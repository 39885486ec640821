// Small window helpers the modules share: a plain frame window that holds
// other windows, and the placement of a stored window rectangle on the
// screen (the headless screen of screen.h).
//
// The maker's other window helpers that hand out drawing handles (module
// bitmaps for toolbars and items, saving a bitmap as BMP, painting point
// symbols: KVPaintPointImage in gdi/point_symbols.h) live in platform/gdi,
// which sits above this library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/clipboard.h"
#include "platform/ui/ui_types.h"

class CListCtrl;

class CSimpleFrameWnd : public IWindowHandler {
 public:
  // With `auto_delete` the frame deletes itself when its window goes;
  // without, its owner deletes it (and its window, if still there).
  explicit CSimpleFrameWnd(bool auto_delete);
  virtual ~CSimpleFrameWnd();
  CSimpleFrameWnd(const CSimpleFrameWnd&) = delete;
  CSimpleFrameWnd& operator=(const CSimpleFrameWnd&) = delete;

  // FALSE when the window cannot be made (or exists already).
  BOOL Create(const char* class_name, const char* window_name, DWORD style, const CRect& rect, HWND parent,
              int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  bool auto_delete_;
  HWND hwnd_ = nullptr;
};

// True when some part of the rectangle (screen coordinates) lies on the
// screen; an empty rectangle is on none.
bool KVIsWindowRectVisible(const CRect& rect);
// Moves the rectangle into the screen's work area, shrinking it first
// where it is wider or taller than the work area.
void KVFitRectToScreen(CRect& rect);

// Writes a report-view list as text: the titles of its first `columns`
// columns in display order, then the selected rows (every row when none is
// selected), in the list's order, each cell's text in the same column
// order; a TAB between cells and CR LF after each line. Answers the number
// of rows written.
int32_t CopyListWindowToClipboardStream(CListCtrl& list, int32_t columns, TClipboardStream& stream);

// A lighter colour for things drawn without their own colour: each channel
// c of `colour` (0x00BBGGRR) becomes 255 - round((255 - c) * factor), so 1
// keeps the colour and 0 makes it white; the factor is kept within 0..1.
// The top byte is kept.
uint32_t KVHighlightColor(uint32_t colour, double factor);

// The class id in registry form: braces, hyphens, upper-case hex
// ("{4B0C7E20-5A31-4C8D-B6E2-000000000002}").
std::string KVStringFromCLSID(REFCLSID clsid);

namespace kvui {
// What a modal loop runs while it idles between user actions (here:
// before each scripted answer): the pump of another event loop living on
// the user-interface thread, such as the browser's. One pump a process.
using IdlePump = void (*)();
void SetIdlePump(IdlePump pump);
void RunIdlePump();
}  // namespace kvui
