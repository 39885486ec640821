// The report view of CListCtrl: columns, their header, cell rectangles,
// sorting, custom drawing and the list's window messages.
#include <algorithm>
#include <cstring>

#include "platform/text/letter_buffer.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// A caption or cell into the caller's buffer, cut between letters.
size_t CopyText(const std::string& text, char* buffer, int32_t size) {
  // A negative size turned straight into size_t would become a huge count, so it is raised to 0
  // first.
  return kv::text::CopyToBuffer(text, buffer, static_cast<size_t>(std::max(size, 0)));
}

}  // namespace

// Keeps three things in step: columns_ gets the new column, order_ is renumbered and gains its
// index, and each row's cells are brought to the new column count. Any code that adds columns must
// do the same, because painting and hit tests use the values in order_ as subscripts into
// columns_.
int32_t CListCtrl::InsertColumn(int32_t index, const LVCOLUMN& source) {
  if (index < 0) return -1;
  index = std::min(index, GetColumnCount());
  Column column;
  if ((source.mask & LVCF_FMT) != 0) column.fmt = source.fmt;
  // Widths are stored as 0 or more here and in the other setters. ColumnLeft and the hit tests add
  // them up from left to right and count on edges that do not run backwards.
  if ((source.mask & LVCF_WIDTH) != 0) column.width = std::max(source.cx, 0);
  if ((source.mask & LVCF_TEXT) != 0 && source.pszText != nullptr) column.text = source.pszText;
  if ((source.mask & LVCF_IMAGE) != 0) column.image = source.iImage;
  column.sub_item = (source.mask & LVCF_SUBITEM) != 0 ? source.iSubItem : index;
  columns_.insert(columns_.begin() + index, column);
  // order_ holds column indexes, so those at or after the insertion point go up by one before the
  // new index joins. With order_ {1, 0} and index 1, this loop gives {2, 0}; a display position of
  // 1 then gives {2, 1, 0}.
  for (int32_t& c : order_)
    if (c >= index) ++c;
  const int32_t position = (source.mask & LVCF_ORDER) != 0 ? source.iOrder : index;
  // The clamp keeps the insertion within order_: a negative iOrder means the first place, one past
  // the end means the last.
  order_.insert(order_.begin() + std::clamp(position, 0, static_cast<int32_t>(order_.size())), index);
  // Cell texts belong to their columns: later columns' texts move along.
  for (Item& item : items_) {
    // Rows may hold fewer cells than there are columns. They are padded first so that begin() +
    // index exists for the insertion below.
    if (item.cells.size() < columns_.size()) item.cells.resize(columns_.size());
    if (index > 0) item.cells.insert(item.cells.begin() + index, Cell{});
    // Padding and insertion together can leave one cell too many, which is cut from the end. With
    // one column becoming two, a row of 1 cell grows to 2, then 3, and is cut back to 2. At least
    // one cell stays, since cell 0 is the item's own text.
    if (item.cells.size() > std::max<size_t>(columns_.size(), 1)) item.cells.resize(std::max<size_t>(columns_.size(), 1));
  }
  return index;
}

BOOL CListCtrl::DeleteColumn(int32_t index) {
  if (!ValidColumn(index)) return 0;
  columns_.erase(columns_.begin() + index);
  // The lookup relies on order_ being a permutation of the column indexes, so a valid index is
  // found. The loop below then closes the gap: deleting column 0 from {2, 0, 1} leaves {2, 1},
  // which becomes {1, 0}.
  order_.erase(std::find(order_.begin(), order_.end(), index));
  for (int32_t& c : order_)
    if (c > index) --c;
  for (Item& item : items_) {
    if (index == 0) {
      // The first column holds the item's own text; it stays with the item
      // while the next column's texts become sub-items one place left.
      if (item.cells.size() > 1) item.cells.erase(item.cells.begin() + 1);
    } else if (static_cast<size_t>(index) < item.cells.size()) {
      item.cells.erase(item.cells.begin() + index);
    }
  }
  return 1;
}

