/*
 * Wraps single controls in dialog elements: creating an element makes its own window first, then
 * CreateControl puts a control with the same id and size inside it. Messages from the control
 * reach the element's window, are offered to the element's handlers and, if not taken, go on to
 * the window outside the outermost element. The users list also follows live data: it subscribes
 * to the message users at construction, fills its rows when the control is created, and then adds,
 * repaints or removes rows as posts arrive. The raw user pointer in each row's item data ties
 * rows, ticks and posts together.
 */
#include "collaboration/centre/chat_elements.h"

#include "collaboration/messages/message_ids.h"
#include "framework/propobj/property_access.h"
#include "platform/gdi/image_list.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr DWORD kUsersListStyle = 0x5003C005;
constexpr DWORD kUsersListExStyle = 0x10200;
constexpr DWORD kProgressStyle = 0x50810000;
constexpr DWORD kEditStyle = 0x50211044;
constexpr DWORD kIconStyle = 0x50000003;
constexpr int32_t kUsersColumnWidth = 96;

// GetWindowRect answers in screen coordinates, so only the width and height are kept and the
// origin becomes 0,0 of the host, where a child control is placed.
CRect FillRect(HWND host) {
  CRect rect;
  ::GetWindowRect(host, &rect);
  return CRect(0, 0, rect.Width(), rect.Height());
}

YString UserName(IPropertyObject* user) { return GetPropertyString(user, kMsgUserName); }

}  // namespace

// --- The control element -----------------------------------------------------

CControlElem::CControlElem(int32_t id, HINSTANCE instance, CSize min_size, CSize normal_size)
    : CDialogElement(YString(), id, 0, instance) {
  SetMinSize(min_size);
  SetNormalSize(normal_size);
}

// Safe to repeat: with a control already there nothing is made a second time. The element's own
// window has to exist before CreateControl, which uses it as the parent.
bool CControlElem::CreateElem(HWND parent) {
  if (GetControlWindow() != nullptr) return true;
  if (!CDialogElement::CreateElem(parent)) return false;
  return CreateControl(GetSafeHwnd());
}

void CControlElem::Show(bool show) {
  CDialogElement::Show(show);
  if (HWND control = GetControlWindow()) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

HWND CControlElem::NotifyTarget(HWND hwnd) const {
  // Inside a dialog's containers the control talks to the dialog, as a
  // control placed on the dialog would; an element held by another element
  // talks to its holder's window.
  if (GetParentElem() == nullptr) return GetParent(hwnd);
  // Climbs to the outermost element and takes the parent of its window, which is the dialog.
  // Without a window up there the result is null, and WindowProc then answers 0 without
  // forwarding.
  const CDialogElement* top = this;
  while (top->GetParentElem() != nullptr) top = top->GetParentElem();
  return top->GetSafeHwnd() != nullptr ? GetParent(top->GetSafeHwnd()) : nullptr;
}

LRESULT CControlElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnControlNotify(reinterpret_cast<NMHDR*>(lparam), &result)) return result;
      HWND target = NotifyTarget(hwnd);
      return target != nullptr ? SendMessage(target, msg, wparam, lparam) : 0;
    }
    case WM_COMMAND: {
      // Both halves of wparam are read as signed 16-bit numbers, so an id sent as 0xFFFF reaches
      // the handler as -1. The forwarded message keeps the original wparam.
      if (OnControlCommand(static_cast<int16_t>(wparam & 0xFFFF), static_cast<int16_t>(wparam >> 16))) return 0;
      HWND target = NotifyTarget(hwnd);
      return target != nullptr ? SendMessage(target, msg, wparam, lparam) : 0;
    }
    case WM_CONTEXTMENU:
      // Screen coordinates are negative on a monitor left of or above the primary one, so each
      // half is sign-extended: 0xFFF6 becomes -10, not 65526. A menu asked for by keyboard arrives
      // as -1, -1.
      OnContextMenu(CPoint{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)});
      return 0;
    default:
      return CDialogElement::WindowProc(hwnd, msg, wparam, lparam);
  }
}

