// A static splitter window without a screen: a grid of panes (one row of
// two columns is what the views use) whose child windows are made by the
// owner with the pane's id (IdFromRowCol) and laid out by RecalcLayout,
// and again whenever the splitter's size changes.
// The width of the first column (and the height of the first row) come
// from a size store handed over with SetSplitterSize, and go back to it
// when the window is destroyed, so the next window of that kind opens as
// the user left the last one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ui_types.h"

// Something that has (or will have) a window.
class IWindowObject {
 public:
  virtual HWND GetSafeHwnd() const = 0;

 protected:
  ~IWindowObject() = default;
};

// The first pane's id; pane (row, column) is AFX_IDW_PANE_FIRST + 16 x row
// + column.
constexpr int32_t AFX_IDW_PANE_FIRST = 0xE900;

// Where a splitter keeps its sizes.
class ISplitterSize {
 public:
  virtual ~ISplitterSize() = default;
  // Stores the first column's width and the first row's height (pixels).
  virtual void Save(int32_t width, int32_t height) = 0;
  // 0 when none is stored.
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual uint32_t GetFlags() const = 0;
};

class CKVSplitterWnd : public IWindowHandler, public IWindowObject {
 public:
  // The style flags are the library's (1: a static splitter) and kept.
  explicit CKVSplitterWnd(uint32_t style_flags = 0) : style_flags_(style_flags) {}
  virtual ~CKVSplitterWnd();
  CKVSplitterWnd(const CKVSplitterWnd&) = delete;
  CKVSplitterWnd& operator=(const CKVSplitterWnd&) = delete;

  // The splitter owns the store from then on (null drops the one held).
  void SetSplitterSize(ISplitterSize* size);
  ISplitterSize* GetSplitterSize() const { return size_.get(); }

  // Makes the splitter's window as a child of `parent` with that many rows
  // and columns (1 to 16 each), filling the parent. FALSE when the window
  // cannot be made, exists already, or the grid is empty.
  BOOL CreateStatic(HWND parent, int32_t rows, int32_t columns, DWORD style = WS_CHILD | WS_VISIBLE,
                    int32_t id = AFX_IDW_PANE_FIRST);
  HWND GetSafeHwnd() const override { return hwnd_; }
  uint32_t GetStyleFlags() const { return style_flags_; }
  int32_t GetRowCount() const { return rows_; }
  int32_t GetColumnCount() const { return columns_; }

  int32_t IdFromRowCol(int32_t row, int32_t column) const { return AFX_IDW_PANE_FIRST + 16 * row + column; }
  // The child window holding pane (row, column), null when none.
  HWND GetPane(int32_t row, int32_t column) const;
  // The pane's rectangle in the splitter's client coordinates. A first
  // column (row) that would leave the others no room is shown as an even
  // share, and kept for when the splitter is larger again.
  CRect GetPaneRect(int32_t row, int32_t column) const;

  // The first column's width: the store's when it holds one, else half the
  // splitter; the user's drag is SetColumnWidth then RecalcLayout.
  int32_t GetColumnWidth() const { return first_width_; }
  void SetColumnWidth(int32_t width);
  int32_t GetRowHeight() const { return first_height_; }
  // Places each pane's window on its pane.
  void RecalcLayout();

  // Gap between panes, pixels.
  static constexpr int32_t kSplitterGap = 6;

 protected:
  // WM_SIZE lays the panes out again in the new size; WM_DESTROY stores
  // the sizes; everything else is the default handling.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  uint32_t style_flags_;
  std::unique_ptr<ISplitterSize> size_;
  HWND hwnd_ = nullptr;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  int32_t first_width_ = 0;
  int32_t first_height_ = 0;
};