// out->mask is input: it picks the fields to fill, and the others keep what the caller had in
// them. The order is looked up in order_, as the column itself does not store its place.
BOOL CListCtrl::GetColumn(int32_t index, LVCOLUMN* out) const {
  if (out == nullptr || !ValidColumn(index)) return 0;
  const Column& column = columns_[static_cast<size_t>(index)];
  if ((out->mask & LVCF_FMT) != 0) out->fmt = column.fmt;
  if ((out->mask & LVCF_WIDTH) != 0) out->cx = column.width;
  if ((out->mask & LVCF_TEXT) != 0) CopyText(column.text, out->pszText, out->cchTextMax);
  if ((out->mask & LVCF_SUBITEM) != 0) out->iSubItem = column.sub_item;
  if ((out->mask & LVCF_IMAGE) != 0) out->iImage = column.image;
  if ((out->mask & LVCF_ORDER) != 0) out->iOrder = GetColumnOrder(index);
  return 1;
}

BOOL CListCtrl::SetColumn(int32_t index, const LVCOLUMN& source) {
  if (!ValidColumn(index)) return 0;
  Column& column = columns_[static_cast<size_t>(index)];
  if ((source.mask & LVCF_FMT) != 0) column.fmt = source.fmt;
  if ((source.mask & LVCF_WIDTH) != 0) column.width = std::max(source.cx, 0);
  // Asking for the text with a null pointer clears the caption; leaving LVCF_TEXT out of the mask
  // keeps it.
  if ((source.mask & LVCF_TEXT) != 0) column.text = source.pszText != nullptr ? source.pszText : "";
  if ((source.mask & LVCF_SUBITEM) != 0) column.sub_item = source.iSubItem;
  if ((source.mask & LVCF_IMAGE) != 0) column.image = source.iImage;
  if ((source.mask & LVCF_ORDER) != 0) MoveColumn(index, source.iOrder);
  return 1;
}

// Takes the index out of order_ and puts it back at its new place, so order_ stays a permutation.
// SetColumn and the header's DragItem both move columns through here.
void CListCtrl::MoveColumn(int32_t index, int32_t order) {
  auto at = std::find(order_.begin(), order_.end(), index);
  if (at == order_.end()) return;
  order_.erase(at);
  // The clamp comes after the removal, when order_ is one shorter, so its size is the last place.
  // Moving column 0 of {0, 1, 2} to 2 gives {1, 2} and then {1, 2, 0}; a request for 9 ends the
  // same way.
  order = std::clamp(order, 0, static_cast<int32_t>(order_.size()));
  order_.insert(order_.begin() + order, index);
}

int32_t CListCtrl::GetColumnWidth(int32_t index) const {
  return ValidColumn(index) ? columns_[static_cast<size_t>(index)].width : 0;
}

BOOL CListCtrl::SetColumnWidth(int32_t index, int32_t width) {
  if (!ValidColumn(index)) return 0;
  columns_[static_cast<size_t>(index)].width = std::max(width, 0);
  return 1;
}

std::string CListCtrl::GetColumnText(int32_t index) const {
  return ValidColumn(index) ? columns_[static_cast<size_t>(index)].text : std::string();
}

// Accepts nothing but a permutation of 0..n-1, checked on a sorted copy; a refused array leaves
// order_ as it was. {2, 0, 1} sorts to {0, 1, 2} and passes, while {0, 0, 2} fails at place 1.
// Without this check a bad index would later be used as a subscript into columns_.
BOOL CListCtrl::SetColumnOrderArray(const std::vector<int32_t>& order) {
  if (order.size() != columns_.size()) return 0;
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<int32_t>(i)) return 0;
  order_ = order;
  return 1;
}

int32_t CListCtrl::GetColumnOrder(int32_t index) const {
  auto at = std::find(order_.begin(), order_.end(), index);
  return at == order_.end() ? -1 : static_cast<int32_t>(at - order_.begin());
}

// Adds the widths of the columns shown before this one. With widths 50, 30 and 20 and order {2, 0,
// 1}, column 1 starts at 20 + 50 = 70. The answer is -1 for an index that order_ does not hold.
int32_t CListCtrl::ColumnLeft(int32_t index) const {
  int32_t left = 0;
  for (int32_t c : order_) {
    if (c == index) return left;
    left += columns_[static_cast<size_t>(c)].width;
  }
  return -1;
}

