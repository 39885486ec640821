/*
 * Keeps a list control's columns, rows and header order in vectors and imitates the list view's
 * messages around them. Row deletions and state changes are announced to the parent through
 * NotifyParent, while requests for text, images and custom drawing go to the class itself through
 * Reflect. The header order lists column indices from left to right and must stay a permutation of
 * them, because hit tests, cell rectangles and painting all walk it. Handlers run in the middle of
 * these methods and may change the rows, so indices are checked again after some calls.
 */
#include "epochgrid/shims/list_control_ex.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/messages.h"

// Derived parts are already gone at this point, so messages sent during this destruction reach
// only this class's versions of the virtual methods.
CListControlEx::~CListControlEx() { DestroyWindow(); }

BOOL CListControlEx::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  // Set before the window exists so that notifications sent during creation already carry the id.
  id_ = id;
  hwnd_ = CreateWindow("SysListView32", "", style, rect, parent, id, this);
  return hwnd_ != nullptr ? 1 : 0;
}

void CListControlEx::DestroyWindow() {
  if (hwnd_ == nullptr) return;
  // The WM_DESTROY handler clears hwnd_, so the handle is kept in a local.
  HWND hwnd = hwnd_;
  if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
  hwnd_ = nullptr;
}

int32_t CListControlEx::InsertColumn(int32_t index, const LVCOLUMN* column) {
  if (column == nullptr || index < 0) return -1;
  index = std::min(index, GetColumnCount());
  Column c;
  if (column->mask & LVCF_FMT) c.fmt = column->fmt;
  if (column->mask & LVCF_WIDTH) c.width = column->cx;
  if ((column->mask & LVCF_TEXT) && column->pszText != nullptr) c.text = column->pszText;
  if (column->mask & LVCF_IMAGE) c.image = column->iImage;
  columns_.insert(columns_.begin() + index, c);
  // Indices at or above the new one move up before it is added. Inserting column 1 into the order
  // {1, 0} first gives {2, 0} and then {2, 1, 0}.
  for (int32_t& o : order_)
    if (o >= index) ++o;
  order_.insert(order_.begin() + std::min<size_t>(static_cast<size_t>(index), order_.size()), index);
  // Stored texts are keyed by column index and would now belong to the wrong columns.
  for (Row& r : rows_) r.texts.clear();
  return index;
}

BOOL CListControlEx::DeleteColumn(int32_t index) {
  if (index < 0 || index >= GetColumnCount()) return 0;
  columns_.erase(columns_.begin() + index);
  // The index leaves the order and higher ones close the gap: deleting column 0 from {2, 0, 1}
  // leaves {2, 1}, which becomes {1, 0}.
  order_.erase(std::find(order_.begin(), order_.end(), index));
  for (int32_t& o : order_)
    if (o > index) --o;
  for (Row& r : rows_) r.texts.clear();
  return 1;
}

BOOL CListControlEx::GetColumn(int32_t index, LVCOLUMN* column) const {
  if (column == nullptr || index < 0 || index >= GetColumnCount()) return 0;
  const Column& c = columns_[static_cast<size_t>(index)];
  if (column->mask & LVCF_FMT) column->fmt = c.fmt;
  if (column->mask & LVCF_WIDTH) column->cx = c.width;
  // One place is kept for the terminator, so "Epoch" read with cchTextMax 5 comes back as "Epoc".
  if ((column->mask & LVCF_TEXT) && column->pszText != nullptr && column->cchTextMax > 0) {
    const size_t n = std::min(c.text.size(), static_cast<size_t>(column->cchTextMax - 1));
    std::memcpy(column->pszText, c.text.data(), n);
    column->pszText[n] = '\0';
  }
  if (column->mask & LVCF_SUBITEM) column->iSubItem = index;
  if (column->mask & LVCF_IMAGE) column->iImage = c.image;
  if (column->mask & LVCF_ORDER)
    column->iOrder = static_cast<int32_t>(std::find(order_.begin(), order_.end(), index) - order_.begin());
  return 1;
}

