/*
 * Holds a strip of tabs as a vector plus one selected index, and serves it both through direct
 * calls and through TCM_ messages, which WindowProc turns into those same calls. Inserting and
 * deleting shift the index so that it follows its tab. Geometry is not stored: rectangles are
 * summed from the tab widths on request, and hit tests walk those rectangles. Of the methods here,
 * only ClickTab raises notifications, and Notify offers each one to the control before the parent
 * window.
 */
#include "platform/ui/tab_control.h"

#include <algorithm>
#include <cstring>

#include "platform/text/letter_buffer.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int32_t kCharWidth = 7;
constexpr int32_t kIconWidth = 16;
constexpr int32_t kPadding = 6;

// A caption into the caller's buffer, cut between letters.
void CopyCaption(const std::string& text, char* buffer, int32_t size) {
  // A negative size would become a huge size_t in the cast, so it is raised to 0 first.
  kv::text::CopyToBuffer(text, buffer, static_cast<size_t>(std::max(size, 0)));
}

}  // namespace

CTabCtrl::~CTabCtrl() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

BOOL CTabCtrl::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  // One object drives one window at a time. Once WM_DESTROY has cleared hwnd_, Create works again,
  // and the tabs and selection are still there.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  style_ = style;
  id_ = id;
  hwnd_ = CreateWindow("SysTabControl32", "", style, rect, parent, id, this);
  return hwnd_ != nullptr;
}

KVImageList* CTabCtrl::SetImageList(KVImageList* list) {
  // The list is borrowed: the old pointer goes back to the caller and nothing here deletes it.
  KVImageList* old = images_;
  images_ = list;
  return old;
}

int32_t CTabCtrl::InsertItem(int32_t index, const TCITEM& item) {
  if (index < 0) return -1;
  index = std::min(index, GetItemCount());
  Tab tab;
  if ((item.mask & TCIF_TEXT) != 0 && item.pszText != nullptr) tab.text = item.pszText;
  if ((item.mask & TCIF_IMAGE) != 0) tab.image = item.iImage;
  if ((item.mask & TCIF_PARAM) != 0) tab.data = item.lParam;
  tabs_.insert(tabs_.begin() + index, std::move(tab));
  // With tab 1 selected, an insert at 0 or 1 moves the selection to 2, while an insert at 2 leaves
  // it at 1. No selection (-1) is below every valid index and stays.
  if (selected_ >= index) ++selected_;
  return index;
}

int32_t CTabCtrl::InsertItem(int32_t index, const std::string& text, int32_t image) {
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = const_cast<char*>(text.c_str());
  item.iImage = image;
  return InsertItem(index, item);
}

BOOL CTabCtrl::DeleteItem(int32_t index) {
  if (!Valid(index)) return 0;
  tabs_.erase(tabs_.begin() + index);
  if (selected_ == index) selected_ = -1;
  else if (selected_ > index) --selected_;
  return 1;
}

BOOL CTabCtrl::DeleteAllItems() {
  tabs_.clear();
  selected_ = -1;
  return 1;
}

BOOL CTabCtrl::GetItem(int32_t index, TCITEM* item) const {
  if (item == nullptr || !Valid(index)) return 0;
  const Tab& tab = tabs_[static_cast<size_t>(index)];
  if ((item->mask & TCIF_TEXT) != 0) CopyCaption(tab.text, item->pszText, item->cchTextMax);
  if ((item->mask & TCIF_IMAGE) != 0) item->iImage = tab.image;
  if ((item->mask & TCIF_PARAM) != 0) item->lParam = tab.data;
  return 1;
}

BOOL CTabCtrl::SetItem(int32_t index, const TCITEM& item) {
  if (!Valid(index)) return 0;
  Tab& tab = tabs_[static_cast<size_t>(index)];
  // A null text with TCIF_TEXT set empties the caption.
  if ((item.mask & TCIF_TEXT) != 0) tab.text = item.pszText != nullptr ? item.pszText : "";
  if ((item.mask & TCIF_IMAGE) != 0) tab.image = item.iImage;
  if ((item.mask & TCIF_PARAM) != 0) tab.data = item.lParam;
  return 1;
}

std::string CTabCtrl::GetItemText(int32_t index) const {
  return Valid(index) ? tabs_[static_cast<size_t>(index)].text : std::string();
}

int32_t CTabCtrl::GetItemImage(int32_t index) const {
  return Valid(index) ? tabs_[static_cast<size_t>(index)].image : -1;
}

int32_t CTabCtrl::SetCurSel(int32_t index) {
  if (!Valid(index)) return -1;
  const int32_t old = selected_;
  selected_ = index;
  return old;
}