// --- The users list ----------------------------------------------------------

CMsgUsersSelectElem::CMsgUsersSelectElem(IPropertyObjectSet* receivers, int32_t id)
    : CControlElem(id, nullptr, CSize{0, 0}, CSize{100, 100}), receivers_(receivers) {
  KVCoGetClassCollection(CLSID_MsgUser, nullptr, &users_);
  // Posts can arrive from here on, before the list has a window. Rows for users inserted until
  // then are made by CreateControl, which reads the whole collection.
  if (users_) users_events_.Attach(users_.Get());
}

CMsgUsersSelectElem::~CMsgUsersSelectElem() {
  // Detaching comes first so that no post reaches this object while its list is being torn down.
  users_events_.DetachAll();
  if (list_.GetSafeHwnd() != nullptr) DestroyWindow(list_.GetSafeHwnd());
  if (images_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(images_));
}

bool CMsgUsersSelectElem::CreateControl(HWND host) {
  if (!list_.Create(kUsersListStyle, FillRect(host), host, GetCtrlId())) return false;
  list_.ModifyStyleEx(0xFFFFFFFF, kUsersListExStyle);
  list_.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMN column;
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = kUsersColumnWidth;
  column.pszText = const_cast<char*>("");
  list_.InsertColumn(0, column);
  images_ = TComPropertyObjectFactory(CLSID_MsgUser).create_image_list(kImageListSmallIcons);
  list_.SetImageList(static_cast<KVImageList*>(images_), LVSIL_SMALL);
  if (!users_) return true;
  for (uint32_t i = 0; i < users_->count(); ++i) {
    ComPtr<IPropertyObject> user;
    if (users_->get_at(i, &user) != S_OK || !user) continue;
    // Each user goes in at row 0, so users A, B, C are shown as C, B, A. The item data holds the
    // pointer without taking a reference, so the row must go when the user is erased.
    const int32_t row = list_.InsertItem(0, UserName(user.Get()), TComPropertyObject(user.Get()).get_image_index(),
                                         reinterpret_cast<LPARAM>(user.Get()));
    if (receivers_ && receivers_->contains(user.Get()) == S_OK) list_.SetCheck(row, true);
  }
  return true;
}

IPropertyObject* CMsgUsersSelectElem::UserOfItem(int32_t index) const {
  return reinterpret_cast<IPropertyObject*>(list_.GetItemData(index));
}

HRESULT CMsgUsersSelectElem::SetCheckedUsers(IPropertyObjectSet* users) {
  if (list_.GetSafeHwnd() == nullptr) return E_POINTER;
  for (int32_t i = list_.GetItemCount() - 1; i >= 0; --i)
    list_.SetCheck(i, users != nullptr && users->contains(UserOfItem(i)) == S_OK);
  return S_OK;
}

