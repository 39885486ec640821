/*
 * Keeps the rows of a list control in memory and tells the parent window about changes as the real
 * control would. Rows live in items_, each with its cells, image, data and state bits; text and
 * images may instead be asked of the parent when read. Notifications go through Notify, which
 * returns only after the handler has run. A handler may change the list meanwhile, so methods that
 * touch a row afterwards check its index and look it up again. editing_ holds the row under label
 * edit and follows it through insertions and deletions.
 */
#include "platform/ui/list_view.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/ascii_case.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// The callback marker is a special pointer value, so it is compared as an address and must not be
// read as a string.
bool IsCallbackText(const char* text) { return text == LPSTR_TEXTCALLBACK; }

}  // namespace

// The header object exists in every view, but Create gives it a window only in report view.
CListCtrl::CListCtrl() : header_(std::make_unique<CHeaderCtrl>(*this)) {}

CListCtrl::~CListCtrl() {
  if (hwnd_ == nullptr) return;
  HWND hwnd = hwnd_;
  // Cleared before DestroyWindow, so a Notify raised during destruction finds no window and sends
  // nothing to the parent.
  hwnd_ = nullptr;
  if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

BOOL CListCtrl::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  // Refused only while the earlier window lives; after that one is destroyed, Create may be called
  // again.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  style_ = style;
  id_ = id;
  hwnd_ = CreateWindow("SysListView32", "", style, rect, parent, id, this);
  if (hwnd_ == nullptr) return 0;
  if (IsReport()) {
    header_->hwnd_ = CreateWindow("SysHeader32", "", WS_CHILD | WS_VISIBLE,
                                  CRect(0, 0, std::max(rect.Width(), 0), kHeaderHeight), hwnd_, 0, header_.get());
  }
  return 1;
}

bool CListCtrl::IsReport() const { return (style_ & LVS_TYPEMASK) == LVS_REPORT; }

int32_t CListCtrl::RowsTop() const { return IsReport() ? kHeaderHeight : 0; }