// The column must exist. After the erase one entry is missing, so the highest clamped position is
// the end of the vector: moving column 0 to position 2 in {0, 1, 2} gives {1, 2, 0}.
void CListControlEx::SetOrder(int32_t column, int32_t order) {
  order = std::clamp(order, 0, GetColumnCount() - 1);
  order_.erase(std::find(order_.begin(), order_.end(), column));
  order_.insert(order_.begin() + order, column);
}

BOOL CListControlEx::SetColumn(int32_t index, const LVCOLUMN* column) {
  if (column == nullptr || index < 0 || index >= GetColumnCount()) return 0;
  Column& c = columns_[static_cast<size_t>(index)];
  if (column->mask & LVCF_FMT) c.fmt = column->fmt;
  if (column->mask & LVCF_WIDTH) c.width = column->cx;
  if ((column->mask & LVCF_TEXT) && column->pszText != nullptr) c.text = column->pszText;
  if (column->mask & LVCF_IMAGE) c.image = column->iImage;
  if (column->mask & LVCF_ORDER) SetOrder(index, column->iOrder);
  return 1;
}

// Adds up widths in display order. With order {1, 0} and widths of 50 for column 0 and 30 for
// column 1, x = 40 lies past column 1 and returns 0. A negative width counts as zero.
int32_t CListControlEx::HeaderHitTest(int32_t x) const {
  int32_t left = 0;
  for (int32_t column : order_) {
    const int32_t width = std::max(columns_[static_cast<size_t>(column)].width, 0);
    if (x >= left && x < left + width) return column;
    left += width;
  }
  return -1;
}

void CListControlEx::DragHeader(int32_t column, int32_t new_order) {
  if (column < 0 || column >= GetColumnCount()) return;
  NMHEADER info;
  info.iItem = column;
  info.hdr.hwndFrom = hwnd_;
  info.hdr.idFrom = 0;
  info.hdr.code = HDN_ENDDRAG;
  // The header's parent is the list: its WM_NOTIFY handler decides.
  const LRESULT refused = hwnd_ != nullptr ? SendMessage(hwnd_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)) : 0;
  // A nonzero answer leaves the order alone. A list without a window has nobody to ask, so the
  // move goes through.
  if (refused == 0) SetOrder(column, new_order);
}

int32_t CListControlEx::InsertItem(const LVITEM* item) {
  if (item == nullptr || item->iItem < 0) return -1;
  // A position past the end appends the row.
  const int32_t index = std::min(item->iItem, GetItemCount());
  Row r;
  if (item->mask & LVIF_PARAM) r.data = item->lParam;
  if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
  if (item->mask & LVIF_IMAGE) {
    r.image = item->iImage;
    r.image_callback = item->iImage == I_IMAGECALLBACK;
  }
  if (item->mask & LVIF_TEXT) {
    // The callback marker is a special pointer value, not a string, so it is compared before the
    // text is read.
    if (item->pszText == LPSTR_TEXTCALLBACK) {
      r.text_callback = true;
    } else if (item->pszText != nullptr) {
      r.texts.emplace_back(0, item->pszText);
    }
  }
  rows_.insert(rows_.begin() + index, std::move(r));
  return index;
}

BOOL CListControlEx::DeleteAllItems() {
  // The parent is told while the row is still stored, so it can free the data. The second check
  // for an empty vector covers a handler that removed rows itself.
  while (!rows_.empty()) {
    NMLISTVIEW info;
    info.iItem = 0;
    info.lParam = rows_.front().data;
    NotifyParent(&info.hdr, LVN_DELETEITEM);
    if (!rows_.empty()) rows_.erase(rows_.begin());
  }
  return 1;
}

LPARAM CListControlEx::GetItemData(int32_t index) const { return Valid(index) ? rows_[static_cast<size_t>(index)].data : 0; }

BOOL CListControlEx::SetItemData(int32_t index, LPARAM data) {
  if (!Valid(index)) return 0;
  rows_[static_cast<size_t>(index)].data = data;
  return 1;
}

UINT CListControlEx::GetItemState(int32_t index, UINT mask) const {
  return Valid(index) ? rows_[static_cast<size_t>(index)].state & mask : 0;
}