HRESULT CMsgUsersSelectElem::GetCheckedUsers(IPropertyObjectSet* users) {
  if (users == nullptr) return E_INVALIDARG;
  for (int32_t i = list_.GetItemCount() - 1; i >= 0; --i) {
    // State image 1 is the empty check box, so those rows are passed over. Walking from the last
    // row up restores collection order: rows C, B, A give A, B, C. If an insert fails, the users
    // inserted before it stay in the set.
    if (list_.GetItemState(i, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1)) continue;
    HRESULT hr = users->insert(UserOfItem(i), 0, nullptr, -1);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

int32_t CMsgUsersSelectElem::FindUserItem(const YString& name) {
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  // Without LVFI_PARTIAL the whole text must match, not just its beginning, and a start of -1
  // includes row 0 in the search.
  find.psz = name.c_str();
  return list_.FindItem(find, -1);
}

HRESULT CMsgUsersSelectElem::ReceivePostC(const TModifyPost& post) {
  ComPtr<IPropertyObject> user;
  // A post whose object is missing or is no property object concerns no row and is passed over as
  // a success.
  if (post.GetObject() == nullptr ||
      FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), user.AsVoidOut())) || !user)
    return S_OK;
  switch (post.GetAction()) {
    case kActionInserted: {
      // The picture follows with the user's next picture post.
      if (list_.GetSafeHwnd() == nullptr) break;
      const YString name = UserName(user.Get());
      const int32_t row = list_.InsertItem(0, name, -1, reinterpret_cast<LPARAM>(user.Get()));
      // The row is tested first, so a failed insert keeps the remembered name for a later try.
      // Erasing the name uses the memory up: the tick is restored once, not at every later arrival
      // of that name.
      if (row >= 0 && std::erase(ticked_gone_, name) > 0) list_.SetCheck(row, true);
      break;
    }
    case kActionPictureChanged: {
      if (list_.GetSafeHwnd() == nullptr) break;
      LVFINDINFO find;
      find.flags = LVFI_PARAM;
      find.lParam = reinterpret_cast<LPARAM>(user.Get());
      LVITEM item;
      // Only the image is marked as valid, so the row's text and tick stay as they are. The row is
      // found by pointer, since two users may share a name.
      item.mask = LVIF_IMAGE;
      item.iItem = list_.FindItem(find, -1);
      item.iImage = TComPropertyObject(user.Get()).get_image_index();
      if (item.iItem >= 0) list_.SetItem(item);
      break;
    }
    case kActionErased: {
      // The row of a user who went goes too: its item data would point at a
      // released object. A login anew brings the same people back as new
      // message users: the receivers ticked here stay ticked, by name.
      LVFINDINFO find;
      find.flags = LVFI_PARAM;
      find.lParam = reinterpret_cast<LPARAM>(user.Get());
      const int32_t row = list_.FindItem(find, -1);
      // The user leaves the receivers even when no row shows him, so this comes before the row
      // test.
      if (receivers_) receivers_->erase(user.Get(), 0, nullptr);
      if (row < 0) break;
      // The tick belongs to the row and is lost with it, so it has to be read before DeleteItem.
      // Users without a tick are not remembered and come back unticked.
      if (list_.GetCheck(row)) ticked_gone_.push_back(UserName(user.Get()));
      list_.DeleteItem(row);
      break;
    }
    default:
      break;
  }
  return S_OK;
}

// --- Progress, input and icon ------------------------------------------------

CMsgProgressElem::CMsgProgressElem(int32_t id, HINSTANCE instance)
    : CControlElem(id, instance, CSize{10, 10}, CSize{320, 10}) {}

bool CMsgProgressElem::CreateControl(HWND host) { return bar_.Create(kProgressStyle, FillRect(host), host, GetCtrlId()); }

CMsgEditElem::CMsgEditElem(int32_t id, HINSTANCE instance) : CControlElem(id, instance, CSize{10, 20}, CSize{240, 20}) {}

bool CMsgEditElem::CreateControl(HWND host) {
  if (!edit_.Create(kEditStyle, FillRect(host), host, GetCtrlId())) return false;
  edit_.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  return true;
}

CMsgIconElem::CMsgIconElem(int32_t id, HINSTANCE instance) : CControlElem(id, instance, CSize{16, 16}, CSize{16, 16}) {}

void CMsgIconElem::SetIcon(HICON icon) {
  icon_ = icon;
  // Before the control exists the handle is just stored, and CreateControl applies it. The handle
  // is not destroyed here, neither when another icon replaces it nor later.
  if (static_.GetSafeHwnd() != nullptr) static_.SetIcon(icon);
}

bool CMsgIconElem::CreateControl(HWND host) {
  if (!static_.Create("", kIconStyle, FillRect(host), host, GetCtrlId())) return false;
  static_.SetIcon(icon_);
  return true;
}
