// A list-view control without a screen: entries with a text, an image and
// item data, a selection (one entry at most with LVS_SINGLESEL), in-place
// label editing (LVS_EDITLABELS) and the notifications a parent window
// gets from such a control (WM_NOTIFY). Entries take one row of
// kListRowHeight pixels each, from the top (below the header in report
// view), so hit tests answer as on a screen with that row height.
//
// Report view (LVS_REPORT) adds columns with a header control (a child
// window of the list, id 0), sub-item texts, texts asked by callback
// (LVN_GETDISPINFO), sorting by a comparison callback and custom drawing
// (NM_CUSTOMDRAW) run by Paint against a drawing context that records
// what is drawn. The values and the order of notifications follow the
// documented common-control behaviour.
//
// Notifications are offered to the list itself first (OnReflectedNotify,
// the class library's reflection); only those it leaves reach the parent.
//
// The operations are methods; the messages of the same names (LVM_...,
// HDM_...) reach them through the window too, so code that sends them
// works.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control_styles.h"
#include "platform/ui/custom_draw.h"
#include "platform/ui/header_control.h"

// List-view notification codes (the narrow-text forms).
constexpr int32_t LVN_FIRST = -100;
constexpr int32_t LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr int32_t LVN_DELETEITEM = LVN_FIRST - 3;
constexpr int32_t LVN_BEGINLABELEDIT = LVN_FIRST - 5;
constexpr int32_t LVN_ENDLABELEDIT = LVN_FIRST - 6;
constexpr int32_t LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr int32_t LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr int32_t LVN_GETDISPINFO = LVN_FIRST - 50;

// Item states and the masks of LVITEM.
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
// In an LVN_GETDISPINFO answer: the list keeps the text and asks no more.
constexpr UINT LVIF_DI_SETITEM = 0x1000;
// The state image index lives in bits 12-15 of the state.
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
// An item or sub-item text the parent gives on request (LVN_GETDISPINFO).
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<intptr_t>(-1));
constexpr int32_t I_IMAGECALLBACK = -1;
// GetNextItem flags.
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
// FindItem flags.
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
constexpr UINT LVFI_WRAP = 0x0020;
// Image list kinds.
constexpr int32_t LVSIL_NORMAL = 0;
constexpr int32_t LVSIL_SMALL = 1;

// List-view messages (narrow-text forms where it matters).
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_GETITEM = LVM_FIRST + 5;
constexpr UINT LVM_SETITEM = LVM_FIRST + 6;
constexpr UINT LVM_INSERTITEM = LVM_FIRST + 7;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_FINDITEM = LVM_FIRST + 13;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr UINT LVM_EDITLABEL = LVM_FIRST + 23;
constexpr UINT LVM_GETCOLUMN = LVM_FIRST + 25;
constexpr UINT LVM_SETCOLUMN = LVM_FIRST + 26;
constexpr UINT LVM_INSERTCOLUMN = LVM_FIRST + 27;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETITEMTEXT = LVM_FIRST + 45;
constexpr UINT LVM_SETITEMTEXT = LVM_FIRST + 46;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
constexpr UINT LVM_SETCOLUMNORDERARRAY = LVM_FIRST + 58;
constexpr UINT LVM_GETCOLUMNORDERARRAY = LVM_FIRST + 59;

// Extended list-view styles.
constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
// Each row gets a check box: state image 1 is unchecked, 2 checked.
constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

// LVCOLUMN masks and formats.
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr UINT LVCF_IMAGE = 0x0010;
constexpr UINT LVCF_ORDER = 0x0020;
constexpr int32_t LVCFMT_LEFT = 0x0000;
constexpr int32_t LVCFMT_RIGHT = 0x0001;
constexpr int32_t LVCFMT_CENTER = 0x0002;
constexpr int32_t LVCFMT_JUSTIFYMASK = 0x0003;
constexpr int32_t LVCFMT_IMAGE = 0x0800;

// Parts of an item's rectangle (LVM_GETITEMRECT).
constexpr int32_t LVIR_BOUNDS = 0;
constexpr int32_t LVIR_ICON = 1;
constexpr int32_t LVIR_LABEL = 2;