BOOL CListCtrl::GetItemRect(int32_t index, CRect* rect, int32_t code) const {
  if (rect == nullptr || !Valid(index)) return 0;
  const int32_t top = RowsTop() + index * kListRowHeight;
  int32_t total = 0;
  for (const Column& column : columns_) total += column.width;
  // Without report columns there are no widths to add up, so the row is as wide as the window, or
  // 0 wide when there is no window.
  if (!IsReport() || columns_.empty()) {
    CRect window;
    total = hwnd_ != nullptr && GetWindowRect(hwnd_, &window) ? window.Width() : 0;
  }
  *rect = CRect(0, top, total, top + kListRowHeight);
  if (code == LVIR_LABEL && IsReport() && !columns_.empty()) {
    // Column 0 can be moved away from the left edge, so its left side comes from the display
    // order.
    const int32_t left = ColumnLeft(0);
    rect->left = left;
    rect->right = left + columns_[0].width;
  }
  return 1;
}

BOOL CListCtrl::GetSubItemRect(int32_t index, int32_t sub_item, int32_t code, CRect* rect) const {
  if (rect == nullptr || !Valid(index) || !ValidColumn(sub_item)) return 0;
  // For column 0, LVIR_BOUNDS is turned into LVIR_LABEL, because GetItemRect answers LVIR_BOUNDS
  // with the whole row. Paint asks for cells with LVIR_BOUNDS and would otherwise fill the full
  // row when drawing the first column in report view.
  if (sub_item == 0) return GetItemRect(index, rect, code == LVIR_BOUNDS ? LVIR_LABEL : code);
  const int32_t top = RowsTop() + index * kListRowHeight;
  const int32_t left = ColumnLeft(sub_item);
  *rect = CRect(left, top, left + columns_[static_cast<size_t>(sub_item)].width, top + kListRowHeight);
  return 1;
}

int32_t CListCtrl::SubItemHitTest(LVHITTESTINFO* info) const {
  if (info == nullptr) return -1;
  // The result fields are set to a miss first, so the early returns below leave no old values in
  // the caller's structure.
  info->iItem = -1;
  info->iSubItem = -1;
  info->flags = LVHT_NOWHERE;
  const int32_t row = HitTest(info->pt);
  if (row < 0) return -1;
  int32_t left = 0;
  for (int32_t c : order_) {
    const int32_t width = columns_[static_cast<size_t>(c)].width;
    // The left edge belongs to the column and the right edge to the next one, so a column of width
    // 0 is not hit. With widths 50 and 30 and order {1, 0}, x = 29 is in column 1 and x = 30 in
    // column 0. A point right of the last column counts as a miss even on a row.
    if (info->pt.x >= left && info->pt.x < left + width) {
      info->iItem = row;
      info->iSubItem = c;
      info->flags = LVHT_ONITEMLABEL;
      return row;
    }
    left += width;
  }
  return -1;
}

// Merges runs of 1, 2, 4 and so on until one run covers all rows. The rows are moved out of items_
// for the duration, so the comparison has to work from the item data it is given: the list holds
// no rows while it runs. Data 3, 1, 2 becomes 1, 3, 2 after the first pass and 1, 2, 3 after the
// second.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, LPARAM sort_param) {
  if (compare == nullptr) return 0;
  // A merge sort of our own: it never reads outside the rows whatever the
  // comparison answers (an inconsistent one only gives some order).
  std::vector<Item> rows = std::move(items_);
  std::vector<Item> buffer(rows.size());
  for (size_t width = 1; width < rows.size(); width *= 2) {
    for (size_t lo = 0; lo < rows.size(); lo += 2 * width) {
      // Both bounds stop at the row count. A last run without a partner gets mid == hi and is
      // moved across unchanged.
      const size_t mid = std::min(lo + width, rows.size());
      const size_t hi = std::min(lo + 2 * width, rows.size());
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        // The right row goes first only when it compares strictly less. On a tie the left row is
        // taken, which is what keeps equal rows in their order.
        if (compare(rows[b].data, rows[a].data, sort_param) < 0) {
          buffer[out++] = std::move(rows[b++]);
        } else {
          buffer[out++] = std::move(rows[a++]);
        }
      }
      while (a < mid) buffer[out++] = std::move(rows[a++]);
      while (b < hi) buffer[out++] = std::move(rows[b++]);
    }
    // The merged rows become the source of the next pass, and the moved-from ones serve as the
    // buffer to overwrite.
    rows.swap(buffer);
  }
  items_ = std::move(rows);
  // editing_ holds a row index, which could name a different row after the sort.
  editing_.reset();
  ++invalidations_;
  return 1;
}

