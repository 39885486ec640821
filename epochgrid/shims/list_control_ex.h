// LOCAL SHIM until the platform's report-style list view lands: a report
// list with columns (format, width, title, image, display order), rows with
// item data, state, image and stored cell texts, text by callback
// (LVN_GETDISPINFO), the notifications of a Win32 list view and a paint pass
// that runs the NM_CUSTOMDRAW stages against a recording device context.
//
// Notifications the control reflects to itself (the class library's
// ON_NOTIFY_REFLECT): LVN_GETDISPINFO, LVN_COLUMNCLICK, NM_CUSTOMDRAW.
// LVN_ITEMCHANGED and LVN_DELETEITEM go to the parent window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/list_view.h"
#include "platform/ui/window.h"

// Column masks and formats of LVCOLUMN.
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

constexpr UINT LVIF_DI_SETITEM = 0x1000;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<intptr_t>(-1));
constexpr int32_t I_IMAGECALLBACK = -1;

constexpr int32_t LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr int32_t LVN_GETDISPINFO = LVN_FIRST - 50;
constexpr int32_t HDN_FIRST = -300;
constexpr int32_t HDN_ENDDRAG = HDN_FIRST - 11;
constexpr int32_t NM_CUSTOMDRAW = -12;

constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

// Custom draw.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr DWORD CDDS_SUBITEM = 0x00020000;
constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_FOCUS = 0x0010;

// System colours a cell is painted with.
constexpr int32_t COLOR_WINDOW = 5;
constexpr int32_t COLOR_WINDOWTEXT = 8;
constexpr int32_t COLOR_HIGHLIGHT = 13;
constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
constexpr int32_t COLOR_GRAYTEXT = 17;

// DrawText flags.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

constexpr int32_t LVIR_BOUNDS = 0;
constexpr int32_t LVIR_LABEL = 2;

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

// What a paint pass drew: the cells' fills and texts, in order.
struct CRecordingDC {
  struct Fill {
    CRect rect;
    int32_t color = 0;
  };
  struct Text {
    std::string text;
    CRect rect;
    UINT format = 0;
    int32_t color = 0;  // the system colour it was written in
  };
  std::vector<Fill> fills;
  std::vector<Text> texts;
  int32_t text_color = COLOR_WINDOWTEXT;
  static constexpr int32_t kBlankWidth = 4;  // text extent of " "
};

struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage = 0;
  CRecordingDC* hdc = nullptr;
  CRect rc;
  uintptr_t dwItemSpec = 0;
  UINT uItemState = 0;
  LPARAM lItemlParam = 0;
};

struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  int32_t iSubItem = 0;
};

struct NMHEADER {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iButton = 0;
};

using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

class CListControlEx : public IWindowHandler {
 public:
  CListControlEx() = default;
  virtual ~CListControlEx();
  CListControlEx(const CListControlEx&) = delete;
  CListControlEx& operator=(const CListControlEx&) = delete;

  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  void DestroyWindow();
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetExtendedStyle() const { return ex_style_; }
  void SetExtendedStyle(DWORD mask, DWORD style) { ex_style_ = (ex_style_ & ~mask) | (style & mask); }

  // Columns. Orders stay a permutation: setting a column's order moves it
  // and shifts the others.
  int32_t InsertColumn(int32_t index, const LVCOLUMN* column);
  BOOL DeleteColumn(int32_t index);
  BOOL GetColumn(int32_t index, LVCOLUMN* column) const;
  BOOL SetColumn(int32_t index, const LVCOLUMN* column);
  int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // The column indices in display order.
  std::vector<int32_t> GetColumnOrderArray() const { return order_; }
  // The header item (column index) under an x of the header, -1 if none.
  int32_t HeaderHitTest(int32_t x) const;
  // The end of a header drag: the list hears HDN_ENDDRAG first (through
  // its parent's WM_NOTIFY, here directly) and the columns move only when
  // the handler answers FALSE.
  void DragHeader(int32_t column, int32_t new_order);

  // Rows.
  int32_t InsertItem(const LVITEM* item);
  BOOL DeleteAllItems();
  int32_t GetItemCount() const { return static_cast<int32_t>(rows_.size()); }
  LPARAM GetItemData(int32_t index) const;
  BOOL SetItemData(int32_t index, LPARAM data);
  UINT GetItemState(int32_t index, UINT mask) const;
  BOOL SetItemState(int32_t index, UINT state, UINT mask);
  int32_t GetNextItem(int32_t start, UINT flags) const;
  int32_t GetSelectedCount() const;
  // The cell's text as the list shows it: stored, or asked by callback.
  std::string GetItemText(int32_t index, int32_t sub_item);
  int32_t GetItemImage(int32_t index);
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM param);
  // The sub-item under a client point, or -1; the row in *row.
  int32_t SubItemHitTest(CPoint point, int32_t* row) const;
  void RedrawItems(int32_t first, int32_t last) { redraws_ += last - first + 1; }
  void InvalidateAll() { ++invalidations_; }
  int32_t Redraws() const { return redraws_; }
  int32_t Invalidations() const { return invalidations_; }

  // Runs the custom-draw stages over every row and shown sub-item.
  void Paint(CRecordingDC* dc);
  CRect GetItemRect(int32_t index, int32_t code) const;
  CRect GetSubItemRect(int32_t index, int32_t sub_item) const;

  // Images of the small image list: how many it holds (-1: no list).
  void SetSmallImageCount(int32_t count) { image_count_ = count; }
  int32_t GetSmallImageCount() const { return image_count_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Reflected notifications; answer true when handled (result in *result).
  virtual bool OnReflectedNotify(NMHDR* hdr, LRESULT* result) {
    (void)hdr;
    (void)result;
    return false;
  }
  // Messages of the derived list; false lets the control handle them.
  virtual bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    (void)msg, (void)wparam, (void)lparam, (void)result;
    return false;
  }
  LRESULT NotifyParent(NMHDR* hdr, int32_t code);
  LRESULT Reflect(NMHDR* hdr, int32_t code);

 private:
  struct Column {
    int32_t fmt = 0;
    int32_t width = 0;
    std::string text;
    int32_t image = 0;
  };
  struct Row {
    LPARAM data = 0;
    UINT state = 0;
    int32_t image = 0;
    bool text_callback = false;
    bool image_callback = false;
    std::vector<std::pair<int32_t, std::string>> texts;  // stored (sub-item, text)
  };
  bool Valid(int32_t index) const { return index >= 0 && index < GetItemCount(); }
  void ChangeState(int32_t index, UINT state, UINT mask);
  void SetOrder(int32_t column, int32_t order);

  HWND hwnd_ = nullptr;
  DWORD ex_style_ = 0;
  int32_t id_ = 0;
  int32_t image_count_ = -1;
  std::vector<Column> columns_;
  std::vector<int32_t> order_;
  std::vector<Row> rows_;
  int32_t redraws_ = 0;
  int32_t invalidations_ = 0;
};