DWORD CListCtrl::SetExtendedStyle(DWORD mask, DWORD style) {
  const DWORD old = list_ex_style_;
  // A zero mask means all bits. Otherwise only masked bits change: old 0x05 with mask 0x04 and
  // style 0 becomes 0x01.
  if (mask == 0) mask = 0xFFFFFFFF;
  list_ex_style_ = (list_ex_style_ & ~mask) | (style & mask);
  // When check boxes are switched on, rows without a state image get image 1, unticked, with no
  // notification. Switching them off leaves the images in place, so earlier ticks return when they
  // are switched on again.
  if ((old & LVS_EX_CHECKBOXES) == 0 && (list_ex_style_ & LVS_EX_CHECKBOXES) != 0) {
    for (Item& item : items_)
      if ((item.state & LVIS_STATEIMAGEMASK) == 0) item.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  return old;
}

BOOL CListCtrl::SetCheck(int32_t index, bool checked) {
  if (!Valid(index)) return 0;
  // State image 2 is ticked and 1 unticked. Going through SetItemState means the parent hears
  // LVN_ITEMCHANGED if the box really changed.
  return SetItemState(index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

bool CListCtrl::GetCheck(int32_t index) const {
  return Valid(index) && GetItemState(index, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

bool CListCtrl::ClickCheckBox(int32_t index) {
  if (!Valid(index) || (list_ex_style_ & LVS_EX_CHECKBOXES) == 0) return false;
  return SetCheck(index, !GetCheck(index)) != 0;
}

KVImageList* CListCtrl::SetImageList(KVImageList* list, int32_t kind) {
  KVImageList*& slot = kind == LVSIL_SMALL ? small_images_ : normal_images_;
  KVImageList* old = slot;
  slot = list;
  return old;
}

KVImageList* CListCtrl::GetImageList(int32_t kind) const {
  return kind == LVSIL_SMALL ? small_images_ : normal_images_;
}

int32_t CListCtrl::InsertItem(int32_t index, const std::string& text, int32_t image, LPARAM data) {
  LVITEM item;
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = index;
  // LVITEM takes a writable pointer, so the text is copied; the copy has to outlive the call
  // below, which reads it.
  std::string copy = text;
  item.pszText = copy.data();
  item.iImage = image;
  item.lParam = data;
  return InsertItem(item);
}

int32_t CListCtrl::InsertItem(const LVITEM& source) {
  if (source.iItem < 0 || source.iSubItem != 0) return -1;
  // An index past the end appends: with 3 rows, iItem 99 becomes 3, and 3 is what the caller gets
  // back.
  const int32_t index = std::min(source.iItem, GetItemCount());
  Item item;
  // A row has at least one cell even before any column exists; FindItem and the label edit rely on
  // cells.front().
  item.cells.resize(std::max<size_t>(columns_.size(), 1));
  if ((source.mask & LVIF_TEXT) != 0) {
    if (IsCallbackText(source.pszText)) {
      item.cells[0].callback = true;
      // Marks the whole row: its other columns are asked of the parent too, until a text is set
      // for them.
      item.text_by_callback = true;
    } else if (source.pszText != nullptr) {
      item.cells[0].text = source.pszText;
    }
  }
  if ((source.mask & LVIF_IMAGE) != 0) item.image = source.iImage;
  if ((source.mask & LVIF_PARAM) != 0) item.data = source.lParam;
  if ((source.mask & LVIF_STATE) != 0) item.state = source.state & source.stateMask;
  if ((list_ex_style_ & LVS_EX_CHECKBOXES) != 0 && (item.state & LVIS_STATEIMAGEMASK) == 0)
    item.state |= INDEXTOSTATEIMAGEMASK(1);
  items_.insert(items_.begin() + index, std::move(item));
  // Inserting at or above the edited row pushes it down: an edit on row 2 becomes row 3 after an
  // insertion at 2.
  if (editing_ && *editing_ >= index) ++*editing_;
  return index;
}

BOOL CListCtrl::DeleteItem(int32_t index) {
  if (!Valid(index)) return 0;
  NMLISTVIEW info;
  info.iItem = index;
  info.lParam = items_[static_cast<size_t>(index)].data;
  // Sent while the row is still in place, so the handler can read it and use its data one last
  // time.
  Notify(&info.hdr, LVN_DELETEITEM);
  // The parent may have changed the list while it heard of the deletion.
  if (!Valid(index)) return 0;
  items_.erase(items_.begin() + index);
  if (editing_) {
    if (*editing_ == index) {
      // Deleting the edited row drops the edit without sending LVN_ENDLABELEDIT.
      editing_.reset();
    } else if (*editing_ > index) {
      --*editing_;
    }
  }
  return 1;
}

BOOL CListCtrl::DeleteAllItems() {
  while (!items_.empty()) {
    // Rows go one at a time through DeleteItem, so the parent gets a notification for each row
    // removed here.
    if (!DeleteItem(0)) return 0;
  }
  return 1;
}

std::string CListCtrl::GetItemText(int32_t index, int32_t sub_item) {
  if (!Valid(index) || sub_item < 0) return {};
  if (sub_item > 0 && sub_item >= GetColumnCount()) return {};
  Item& item = items_[static_cast<size_t>(index)];
  // Cells grow on demand, since columns may have been added after the row was inserted.
  if (static_cast<size_t>(sub_item) >= item.cells.size()) item.cells.resize(static_cast<size_t>(sub_item) + 1);
  const Cell& cell = item.cells[static_cast<size_t>(sub_item)];
  // A kept answer (LVIF_DI_SETITEM) of one cell leaves the row's other
  // cells asked as before.
  const bool never_set = sub_item > 0 && cell.text.empty() && !cell.callback && !cell.kept;
  // The stored text is answered unless the cell itself is a callback, or was never set in a
  // callback row. SetItemText marks its cell as kept, so a text deliberately set to empty is not
  // asked for again.
  if (!cell.callback && !(never_set && item.text_by_callback)) return cell.text;

  constexpr int32_t kBufferSize = 1024;
  char buffer[kBufferSize] = {};
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT;
  info.item.iItem = index;
  info.item.iSubItem = sub_item;
  info.item.pszText = buffer;
  info.item.cchTextMax = kBufferSize;
  info.item.lParam = item.data;
  Notify(&info.hdr, LVN_GETDISPINFO);
  std::string text;
  if (info.item.pszText != nullptr && !IsCallbackText(info.item.pszText)) {
    // The handler may fill the buffer or point pszText at its own text. Reading stops at the
    // terminator or after cchTextMax characters, so an unterminated answer is not overrun; a
    // negative length counts as 0.
    const char* end = static_cast<const char*>(std::memchr(
        info.item.pszText, '\0', static_cast<size_t>(std::max(info.item.cchTextMax, 0))));
    text.assign(info.item.pszText, end != nullptr ? static_cast<size_t>(end - info.item.pszText)
                                                  : static_cast<size_t>(std::max(info.item.cchTextMax, 0)));
  }
  // The handler may have deleted rows while it answered.
  if ((info.item.mask & LVIF_DI_SETITEM) != 0 && Valid(index)) {
    // Looked up afresh because the handler may have inserted or removed rows, which can move the
    // storage under the earlier reference.
    Item& again = items_[static_cast<size_t>(index)];
    if (static_cast<size_t>(sub_item) < again.cells.size()) {
      again.cells[static_cast<size_t>(sub_item)] = Cell{text, false, true};
    }
  }
  return text;
}

BOOL CListCtrl::SetItemText(int32_t index, int32_t sub_item, const std::string& text) {
  if (!Valid(index) || sub_item < 0 || (sub_item > 0 && sub_item >= GetColumnCount())) return 0;
  Item& item = items_[static_cast<size_t>(index)];
  if (static_cast<size_t>(sub_item) >= item.cells.size()) item.cells.resize(static_cast<size_t>(sub_item) + 1);
  // Replaces a callback cell by fixed text: the callback flag goes and the kept flag is set.
  item.cells[static_cast<size_t>(sub_item)] = Cell{text, false, true};
  return 1;
}

LPARAM CListCtrl::GetItemData(int32_t index) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].data : 0;
}

BOOL CListCtrl::SetItemData(int32_t index, LPARAM data) {
  if (!Valid(index)) return 0;
  items_[static_cast<size_t>(index)].data = data;
  return 1;
}

int32_t CListCtrl::GetItemImage(int32_t index) {
  if (!Valid(index)) return -1;
  if (items_[static_cast<size_t>(index)].image != I_IMAGECALLBACK) return items_[static_cast<size_t>(index)].image;
  NMLVDISPINFO info;
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = index;
  // Image 0 is the answer when the handler fills in nothing.
  info.item.iImage = 0;
  info.item.lParam = items_[static_cast<size_t>(index)].data;
  Notify(&info.hdr, LVN_GETDISPINFO);
  // Without LVIF_DI_SETITEM the callback marker stays, and the parent is asked again at the next
  // read.
  if ((info.item.mask & LVIF_DI_SETITEM) != 0 && Valid(index)) items_[static_cast<size_t>(index)].image = info.item.iImage;
  return info.item.iImage;
}

BOOL CListCtrl::SetItem(const LVITEM& source) {
  if (!Valid(source.iItem)) return 0;
  // Text comes first because it alone can fail after the row check; a bad sub-item then leaves
  // image, data and state unchanged.
  if ((source.mask & LVIF_TEXT) != 0 &&
      !SetItemText(source.iItem, source.iSubItem, source.pszText != nullptr ? source.pszText : ""))
    return 0;
  Item& item = items_[static_cast<size_t>(source.iItem)];
  if ((source.mask & LVIF_IMAGE) != 0) item.image = source.iImage;
  if ((source.mask & LVIF_PARAM) != 0) item.data = source.lParam;
  // State comes last because it notifies the parent, after which `item` may no longer be a valid
  // reference.
  if ((source.mask & LVIF_STATE) != 0) ChangeState(source.iItem, source.state, source.stateMask);
  return 1;
}

UINT CListCtrl::GetItemState(int32_t index, UINT mask) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].state & mask : 0;
}

void CListCtrl::ChangeState(int32_t index, UINT state, UINT mask) {
  Item& item = items_[static_cast<size_t>(index)];
  const UINT old_state = item.state;
  // Only masked bits move: old 0x3 with state 0x1 and mask 0x2 gives 0x1. If nothing changes, no
  // notification is sent.
  const UINT new_state = (old_state & ~mask) | (state & mask);
  if (new_state == old_state) return;
  item.state = new_state;
  NMLISTVIEW info;
  info.iItem = index;
  info.uNewState = new_state;
  info.uOldState = old_state;
  info.uChanged = LVIF_STATE;
  info.lParam = item.data;
  // Must stay the last step, as the handler may remove the row that `item` refers to.
  Notify(&info.hdr, LVN_ITEMCHANGED);
}

BOOL CListCtrl::SetItemState(int32_t index, UINT state, UINT mask) {
  if (index == -1) {
    // Index -1 addresses every row. The count is read on each pass because a handler may shorten
    // the list.
    for (int32_t i = 0; i < GetItemCount(); ++i) ChangeState(i, state, mask);
    return 1;
  }
  if (!Valid(index)) return 0;
  const bool selects = (mask & LVIS_SELECTED) != 0 && (state & LVIS_SELECTED) != 0;
  const bool focuses = (mask & LVIS_FOCUSED) != 0 && (state & LVIS_FOCUSED) != 0;
  // One entry has the focus; one at most is selected in a single-selection
  // list. The others let go first, as the control tells it.
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (i == index) continue;
    UINT drop = 0;
    if (selects && (style_ & LVS_SINGLESEL) != 0) drop |= LVIS_SELECTED;
    if (focuses) drop |= LVIS_FOCUSED;
    if (drop != 0) ChangeState(i, 0, drop);
  }
  // Checked again because the notifications from the loop above may have removed rows.
  if (Valid(index)) ChangeState(index, state, mask);
  return 1;
}