// Reached from the header's WM_LBUTTONUP as well as by direct call. The row is -1 because the
// click belongs to no entry. The parent's answer is not used; true means that the column exists.
bool CListCtrl::ClickColumn(int32_t index) {
  if (!ValidColumn(index)) return false;
  NMLISTVIEW info;
  info.iItem = -1;
  info.iSubItem = index;
  Notify(&info.hdr, LVN_COLUMNCLICK);
  return true;
}

BOOL CListCtrl::RedrawItems(int32_t first, int32_t last) {
  // An empty range is refused, such as 0 to count - 1 on an empty list. The range itself is not
  // stored; the call just counts as one more invalidation.
  if (first > last) return 0;
  ++invalidations_;
  return 1;
}

void CListCtrl::DrawCell(CDC& dc, int32_t row, int32_t column, const CRect& rect) {
  const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  dc.FillRect(rect, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const COLORREF old = dc.SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // The mask drops the other format bits, such as LVCFMT_IMAGE: 0x0801 leaves 0x0001,
  // right-aligned.
  const int32_t justify = columns_[static_cast<size_t>(column)].fmt & LVCFMT_JUSTIFYMASK;
  const UINT align = justify == LVCFMT_RIGHT ? DT_RIGHT : justify == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
  // For a callback text, GetItemText asks the parent (LVN_GETDISPINFO), so drawing a cell can run
  // the parent's code.
  dc.DrawText(GetItemText(row, column), rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
  // The context gets its former text colour back, so a selected cell's highlight colour does not
  // carry over to what is drawn next.
  dc.SetTextColor(old);
}

// Each answer to a stage decides which further stages are sent. Handlers run in the middle of the
// loops and may change the list, so the row is checked again after each row or cell notification.
// When it no longer exists, painting ends there and the remaining stages are not sent.
void CListCtrl::Paint(CDC& dc) {
  NMLVCUSTOMDRAW draw;
  draw.nmcd.hdc = &dc;
  draw.nmcd.dwDrawStage = CDDS_PREPAINT;
  if (hwnd_ != nullptr) GetWindowRect(hwnd_, &draw.nmcd.rc);
  const LRESULT whole = Notify(&draw.nmcd.hdr, NM_CUSTOMDRAW);
  for (int32_t row = 0; row < GetItemCount(); ++row) {
    NMLVCUSTOMDRAW item;
    item.nmcd.hdc = &dc;
    item.nmcd.dwItemSpec = static_cast<UINT_PTR>(row);
    const UINT state = GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
    item.nmcd.uItemState = ((state & LVIS_SELECTED) != 0 ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) != 0 ? CDIS_FOCUS : 0);
    item.nmcd.lItemlParam = GetItemData(row);
    GetItemRect(row, &item.nmcd.rc, LVIR_BOUNDS);
    // Stays at the default when the parent did not ask for item stages: the cells are then drawn
    // by the list, with no cell or item post-paint stages.
    LRESULT item_answer = CDRF_DODEFAULT;
    if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
      item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      item_answer = Notify(&item.nmcd.hdr, NM_CUSTOMDRAW);
      if (!Valid(row)) return;  // the handler changed the rows
    }
    if ((item_answer & CDRF_SKIPDEFAULT) == 0) {
      // The loop runs over a copy, as a handler that moves, adds or deletes columns would change
      // order_ under the iteration. Indexes that went out of range meanwhile are skipped by the
      // check below.
      const std::vector<int32_t> order = order_;
      for (int32_t column : order) {
        if (!ValidColumn(column)) continue;
        CRect cell;
        GetSubItemRect(row, column, LVIR_BOUNDS, &cell);
        LRESULT sub_answer = CDRF_DODEFAULT;
        // Copied after the item stage, so the cell starts with the row's state and data and with
        // what the handler left in the structure.
        NMLVCUSTOMDRAW sub = item;
        sub.iSubItem = column;
        sub.nmcd.rc = cell;
        if (IsReport() && (item_answer & CDRF_NOTIFYSUBITEMDRAW) != 0) {
          sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
          sub_answer = Notify(&sub.nmcd.hdr, NM_CUSTOMDRAW);
          if (!Valid(row)) return;
        }
        // Drawing uses the list's own cell rectangle, not sub.nmcd.rc, which the handler could
        // have altered.
        if ((sub_answer & CDRF_SKIPDEFAULT) == 0) DrawCell(dc, row, column, cell);
        if ((sub_answer & CDRF_NOTIFYPOSTPAINT) != 0) {
          sub.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
          // Set again so that the post-paint stage reports the cell's real place whatever the
          // pre-paint handler wrote there.
          sub.nmcd.rc = cell;
          Notify(&sub.nmcd.hdr, NM_CUSTOMDRAW);
          if (!Valid(row)) return;
        }
      }
    }
    // Tested apart from CDRF_SKIPDEFAULT: a handler that draws the whole row itself can still ask
    // for this stage.
    if ((item_answer & CDRF_NOTIFYPOSTPAINT) != 0) {
      item.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      Notify(&item.nmcd.hdr, NM_CUSTOMDRAW);
      if (!Valid(row)) return;
    }
  }
  if ((whole & CDRF_NOTIFYPOSTPAINT) != 0) {
    draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
    Notify(&draw.nmcd.hdr, NM_CUSTOMDRAW);
  }
}

