// A tab control without a screen: a strip of tabs (text, picture, item
// data) along the top of the control and the current selection. Tabs are
// laid out left to right from the control's left edge, kTabStripHeight
// pixels high, each as wide as its picture and text need, so hit tests
// answer as on a screen with that geometry. A selection made in code
// (SetCurSel, TCM_SETCURSEL) tells no one; a user's click (ClickTab) sends
// TCN_SELCHANGING, which the parent may refuse by answering non-zero, then
// TCN_SELCHANGE. Notifications go to the control itself first
// (OnReflectedNotify, the class library's reflection), then to the parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/control_styles.h"
#include "platform/ui/notify.h"

struct KVImageList;

constexpr int32_t TCN_FIRST = -550;
constexpr int32_t TCN_SELCHANGE = TCN_FIRST - 1;
constexpr int32_t TCN_SELCHANGING = TCN_FIRST - 2;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_PARAM = 0x0008;

constexpr UINT TCHT_NOWHERE = 0x0001;
constexpr UINT TCHT_ONITEMICON = 0x0002;
constexpr UINT TCHT_ONITEMLABEL = 0x0004;
constexpr UINT TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETIMAGELIST = TCM_FIRST + 2;
constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_GETITEM = TCM_FIRST + 5;
constexpr UINT TCM_SETITEM = TCM_FIRST + 6;
constexpr UINT TCM_INSERTITEM = TCM_FIRST + 7;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;

struct TCITEM {
  UINT mask = 0;
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = -1;
  LPARAM lParam = 0;
};

struct TCHITTESTINFO {
  CPoint pt;
  UINT flags = 0;
};

class CTabCtrl : public IWindowHandler {
 public:
  static constexpr int32_t kTabStripHeight = 20;
  static constexpr int32_t kBorder = 2;

  CTabCtrl() = default;
  virtual ~CTabCtrl();
  CTabCtrl(const CTabCtrl&) = delete;
  CTabCtrl& operator=(const CTabCtrl&) = delete;

  // FALSE when the window cannot be made or exists already.
  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetStyle() const { return style_; }

  KVImageList* SetImageList(KVImageList* list);
  KVImageList* GetImageList() const { return images_; }

  // Inserts at `index` (clamped to the end) with the fields of item.mask;
  // answers the new index, -1 for a negative index. A tab inserted before
  // the selected one keeps that tab selected.
  int32_t InsertItem(int32_t index, const TCITEM& item);
  int32_t InsertItem(int32_t index, const std::string& text, int32_t image = -1);
  // Removes the tab; the selection stays on the same tab, or becomes -1
  // when the selected tab goes. FALSE for no such tab.
  BOOL DeleteItem(int32_t index);
  BOOL DeleteAllItems();
  int32_t GetItemCount() const { return static_cast<int32_t>(tabs_.size()); }
  // Fills the fields of item->mask (a text is copied into pszText,
  // cchTextMax bytes with the zero). FALSE for no such tab.
  BOOL GetItem(int32_t index, TCITEM* item) const;
  BOOL SetItem(int32_t index, const TCITEM& item);
  std::string GetItemText(int32_t index) const;
  int32_t GetItemImage(int32_t index) const;

  int32_t GetCurSel() const { return selected_; }
  // Answers the previous selection, -1 for none or when refused (no such
  // tab). Nobody is told.
  int32_t SetCurSel(int32_t index);
  // The user clicked the tab: TCN_SELCHANGING (non-zero refuses), the
  // selection, TCN_SELCHANGE. False when refused, already selected or no
  // such tab.
  bool ClickTab(int32_t index);

  // The tab's rectangle in client coordinates.
  BOOL GetItemRect(int32_t index, CRect* rect) const;
  // The tab under info->pt (client coordinates) with TCHT_ONITEMICON or
  // TCHT_ONITEMLABEL in flags; -1 and TCHT_NOWHERE when none.
  int32_t HitTest(TCHITTESTINFO* info) const;
  // larger false: a window rectangle (client coordinates of the parent)
  // becomes the display area below the tabs; true: the reverse.
  void AdjustRect(bool larger, CRect* rect) const;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  virtual bool OnReflectedNotify(NMHDR*, LRESULT*) { return false; }
  LRESULT Notify(int32_t code);

 private:
  struct Tab {
    std::string text;
    int32_t image = -1;
    LPARAM data = 0;
  };
  int32_t TabWidth(const Tab& tab) const;
  bool Valid(int32_t index) const { return index >= 0 && index < GetItemCount(); }

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  int32_t id_ = 0;
  KVImageList* images_ = nullptr;
  std::vector<Tab> tabs_;
  int32_t selected_ = -1;
};