// LVHITTESTINFO flags.
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEM = 0x000E;

struct LVITEM {
  UINT mask = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  char* pszText = nullptr;  // null in LVN_ENDLABELEDIT: the edit was cancelled
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  LPARAM lParam = 0;
};

struct LVCOLUMN {
  UINT mask = 0;
  int32_t fmt = 0;
  int32_t cx = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iSubItem = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

struct LVHITTESTINFO {
  CPoint pt;
  UINT flags = 0;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
};

// The comparison LVM_SORTITEMS calls with the two rows' item data and the
// caller's parameter: negative, 0 or positive.
using PFNLVCOMPARE = int (*)(LPARAM item1, LPARAM item2, LPARAM sort_param);

struct LVFINDINFO {
  UINT flags = 0;
  const char* psz = nullptr;
  LPARAM lParam = 0;
};

// LVN_ITEMCHANGED and LVN_DELETEITEM.
struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  CPoint ptAction;
  LPARAM lParam = 0;
};

// LVN_ITEMACTIVATE.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  LPARAM lParam = 0;
};

// LVN_BEGINLABELEDIT, LVN_ENDLABELEDIT and LVN_GETDISPINFO.
struct NMLVDISPINFO {
  NMHDR hdr;
  LVITEM item;
};

struct KVImageList;

constexpr int32_t kListRowHeight = 16;

class CListCtrl : public IWindowHandler {
 public:
  CListCtrl();
  virtual ~CListCtrl();
  CListCtrl(const CListCtrl&) = delete;
  CListCtrl& operator=(const CListCtrl&) = delete;

  // Makes the control's window as a child of `parent` (which receives the
  // notifications); FALSE when it cannot be made or exists already. A
  // report-view list (LVS_REPORT) makes its header window too.
  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetStyle() const { return style_; }
  DWORD GetExStyle() const { return ex_style_; }
  void ModifyStyle(DWORD remove, DWORD add) { style_ = (style_ & ~remove) | add; }
  void ModifyStyleEx(DWORD remove, DWORD add) { ex_style_ = (ex_style_ & ~remove) | add; }
  // The list-view extended styles (LVS_EX_...): the bits of `mask` take
  // those of `style` (a zero mask means every bit). Answers the old ones.
  DWORD SetExtendedStyle(DWORD mask, DWORD style);
  DWORD GetExtendedStyle() const { return list_ex_style_; }

  // The image list of that kind (the control never owns it: the styles
  // say LVS_SHAREIMAGELISTS). Answers the one held before.
  KVImageList* SetImageList(KVImageList* list, int32_t kind);
  KVImageList* GetImageList(int32_t kind) const;

  // Inserts at `index` (clamped to the end); answers the new entry's index,
  // -1 for a negative index. LPSTR_TEXTCALLBACK as text (the pointer, not
  // its characters) asks the text by LVN_GETDISPINFO.
  int32_t InsertItem(int32_t index, const std::string& text, int32_t image = 0, LPARAM data = 0);
  // LVIF_TEXT (a text or LPSTR_TEXTCALLBACK), LVIF_IMAGE, LVIF_STATE,
  // LVIF_PARAM of iItem; answers the new index, -1 when refused. Inserting
  // tells the parent nothing.
  int32_t InsertItem(const LVITEM& item);
  // Tells the parent (LVN_DELETEITEM, with the entry's data) while the
  // entry still exists, then removes it. FALSE for no such entry.
  BOOL DeleteItem(int32_t index);
  // Deletes every entry as DeleteItem does, the first one first.
  BOOL DeleteAllItems();

