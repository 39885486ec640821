#include "platform/ui/list_view.h"

#include <algorithm>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// ASCII letters only, the rule the user reports file keeps for its key
// names, so that what the list calls equal the file does too.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

}  // namespace

CListCtrl::~CListCtrl() {
  if (hwnd_ == nullptr) return;
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

BOOL CListCtrl::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  style_ = style;
  id_ = id;
  hwnd_ = CreateWindow("SysListView32", "", style, rect, parent, id, this);
  return hwnd_ != nullptr ? 1 : 0;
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
  if (index < 0) return -1;
  index = std::min(index, GetItemCount());
  items_.insert(items_.begin() + index, Item{text, image, data, 0});
  if (editing_ && *editing_ >= index) ++*editing_;
  return index;
}

BOOL CListCtrl::DeleteItem(int32_t index) {
  if (!Valid(index)) return 0;
  NMLISTVIEW info;
  info.iItem = index;
  info.lParam = items_[static_cast<size_t>(index)].data;
  Notify(&info.hdr, LVN_DELETEITEM);
  // The parent may have changed the list while it heard of the deletion.
  if (!Valid(index)) return 0;
  items_.erase(items_.begin() + index);
  if (editing_) {
    if (*editing_ == index) {
      editing_.reset();
    } else if (*editing_ > index) {
      --*editing_;
    }
  }
  return 1;
}

BOOL CListCtrl::DeleteAllItems() {
  while (!items_.empty()) {
    if (!DeleteItem(0)) return 0;
  }
  return 1;
}

std::string CListCtrl::GetItemText(int32_t index, int32_t sub_item) const {
  if (!Valid(index) || sub_item != 0) return {};
  return items_[static_cast<size_t>(index)].text;
}

BOOL CListCtrl::SetItemText(int32_t index, int32_t sub_item, const std::string& text) {
  if (!Valid(index) || sub_item != 0) return 0;
  items_[static_cast<size_t>(index)].text = text;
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

int32_t CListCtrl::GetItemImage(int32_t index) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].image : -1;
}

UINT CListCtrl::GetItemState(int32_t index, UINT mask) const {
  return Valid(index) ? items_[static_cast<size_t>(index)].state & mask : 0;
}

void CListCtrl::ChangeState(int32_t index, UINT state, UINT mask) {
  Item& item = items_[static_cast<size_t>(index)];
  const UINT old_state = item.state;
  const UINT new_state = (old_state & ~mask) | (state & mask);
  if (new_state == old_state) return;
  item.state = new_state;
  NMLISTVIEW info;
  info.iItem = index;
  info.uNewState = new_state;
  info.uOldState = old_state;
  info.uChanged = LVIF_STATE;
  info.lParam = item.data;
  Notify(&info.hdr, LVN_ITEMCHANGED);
}

BOOL CListCtrl::SetItemState(int32_t index, UINT state, UINT mask) {
  if (index == -1) {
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
  if (Valid(index)) ChangeState(index, state, mask);
  return 1;
}

int32_t CListCtrl::GetNextItem(int32_t start, UINT flags) const {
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
    if ((find.flags & LVFI_PARAM) != 0) return item.data == find.lParam;
    if ((find.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find.psz == nullptr) return false;
    std::string_view wanted = find.psz;
    if ((find.flags & LVFI_PARTIAL) != 0) {
      return item.text.size() >= wanted.size() && EqualsNoCase(std::string_view(item.text).substr(0, wanted.size()), wanted);
    }
    return EqualsNoCase(item.text, wanted);
  };
  const int32_t count = GetItemCount();
  const int32_t first = std::max(start + 1, 0);
  for (int32_t i = first; i < count; ++i)
    if (matches(items_[static_cast<size_t>(i)])) return i;
  if ((find.flags & LVFI_WRAP) != 0)
    for (int32_t i = 0; i < std::min(first, count); ++i)
      if (matches(items_[static_cast<size_t>(i)])) return i;
  return -1;
}

bool CListCtrl::EditLabel(int32_t index) {
  if (editing_) EndEditLabel(std::nullopt);
  if ((style_ & LVS_EDITLABELS) == 0 || !Valid(index)) return false;
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT | LVIF_PARAM;
  info.item.iItem = index;
  std::string text = items_[static_cast<size_t>(index)].text;
  info.item.pszText = text.data();
  info.item.lParam = items_[static_cast<size_t>(index)].data;
  if (Notify(&info.hdr, LVN_BEGINLABELEDIT) != 0) return false;
  if (!Valid(index)) return false;
  editing_ = index;
  return true;
}

bool CListCtrl::EndEditLabel(const std::optional<std::string>& text) {
  if (!editing_) return false;
  const int32_t index = *editing_;
  editing_.reset();
  if (!Valid(index)) return false;
  NMLVDISPINFO info;
  info.item.mask = LVIF_TEXT | LVIF_PARAM;
  info.item.iItem = index;
  std::string typed = text.value_or("");
  info.item.pszText = text ? typed.data() : nullptr;
  info.item.cchTextMax = static_cast<int32_t>(typed.size() + 1);
  info.item.lParam = items_[static_cast<size_t>(index)].data;
  const LRESULT keep = Notify(&info.hdr, LVN_ENDLABELEDIT);
  if (keep != 0 && text && Valid(index)) items_[static_cast<size_t>(index)].text = *text;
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
  if (point.x < 0 || point.y < 0) return -1;
  if (hwnd_ != nullptr) {
    CRect rect;
    if (GetWindowRect(hwnd_, &rect) && !rect.IsRectEmpty() && point.x >= rect.Width()) return -1;
  }
  const int32_t row = point.y / kListRowHeight;
  return row < GetItemCount() ? row : -1;
}

LRESULT CListCtrl::Notify(NMHDR* hdr, int32_t code) {
  hdr->hwndFrom = hwnd_;
  hdr->idFrom = static_cast<UINT_PTR>(id_);
  hdr->code = code;
  HWND parent = hwnd_ != nullptr ? GetParent(hwnd_) : nullptr;
  if (parent == nullptr) return 0;
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(hdr));
}

LRESULT CListCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      if (editing_) editing_.reset();
      hwnd_ = nullptr;
      return 0;
    case LVM_GETITEMCOUNT:
      return GetItemCount();
    case LVM_DELETEITEM:
      return DeleteItem(static_cast<int32_t>(wparam));
    case LVM_DELETEALLITEMS:
      return DeleteAllItems();
    case LVM_GETNEXTITEM:
      return GetNextItem(static_cast<int32_t>(wparam), static_cast<UINT>(lparam));
    case LVM_FINDITEM:
      return lparam == 0 ? -1 : FindItem(*reinterpret_cast<const LVFINDINFO*>(lparam), static_cast<int32_t>(wparam));
    case LVM_EDITLABEL:
      return EditLabel(static_cast<int32_t>(wparam)) ? reinterpret_cast<LRESULT>(hwnd) : 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