void CListControlEx::ChangeState(int32_t index, UINT state, UINT mask) {
  Row& r = rows_[static_cast<size_t>(index)];
  const UINT old_state = r.state;
  // Only bits in the mask change: old state 1 with state 2 and mask 2 gives 3. When nothing
  // changes, no notification goes out.
  const UINT new_state = (old_state & ~mask) | (state & mask);
  if (new_state == old_state) return;
  r.state = new_state;
  NMLISTVIEW info;
  info.iItem = index;
  info.uNewState = new_state;
  info.uOldState = old_state;
  info.uChanged = LVIF_STATE;
  info.lParam = r.data;
  // The handler may change the rows, so `r` must not be used after this call.
  NotifyParent(&info.hdr, LVN_ITEMCHANGED);
}

BOOL CListControlEx::SetItemState(int32_t index, UINT state, UINT mask) {
  if (index == -1) {
    for (int32_t i = 0; i < GetItemCount(); ++i) ChangeState(i, state, mask);
    return 1;
  }
  if (!Valid(index)) return 0;
  // Only one row may have the focus, so it is taken from the others first. Those notifications run
  // the parent's code, hence the second validity check below.
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
    for (int32_t i = 0; i < GetItemCount(); ++i)
      if (i != index) ChangeState(i, 0, LVIS_FOCUSED);
  if (Valid(index)) ChangeState(index, state, mask);
  return 1;
}

// The search begins after `start`, so -1 begins at the first row, and a row must have all the
// given flags.
int32_t CListControlEx::GetNextItem(int32_t start, UINT flags) const {
  for (int32_t i = std::max(start + 1, 0); i < GetItemCount(); ++i)
    if ((rows_[static_cast<size_t>(i)].state & flags) == flags) return i;
  return -1;
}

int32_t CListControlEx::GetSelectedCount() const {
  return static_cast<int32_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; }));
}

// A stored text wins; otherwise a callback row asks the class through LVN_GETDISPINFO. Sub-item 0
// can be read even when there are no columns.
std::string CListControlEx::GetItemText(int32_t index, int32_t sub_item) {
  if (!Valid(index) || sub_item < 0 || sub_item >= std::max(GetColumnCount(), 1)) return {};
  for (const auto& [sub, text] : rows_[static_cast<size_t>(index)].texts)
    if (sub == sub_item) return text;
  if (!rows_[static_cast<size_t>(index)].text_callback) return {};
  char buffer[1024] = {0};
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT;
  info.item.iItem = index;
  info.item.iSubItem = sub_item;
  info.item.pszText = buffer;
  info.item.cchTextMax = sizeof buffer;
  info.item.lParam = rows_[static_cast<size_t>(index)].data;
  Reflect(&info.hdr, LVN_GETDISPINFO);
  // The handler may fill the buffer or point pszText at a string of its own, so the text is read
  // through the pointer.
  std::string text = info.item.pszText != nullptr ? std::string(info.item.pszText) : std::string();
  // With LVIF_DI_SETITEM the answer is stored and the handler is not asked again until a column is
  // inserted or deleted.
  if ((info.item.mask & LVIF_DI_SETITEM) && Valid(index)) rows_[static_cast<size_t>(index)].texts.emplace_back(sub_item, text);
  return text;
}

int32_t CListControlEx::GetItemImage(int32_t index) {
  if (!Valid(index)) return -1;
  if (!rows_[static_cast<size_t>(index)].image_callback) return rows_[static_cast<size_t>(index)].image;
  NMLVDISPINFO info;
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = index;
  info.item.lParam = rows_[static_cast<size_t>(index)].data;
  Reflect(&info.hdr, LVN_GETDISPINFO);
  return info.item.iImage;
}

BOOL CListControlEx::SortItems(PFNLVCOMPARE compare, LPARAM param) {
  if (compare == nullptr) return 0;
  // The comparison gets the rows' item data, not their indices. Equal rows keep their order, and
  // state and stored texts move along with their row.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&](const Row& a, const Row& b) { return compare(a.data, b.data, param) < 0; });
  return 1;
}

int32_t CListControlEx::SubItemHitTest(CPoint point, int32_t* row) const {
  const int32_t index = point.y / kListRowHeight;
  if (row != nullptr) *row = -1;
  // Division rounds toward zero, so a small negative y would otherwise pass for row 0.
  if (point.y < 0 || !Valid(index)) return -1;
  const int32_t column = HeaderHitTest(point.x);
  if (column < 0) return -1;
  if (row != nullptr) *row = index;
  return column;
}