  int32_t GetItemCount() const { return static_cast<int32_t>(items_.size()); }
  // The text of a cell (sub_item is the column index): the stored text, or
  // for a callback text the one the parent gives (LVN_GETDISPINFO; with
  // LVIF_DI_SETITEM in its answer the list keeps it). A sub-item never set
  // of a callback entry is asked by callback too.
  std::string GetItemText(int32_t index, int32_t sub_item = 0);
  BOOL SetItemText(int32_t index, int32_t sub_item, const std::string& text);
  LPARAM GetItemData(int32_t index) const;
  BOOL SetItemData(int32_t index, LPARAM data);
  int32_t GetItemImage(int32_t index);
  // LVM_SETITEM: the fields of item.mask (LVIF_TEXT of a sub-item,
  // LVIF_IMAGE, LVIF_PARAM, LVIF_STATE) of row item.iItem. FALSE for no
  // such row; a state change is told as SetItemState tells it.
  BOOL SetItem(const LVITEM& item);
  UINT GetItemState(int32_t index, UINT mask) const;
  // Selecting an entry of a single-selection list deselects the others;
  // a changed state is told to the parent (LVN_ITEMCHANGED). FALSE for no
  // such entry; index -1 sets the state of every entry.
  BOOL SetItemState(int32_t index, UINT state, UINT mask);
  // The next entry after `start` (-1: from the first) with all the states
  // of `flags` (LVNI_ALL: any); -1 when none.
  int32_t GetNextItem(int32_t start, UINT flags) const;
  int32_t GetSelectedCount() const;

  // LVFI_STRING: the first entry after `start` whose text equals the
  // searched text ignoring case (LVFI_PARTIAL: begins with it);
  // LVFI_PARAM: the first whose item data equals lParam; LVFI_WRAP goes on
  // from the top. -1 when none.
  int32_t FindItem(const LVFINDINFO& find, int32_t start = -1) const;

  // Starts in-place editing of an entry's text: the parent hears
  // LVN_BEGINLABELEDIT and refuses the edit by answering non-zero. Needs
  // LVS_EDITLABELS. False when no edit started (a running edit ends
  // cancelled first).
  bool EditLabel(int32_t index);
  bool IsEditing() const { return editing_.has_value(); }
  int32_t GetEditedItem() const { return editing_.value_or(-1); }
  // Ends the running edit with the typed text, or cancelled (no text): the
  // parent hears LVN_ENDLABELEDIT (pszText null when cancelled) and keeps
  // the typed text as the entry's by answering non-zero. False when no
  // edit runs.
  bool EndEditLabel(const std::optional<std::string>& text);

  // Check boxes (LVS_EX_CHECKBOXES): a row is checked when its state image
  // is 2, unchecked when it is 1. Rows inserted while the style is on,
  // and the rows present when it is switched on, start unchecked unless
  // given a state image. SetCheck changes the state image as SetItemState
  // does (LVN_ITEMCHANGED to the parent); FALSE for no such row.
  BOOL SetCheck(int32_t index, bool checked = true);
  bool GetCheck(int32_t index) const;
  // The user clicked the row's check box: it toggles (as SetCheck). False
  // for no such row, or without check boxes.
  bool ClickCheckBox(int32_t index);

  // The user activated the entry (a double click or Enter): the parent
  // hears LVN_ITEMACTIVATE. False for no such entry.
  bool ActivateItem(int32_t index);

  // The entry whose row holds the point (client coordinates), -1 if none.
  int32_t HitTest(CPoint point) const;

  // --- Report view -------------------------------------------------------
  // Inserts a column at `index` (clamped to the end) with the fields of
  // `column.mask`; its display position is iOrder with LVCF_ORDER, else
  // its index; the columns from there on shift one place right. Cell texts
  // of later columns move with their columns. Answers the index, -1 when
  // refused.
  int32_t InsertColumn(int32_t index, const LVCOLUMN& column);
  BOOL DeleteColumn(int32_t index);
  int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // Fills the fields of `column->mask`; a text is copied into pszText
  // (cchTextMax bytes with the terminating zero). FALSE for no such column.
  BOOL GetColumn(int32_t index, LVCOLUMN* column) const;
  // Sets the fields of `column.mask`. LVCF_ORDER moves the column to that
  // display position and shifts the others (the orders stay a permutation
  // of 0..n-1; a position past the end means the last).
  BOOL SetColumn(int32_t index, const LVCOLUMN& column);
  int32_t GetColumnWidth(int32_t index) const;
  BOOL SetColumnWidth(int32_t index, int32_t width);
  std::string GetColumnText(int32_t index) const;
  // Column indexes in display order.
  std::vector<int32_t> GetColumnOrderArray() const { return order_; }
  BOOL SetColumnOrderArray(const std::vector<int32_t>& order);
  // The display position of a column, -1 for none.
  int32_t GetColumnOrder(int32_t index) const;
  CHeaderCtrl* GetHeaderCtrl() { return header_ != nullptr && header_->GetSafeHwnd() != nullptr ? header_.get() : nullptr; }