LRESULT CListCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      // The header follows the list's new width, the low word of lparam. It keeps its fixed height
      // and its place at the top.
      if (header_->hwnd_ != nullptr)
        SetWindowPos(header_->hwnd_, nullptr, 0, 0, static_cast<int32_t>(lparam & 0xFFFF), kHeaderHeight,
                     SWP_NOMOVE | SWP_NOZORDER);
      return 0;
    case WM_DESTROY:
      // Destroying the list view deletes its rows, each told to the parent.
      DeleteAllItems();
      if (editing_) editing_.reset();
      header_->hwnd_ = nullptr;
      hwnd_ = nullptr;
      return 0;
    case WM_NOTIFY:
      // The header reads a non-zero answer to HDN_BEGINDRAG or HDN_ENDDRAG as a refusal, so 0 here
      // is what lets columns be dragged.
      return 0;  // the header's notifications: let the header go on
    default:
      return HandleListMessage(hwnd, msg, wparam, lparam);
  }
}

LRESULT CListCtrl::HandleListMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The cast brings a wparam of -1 back as index -1, which has its own meaning in some messages:
  // every entry for LVM_SETITEMSTATE, start from the first for LVM_GETNEXTITEM and LVM_FINDITEM.
  const auto index = static_cast<int32_t>(wparam);
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return GetItemCount();
    case LVM_INSERTITEM:
      // A null structure gives -1 in the messages that answer an index, since 0 would name the
      // first entry; those that answer success or a length give 0.
      return lparam == 0 ? -1 : InsertItem(*reinterpret_cast<const LVITEM*>(lparam));
    case LVM_DELETEITEM:
      return DeleteItem(index);
    case LVM_DELETEALLITEMS:
      return DeleteAllItems();
    case LVM_GETNEXTITEM:
      return GetNextItem(index, static_cast<UINT>(lparam));
    case LVM_FINDITEM:
      return lparam == 0 ? -1 : FindItem(*reinterpret_cast<const LVFINDINFO*>(lparam), index);
    case LVM_EDITLABEL:
      // Editing creates no edit window here, so the list's own handle stands for success and 0 for
      // a refused edit.
      return EditLabel(index) ? reinterpret_cast<LRESULT>(hwnd) : 0;
    case LVM_SETITEM:
      return lparam == 0 ? 0 : SetItem(*reinterpret_cast<const LVITEM*>(lparam));
    case LVM_SETITEMSTATE: {
      if (lparam == 0) return 0;
      const auto* item = reinterpret_cast<const LVITEM*>(lparam);
      return SetItemState(index, item->state, item->stateMask);
    }
    case LVM_GETITEMSTATE:
      return static_cast<LRESULT>(GetItemState(index, static_cast<UINT>(lparam)));
    case LVM_GETITEMTEXT: {
      if (lparam == 0) return 0;
      auto* item = reinterpret_cast<LVITEM*>(lparam);
      const std::string text = GetItemText(index, item->iSubItem);
      return static_cast<LRESULT>(CopyText(text, item->pszText, item->cchTextMax));
    }
    case LVM_SETITEMTEXT: {
      if (lparam == 0) return 0;
      const auto* item = reinterpret_cast<const LVITEM*>(lparam);
      return SetItemText(index, item->iSubItem, item->pszText != nullptr ? item->pszText : "");
    }
    case LVM_GETCOLUMN:
      return GetColumn(index, reinterpret_cast<LVCOLUMN*>(lparam));
    case LVM_SETCOLUMN:
      return lparam == 0 ? 0 : SetColumn(index, *reinterpret_cast<const LVCOLUMN*>(lparam));
    case LVM_INSERTCOLUMN:
      return lparam == 0 ? -1 : InsertColumn(index, *reinterpret_cast<const LVCOLUMN*>(lparam));
    case LVM_DELETECOLUMN:
      return DeleteColumn(index);
    case LVM_GETCOLUMNWIDTH:
      return GetColumnWidth(index);
    case LVM_SETCOLUMNWIDTH:
      return SetColumnWidth(index, static_cast<int32_t>(lparam));
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(header_->GetSafeHwnd());
    case LVM_SORTITEMS:
      // The parameters are crossed compared with the method: lparam carries the comparison
      // function and wparam the value handed to it.
      return SortItems(reinterpret_cast<PFNLVCOMPARE>(lparam), static_cast<LPARAM>(wparam));
    case LVM_GETSELECTEDCOUNT:
      return GetSelectedCount();
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(SetExtendedStyle(static_cast<DWORD>(wparam), static_cast<DWORD>(lparam)));
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(GetExtendedStyle());
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<CRect*>(lparam);
      // The rectangle is input and output: the caller puts the LVIR_ code into left. It is passed
      // by value, so it is read before GetItemRect overwrites the rectangle.
      return rect == nullptr ? 0 : GetItemRect(index, rect, rect->left);
    }
    case LVM_GETSUBITEMRECT: {
      auto* rect = reinterpret_cast<CRect*>(lparam);
      // On input top holds the column index and left the LVIR_ code; both are read before the
      // result replaces them.
      return rect == nullptr ? 0 : GetSubItemRect(index, rect->top, rect->left, rect);
    }
    case LVM_SUBITEMHITTEST:
      return SubItemHitTest(reinterpret_cast<LVHITTESTINFO*>(lparam));
    case LVM_REDRAWITEMS:
      return RedrawItems(index, static_cast<int32_t>(lparam));
    case LVM_GETCOLUMNORDERARRAY: {
      auto* out = reinterpret_cast<int32_t*>(lparam);
      // wparam is the number of places in the caller's array. With fewer places than columns
      // nothing is written; with more, the places past the column count stay untouched.
      if (out == nullptr || index < GetColumnCount()) return 0;
      std::copy(order_.begin(), order_.end(), out);
      return 1;
    }
    case LVM_SETCOLUMNORDERARRAY: {
      const auto* in = reinterpret_cast<const int32_t*>(lparam);
      if (in == nullptr) return 0;
      // A negative count becomes an empty array, as in + index would otherwise lie before in.
      // SetColumnOrderArray then checks the length and the contents.
      return SetColumnOrderArray(std::vector<int32_t>(in, in + std::max(index, 0)));
    }
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

