// The header control of a report-view list without a screen: one item per
// list column, laid out left to right in display order, kHeaderHeight
// pixels high. A user's drag of an item is DragItem: the header tells its
// parent (the list) HDN_BEGINDRAG, then HDN_ENDDRAG with the new order
// before anything moves; the items move only when the parent answers FALSE
// (0) to HDN_ENDDRAG. A click on an item (WM_LBUTTONUP at a point of the
// header, as the message loop brings it) is the list's LVN_COLUMNCLICK
// for that column. The header spans the list's width: it follows the
// list's WM_SIZE.
#pragma once

#include <cstdint>

#include "platform/ui/notify.h"

constexpr int32_t kHeaderHeight = 20;

constexpr int32_t HDN_FIRST = -300;
constexpr int32_t HDN_BEGINDRAG = HDN_FIRST - 10;
constexpr int32_t HDN_ENDDRAG = HDN_FIRST - 11;

constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
constexpr UINT HDM_ORDERTOINDEX = HDM_FIRST + 15;
constexpr UINT HDM_GETORDERARRAY = HDM_FIRST + 17;

constexpr UINT HDI_WIDTH = 0x0001;
constexpr UINT HDI_TEXT = 0x0002;
constexpr UINT HDI_FORMAT = 0x0004;
constexpr UINT HDI_IMAGE = 0x0020;
constexpr UINT HDI_ORDER = 0x0080;

// HDHITTESTINFO flags.
constexpr UINT HHT_NOWHERE = 0x0001;
constexpr UINT HHT_ONHEADER = 0x0002;

struct HDITEM {
  UINT mask = 0;
  int32_t cxy = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t fmt = 0;
  LPARAM lParam = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

struct HDHITTESTINFO {
  CPoint pt;  // header client coordinates
  UINT flags = 0;
  int32_t iItem = -1;  // the item (column) index, not its display position
};

struct NMHEADER {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iButton = 0;
  HDITEM* pitem = nullptr;
};

class CListCtrl;

constexpr UINT WM_LBUTTONUP = 0x0202;

// The header window of a CListCtrl; the list owns it and keeps the items.
class CHeaderCtrl final : public IWindowHandler {
 public:
  explicit CHeaderCtrl(CListCtrl& list) : list_(list) {}
  CHeaderCtrl(const CHeaderCtrl&) = delete;
  CHeaderCtrl& operator=(const CHeaderCtrl&) = delete;

  HWND GetSafeHwnd() const { return hwnd_; }
  int32_t GetItemCount() const;
  // The item under the point (header client coordinates), as its index;
  // -1 when none.
  int32_t HitTest(HDHITTESTINFO* info) const;
  BOOL GetItemRect(int32_t index, CRect* rect) const;
  // The user drags item `index` to display position `order`. Answers
  // whether the items moved.
  bool DragItem(int32_t index, int32_t order);

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  friend class CListCtrl;
  LRESULT Notify(NMHDR* hdr, int32_t code);

  CListCtrl& list_;
  HWND hwnd_ = nullptr;
};