  // Rectangles in client coordinates. LVIR_BOUNDS: the whole row;
  // LVIR_LABEL: the first column's cell, its display place. A sub-item
  // rectangle (column index) spans that column's place.
  BOOL GetItemRect(int32_t index, CRect* rect, int32_t code) const;
  BOOL GetSubItemRect(int32_t index, int32_t sub_item, int32_t code, CRect* rect) const;
  // The row and column index under info->pt (client coordinates); answers
  // the row, -1 when none (iSubItem is then -1 too when no column is there).
  int32_t SubItemHitTest(LVHITTESTINFO* info) const;

  // Orders the rows by the comparison (stable: equal rows keep their
  // order, whatever the comparison answers for them). States, texts and
  // item data move with their rows.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM sort_param);

  // The user clicked the header of a column: LVN_COLUMNCLICK with the
  // column index in iSubItem.
  bool ClickColumn(int32_t index);

  // Draws the rows as a screen paint would, through NM_CUSTOMDRAW: the
  // pre-paint stage, then for each row (when asked) the item stage and for
  // each column in display order (when asked) the sub-item stages; a stage
  // answered with CDRF_SKIPDEFAULT leaves the cell undrawn by the list. The
  // list's own drawing fills the cell and writes its text in the list's
  // colours (selected rows highlighted).
  void Paint(CDC& dc);
  // Marks the window for repainting (nothing happens until Paint).
  BOOL RedrawItems(int32_t first, int32_t last);
  void Invalidate() { ++invalidations_; }
  int32_t InvalidationCount() const { return invalidations_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Offers a notification of this control to the control itself (the
  // class library's reflection): true when handled, with the answer in
  // *result; the parent then hears nothing.
  virtual bool OnReflectedNotify(NMHDR* hdr, LRESULT* result);
  // Sends WM_NOTIFY to the parent window unless the control handles it
  // itself (OnReflectedNotify); 0 without a window.
  LRESULT Notify(NMHDR* hdr, int32_t code);

 private:
  friend class CHeaderCtrl;
  struct Cell {
    std::string text;
    bool callback = false;
    bool kept = false;  // an answer kept with LVIF_DI_SETITEM (it may be empty)
  };
  struct Item {
    std::vector<Cell> cells;  // by column index; cell 0 the item's text
    bool text_by_callback = false;  // inserted with LPSTR_TEXTCALLBACK: cells never set are asked
    int32_t image = 0;
    LPARAM data = 0;
    UINT state = 0;
  };
  struct Column {
    int32_t fmt = LVCFMT_LEFT;
    int32_t width = 0;
    std::string text;
    int32_t sub_item = 0;
    int32_t image = 0;
  };
  bool Valid(int32_t index) const { return index >= 0 && index < GetItemCount(); }
  bool ValidColumn(int32_t index) const { return index >= 0 && index < GetColumnCount(); }
  void ChangeState(int32_t index, UINT state, UINT mask);
  void MoveColumn(int32_t index, int32_t order);
  bool IsReport() const;
  int32_t RowsTop() const;
  int32_t ColumnLeft(int32_t index) const;
  void DrawCell(CDC& dc, int32_t row, int32_t column, const CRect& rect);
  LRESULT HandleListMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  DWORD list_ex_style_ = 0;
  int32_t id_ = 0;
  KVImageList* normal_images_ = nullptr;
  KVImageList* small_images_ = nullptr;
  std::vector<Item> items_;
  std::vector<Column> columns_;
  std::vector<int32_t> order_;  // column indexes in display order
  std::unique_ptr<CHeaderCtrl> header_;
  std::optional<int32_t> editing_;
  int32_t invalidations_ = 0;
};