bool CTabCtrl::ClickTab(int32_t index) {
  if (!Valid(index) || index == selected_) return false;
  if (Notify(TCN_SELCHANGING) != 0) return false;
  // Stored between the two notifications, so a handler that calls GetCurSel sees the old tab
  // during TCN_SELCHANGING and the new one during TCN_SELCHANGE.
  selected_ = index;
  Notify(TCN_SELCHANGE);
  return true;
}

int32_t CTabCtrl::TabWidth(const Tab& tab) const {
  // "one" without a picture gives 2 * 6 + 3 * 7 = 33 pixels; a picture adds 16.
  return 2 * kPadding + static_cast<int32_t>(tab.text.size()) * kCharWidth + (tab.image >= 0 ? kIconWidth : 0);
}

BOOL CTabCtrl::GetItemRect(int32_t index, CRect* rect) const {
  if (rect == nullptr || !Valid(index)) return 0;
  int32_t left = kBorder;
  for (int32_t i = 0; i < index; ++i) left += TabWidth(tabs_[static_cast<size_t>(i)]);
  *rect = CRect(left, 0, left + TabWidth(tabs_[static_cast<size_t>(index)]), kTabStripHeight);
  return 1;
}

int32_t CTabCtrl::HitTest(TCHITTESTINFO* info) const {
  if (info == nullptr) return -1;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    CRect rect;
    GetItemRect(i, &rect);
    if (!rect.PtInRect(info->pt)) continue;
    const bool has_icon = tabs_[static_cast<size_t>(i)].image >= 0;
    // The icon zone takes in the left padding: for a tab starting at 2 it ends before x = 2 + 6 +
    // 16 = 24.
    info->flags = has_icon && info->pt.x < rect.left + kPadding + kIconWidth ? TCHT_ONITEMICON : TCHT_ONITEMLABEL;
    return i;
  }
  info->flags = TCHT_NOWHERE;
  return -1;
}

void CTabCtrl::AdjustRect(bool larger, CRect* rect) const {
  if (rect == nullptr) return;
  // One sign serves both directions, which keeps them exact inverses: (0, 0, 400, 300) shrinks to
  // (2, 22, 398, 298), and larger takes it back.
  const int32_t sign = larger ? -1 : 1;
  rect->left += sign * kBorder;
  rect->right -= sign * kBorder;
  rect->top += sign * (kTabStripHeight + kBorder);
  rect->bottom -= sign * kBorder;
}

LRESULT CTabCtrl::Notify(int32_t code) {
  NMHDR hdr;
  hdr.hwndFrom = hwnd_;
  hdr.idFrom = static_cast<UINT_PTR>(id_);
  hdr.code = code;
  LRESULT result = 0;
  // When the hook answers true the parent is not told, and result, 0 unless the hook sets it, is
  // the answer.
  if (OnReflectedNotify(&hdr, &result)) return result;
  HWND parent = hwnd_ != nullptr ? GetParent(hwnd_) : nullptr;
  if (parent == nullptr) return 0;
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(&hdr));
}

LRESULT CTabCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const auto index = static_cast<int32_t>(wparam);
  switch (msg) {
    case TCM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(images_);
    case TCM_SETIMAGELIST:
      return reinterpret_cast<LRESULT>(SetImageList(reinterpret_cast<KVImageList*>(lparam)));
    case TCM_GETITEMCOUNT:
      return GetItemCount();
    case TCM_GETITEM:
      return GetItem(index, reinterpret_cast<TCITEM*>(lparam));
    case TCM_SETITEM:
      // SetItem and InsertItem take references, so a null lparam must be stopped here; the methods
      // that take pointers check for null themselves.
      return lparam == 0 ? 0 : SetItem(index, *reinterpret_cast<const TCITEM*>(lparam));
    case TCM_INSERTITEM:
      return lparam == 0 ? -1 : InsertItem(index, *reinterpret_cast<const TCITEM*>(lparam));
    case TCM_DELETEITEM:
      return DeleteItem(index);
    case TCM_DELETEALLITEMS:
      return DeleteAllItems();
    case TCM_GETITEMRECT:
      return GetItemRect(index, reinterpret_cast<CRect*>(lparam));
    case TCM_GETCURSEL:
      return GetCurSel();
    case TCM_SETCURSEL:
      return SetCurSel(index);
    case TCM_HITTEST:
      return HitTest(reinterpret_cast<TCHITTESTINFO*>(lparam));
    case TCM_ADJUSTRECT:
      AdjustRect(wparam != 0, reinterpret_cast<CRect*>(lparam));
      return 0;
    case WM_DESTROY:
      // Forgetting the handle keeps the destructor from destroying the window a second time.
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