int32_t CListCtrl::GetNextItem(int32_t start, UINT flags) const {
  // The search begins after `start`, so -1 begins at row 0. A row must carry all the flags asked
  // for; with flags 0 the next row matches.
  for (int32_t i = std::max(start + 1, 0); i < GetItemCount(); ++i) {
    if ((items_[static_cast<size_t>(i)].state & flags) == flags) return i;
  }
  return -1;
}

int32_t CListCtrl::GetSelectedCount() const {
  return static_cast<int32_t>(
      std::count_if(items_.begin(), items_.end(), [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; }));
}

int32_t CListCtrl::FindItem(const LVFINDINFO& find, int32_t start) const {
  auto matches = [&](const Item& item) {
    // A search by data takes precedence over text. Text is compared with the stored first cell
    // only; the parent is not asked for callback texts.
    if ((find.flags & LVFI_PARAM) != 0) return item.data == find.lParam;
    if ((find.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find.psz == nullptr) return false;
    const std::string& text = item.cells.front().text;
    std::string_view wanted = find.psz;
    if ((find.flags & LVFI_PARTIAL) != 0) {
      return text.size() >= wanted.size() &&
             kvui::EqualsIgnoringAsciiCase(std::string_view(text).substr(0, wanted.size()), wanted);
    }
    return kvui::EqualsIgnoringAsciiCase(text, wanted);
  };
  const int32_t count = GetItemCount();
  const int32_t first = std::max(start + 1, 0);
  for (int32_t i = first; i < count; ++i)
    if (matches(items_[static_cast<size_t>(i)])) return i;
  // The wrapped part ends with the start row itself: with 5 rows and start 2, the order is 3, 4,
  // 0, 1, 2.
  if ((find.flags & LVFI_WRAP) != 0)
    for (int32_t i = 0; i < std::min(first, count); ++i)
      if (matches(items_[static_cast<size_t>(i)])) return i;
  return -1;
}

bool CListCtrl::EditLabel(int32_t index) {
  // An edit still open is ended as cancelled first, even if the new one is then refused.
  if (editing_) EndEditLabel(std::nullopt);
  if ((style_ & LVS_EDITLABELS) == 0 || !Valid(index)) return false;
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT | LVIF_PARAM;
  info.item.iItem = index;
  std::string text = items_[static_cast<size_t>(index)].cells.front().text;
  info.item.pszText = text.data();
  info.item.lParam = items_[static_cast<size_t>(index)].data;
  // A non-zero answer from the parent forbids the edit.
  if (Notify(&info.hdr, LVN_BEGINLABELEDIT) != 0) return false;
  if (!Valid(index)) return false;
  editing_ = index;
  return true;
}

bool CListCtrl::EndEditLabel(const std::optional<std::string>& text) {
  if (!editing_) return false;
  const int32_t index = *editing_;
  // Cleared before the parent is told, so a handler that calls EndEditLabel again finds no edit
  // open.
  editing_.reset();
  if (!Valid(index)) return false;
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT | LVIF_PARAM;
  info.item.iItem = index;
  std::string typed = text.value_or("");
  // A null pointer tells the parent the edit was cancelled; an empty string means the user cleared
  // the text.
  info.item.pszText = text ? typed.data() : nullptr;
  info.item.cchTextMax = static_cast<int32_t>(typed.size() + 1);
  info.item.lParam = items_[static_cast<size_t>(index)].data;
  const LRESULT keep = Notify(&info.hdr, LVN_ENDLABELEDIT);
  // The typed text is stored only if the handler answers non-zero; a cancelled edit changes
  // nothing.
  if (keep != 0 && text && Valid(index)) items_[static_cast<size_t>(index)].cells.front() = Cell{*text, false};
  return true;
}

bool CListCtrl::ActivateItem(int32_t index) {
  if (!Valid(index)) return false;
  NMITEMACTIVATE info;
  info.iItem = index;
  info.lParam = items_[static_cast<size_t>(index)].data;
  Notify(&info.hdr, LVN_ITEMACTIVATE);
  return true;
}

int32_t CListCtrl::HitTest(CPoint point) const {
  if (point.x < 0 || point.y < RowsTop()) return -1;
  if (hwnd_ != nullptr) {
    CRect rect;
    // The right edge limits the hit only when the window has a real area; with an empty rectangle
    // any x from 0 up counts.
    if (GetWindowRect(hwnd_, &rect) && !rect.IsRectEmpty() && point.x >= rect.Width()) return -1;
  }
  // Rows start below the header: in report view y 19 is no row and y 20 is row 0.
  const int32_t row = (point.y - RowsTop()) / kListRowHeight;
  return row < GetItemCount() ? row : -1;
}

bool CListCtrl::OnReflectedNotify(NMHDR*, LRESULT*) { return false; }

LRESULT CListCtrl::Notify(NMHDR* hdr, int32_t code) {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = static_cast<UINT_PTR>(id_);
  hdr->code = code;
  LRESULT result = 0;
  // A derived class sees each notification first; when it returns true, its result is the answer
  // and the parent hears nothing.
  if (OnReflectedNotify(hdr, &result)) return result;
  HWND parent = hwnd_ != nullptr ? GetParent(hwnd_) : nullptr;
  if (parent == nullptr) return 0;
  // SendMessage returns only once the parent has answered, which matters because hdr belongs to a
  // structure on the caller's stack.
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(hdr));
}