CRect CListControlEx::GetSubItemRect(int32_t index, int32_t sub_item) const {
  int32_t left = 0;
  for (int32_t column : order_) {
    const int32_t width = columns_[static_cast<size_t>(column)].width;
    if (column == sub_item) return CRect(left, index * kListRowHeight, left + width, (index + 1) * kListRowHeight);
    left += width;
  }
  return CRect();
}

// The label is the cell of column 0, wherever the header order puts it. Other codes give the full
// row across all columns.
CRect CListControlEx::GetItemRect(int32_t index, int32_t code) const {
  int32_t total = 0;
  for (const Column& c : columns_) total += c.width;
  if (code == LVIR_LABEL) {
    CRect r = GetSubItemRect(index, 0);
    if (image_count_ > 0) r.left += 16;  // the row's icon
    return r;
  }
  return CRect(0, index * kListRowHeight, total, (index + 1) * kListRowHeight);
}

// Follows the custom-draw protocol: each stage's answer decides whether the next, finer one is
// sent. Without CDRF_NOTIFYITEMDRAW no row is visited, and without CDRF_NOTIFYSUBITEMDRAW a row's
// cells are skipped.
void CListControlEx::Paint(CRecordingDC* dc) {
  NMLVCUSTOMDRAW draw;
  draw.nmcd.hdc = dc;
  draw.nmcd.dwDrawStage = CDDS_PREPAINT;
  const LRESULT answer = Reflect(&draw.nmcd.hdr, NM_CUSTOMDRAW);
  if ((answer & CDRF_NOTIFYITEMDRAW) == 0) return;
  for (int32_t row = 0; row < GetItemCount(); ++row) {
    NMLVCUSTOMDRAW item;
    item.nmcd.hdc = dc;
    item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    item.nmcd.dwItemSpec = static_cast<uintptr_t>(row);
    const UINT state = GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
    item.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    item.nmcd.lItemlParam = GetItemData(row);
    item.nmcd.rc = GetItemRect(row, LVIR_BOUNDS);
    const LRESULT item_answer = Reflect(&item.nmcd.hdr, NM_CUSTOMDRAW);
    if ((item_answer & CDRF_NOTIFYSUBITEMDRAW) == 0) continue;
    for (int32_t column : order_) {
      // Each cell starts from a copy of the row's structure, so what the handler set for the row
      // carries over but changes made for one cell don't reach the next.
      NMLVCUSTOMDRAW sub = item;
      sub.iSubItem = column;
      sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
      sub.nmcd.rc = GetSubItemRect(row, column);
      const LRESULT sub_answer = Reflect(&sub.nmcd.hdr, NM_CUSTOMDRAW);
      if (sub_answer & CDRF_NOTIFYPOSTPAINT) {
        sub.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
        Reflect(&sub.nmcd.hdr, NM_CUSTOMDRAW);
      }
    }
  }
}

LRESULT CListControlEx::NotifyParent(NMHDR* hdr, int32_t code) {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = static_cast<UINT_PTR>(id_);
  hdr->code = code;
  // Without a window or a parent nobody is told and the answer is 0.
  HWND parent = hwnd_ != nullptr ? GetParent(hwnd_) : nullptr;
  if (parent == nullptr) return 0;
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(hdr));
}

LRESULT CListControlEx::Reflect(NMHDR* hdr, int32_t code) {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = static_cast<UINT_PTR>(id_);
  hdr->code = code;
  LRESULT result = 0;
  if (OnReflectedNotify(hdr, &result)) return result;
  return 0;
}

LRESULT CListControlEx::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // Runs first, so an OnMessage that claims WM_DESTROY also skips the row cleanup below.
  if (OnMessage(msg, wparam, lparam, &result)) return result;
  if (msg == WM_DESTROY) {
    // The parent hears of every row while the window still exists.
    DeleteAllItems();
    // Cleared only after the rows are gone, because NotifyParent needs the handle to find the
    // parent.
    hwnd_ = nullptr;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}