// --- The header ------------------------------------------------------------

int32_t CHeaderCtrl::GetItemCount() const { return list_.GetColumnCount(); }

// Works in the header's own coordinates and walks the same order_ and widths as the list's
// SubItemHitTest, so both find the same column for the same x.
int32_t CHeaderCtrl::HitTest(HDHITTESTINFO* info) const {
  if (info == nullptr) return -1;
  info->iItem = -1;
  info->flags = HHT_NOWHERE;
  if (info->pt.y < 0 || info->pt.y >= kHeaderHeight || info->pt.x < 0) return -1;
  int32_t left = 0;
  for (int32_t c : list_.order_) {
    const int32_t width = list_.columns_[static_cast<size_t>(c)].width;
    // The upper bound is enough: x below 0 was refused above, and x lies at or past left each time
    // the loop goes on.
    if (info->pt.x < left + width) {
      info->iItem = c;
      info->flags = HHT_ONHEADER;
      return c;
    }
    left += width;
  }
  return -1;
}

BOOL CHeaderCtrl::GetItemRect(int32_t index, CRect* rect) const {
  if (rect == nullptr || !list_.ValidColumn(index)) return 0;
  const int32_t left = list_.ColumnLeft(index);
  *rect = CRect(left, 0, left + list_.columns_[static_cast<size_t>(index)].width, kHeaderHeight);
  return 1;
}

// The header reports to the list's window, not to the list's parent. SendMessage returns after the
// handler has run, so callers can pass structures from their stack and read changes to them
// afterwards.
LRESULT CHeaderCtrl::Notify(NMHDR* hdr, int32_t code) {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = 0;
  hdr->code = code;
  if (hwnd_ == nullptr || list_.hwnd_ == nullptr) return 0;
  return SendMessage(list_.hwnd_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(hdr));
}

// Plays a whole drag in one call: begin, drop, then the move. A non-zero answer to either
// notification leaves the order alone and gives false.
bool CHeaderCtrl::DragItem(int32_t index, int32_t order) {
  if (!list_.ValidColumn(index) || hwnd_ == nullptr) return false;
  HDITEM item;
  item.mask = HDI_ORDER;
  item.iOrder = list_.GetColumnOrder(index);
  NMHEADER begin;
  begin.iItem = index;
  begin.pitem = &item;
  if (Notify(&begin.hdr, HDN_BEGINDRAG) != 0) return false;
  // The target is limited to the existing places, so with 3 columns a request for 9 is announced
  // as 2. The inner max keeps the upper bound at 0 or more, as std::clamp needs bounds in order
  // even if the first handler removed all columns.
  item.iOrder = std::clamp(order, 0, std::max(list_.GetColumnCount() - 1, 0));
  NMHEADER end;
  end.iItem = index;
  end.pitem = &item;
  // The parent hears of the drop while the items still stand where they
  // were; non-zero keeps them there.
  if (Notify(&end.hdr, HDN_ENDDRAG) != 0) return false;
  // The handler may have deleted columns while it ran, so the index is checked again.
  if (!list_.ValidColumn(index)) return false;
  // Takes the position from item, which the drop handler could reach through pitem and change;
  // MoveColumn clamps whatever it finds there.
  list_.MoveColumn(index, item.iOrder);
  return true;
}

LRESULT CHeaderCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      hwnd_ = nullptr;
      return 0;
    case WM_LBUTTONUP: {
      HDHITTESTINFO hit;
      // The 16-bit casts keep the sign of the coordinates: a low word of 0xFFFF is -1, which
      // HitTest refuses, and not 65535.
      hit.pt = CPoint{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
      const int32_t item = HitTest(&hit);
      if (item >= 0) list_.ClickColumn(item);
      return 0;
    }
    case HDM_GETITEMCOUNT:
      return GetItemCount();
    case HDM_HITTEST:
      return HitTest(reinterpret_cast<HDHITTESTINFO*>(lparam));
    case HDM_GETITEMRECT:
      return GetItemRect(static_cast<int32_t>(wparam), reinterpret_cast<CRect*>(lparam));
    case HDM_ORDERTOINDEX: {
      const auto position = static_cast<size_t>(wparam);
      // A position past the last column is answered unchanged.
      return position < list_.order_.size() ? list_.order_[position] : static_cast<LRESULT>(wparam);
    }
    case HDM_GETORDERARRAY: {
      auto* out = reinterpret_cast<int32_t*>(lparam);
      // As with the list's own message, wparam gives the size of the caller's array, and one too
      // small for all columns gets nothing.
      if (out == nullptr || static_cast<int32_t>(wparam) < GetItemCount()) return 0;
      std::copy(list_.order_.begin(), list_.order_.end(), out);
      return 1;
    }
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
