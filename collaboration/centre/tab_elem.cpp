// The tabs of the session dialog, one per conversation.
#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/chat_elements.h"
#include "collaboration/messages/message_ids.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/gdi/image_list.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {
constexpr DWORD kTabStyle = 0x50010000;
}  // namespace

CMsgTabElem::CMsgTabElem(CITabContainer* owner, IUnknown*, int32_t id, HINSTANCE instance)
    : CControlElem(id, instance, CSize{16, 16}, CSize{550, 350}), owner_(owner) {
  // The collection is the source of the picture changes that ReceivePostC handles. If it can't be
  // had, the tabs still work, but their pictures don't follow the users.
  KVCoGetClassCollection(CLSID_MsgUser, nullptr, &users_);
  if (users_) users_events_.Attach(users_.Get());
}

CMsgTabElem::~CMsgTabElem() {
  // Detached first, so that no user event reaches the element while its pages and windows are
  // going.
  users_events_.DetachAll();
  DestroyElem();
}

bool CMsgTabElem::CreateControl(HWND host) {
  CRect rect;
  ::GetWindowRect(host, &rect);
  if (!tabs_.Create(kTabStyle, CRect(0, 0, rect.Width(), rect.Height()), host, GetCtrlId())) return false;
  // The tab control does not free its image list, so this element keeps the handle and destroys it
  // in DestroyElem after the control is gone.
  images_ = TComPropertyObjectFactory(CLSID_MsgUser).create_image_list(kImageListSmallIcons);
  SendMessage(tabs_.GetSafeHwnd(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
  return true;
}

void CMsgTabElem::DestroyElem() {
  ReleasePages();
  if (tabs_.GetSafeHwnd() != nullptr) DestroyWindow(tabs_.GetSafeHwnd());
  if (images_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(images_));
  images_ = nullptr;
  CControlElem::DestroyElem();
}

// Saves the active page's layout while its windows still exist, then empties the list before
// deleting, so that a call coming back meanwhile finds no page. Pages that are not owned are only
// dropped.
void CMsgTabElem::ReleasePages() {
  if (current_ >= 0 && current_ < GetPageCount()) pages_[static_cast<size_t>(current_)].page->SaveLayout();
  std::vector<Page> pages = std::move(pages_);
  pages_.clear();
  current_ = -1;
  for (const Page& page : pages) {
    if (!page.owned) continue;
    page.page->DestroyElem();
    delete page.page;
  }
}

// An index out of range gives null, which callers use as their check; current_ is -1 when no page
// is active.
CMessageSessionDlgElem* CMsgTabElem::GetPage(int32_t index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)].page : nullptr;
}

// Appends a page and returns its index, or -1 for a null page. The page stays hidden until
// SelectTab is called. With owned set, this element deletes the page later.
int32_t CMsgTabElem::AddTab(int32_t picture, CMessageSessionDlgElem* page, bool owned) {
  if (page == nullptr) return -1;
  // Saved before the new page is created, because that page reads the same settings and should
  // open with the splitters as the user left them.
  if (CMessageSessionDlgElem* active = GetPage(current_)) active->SaveLayout();
  YString caption;
  page->GetCaption(&caption);
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = const_cast<char*>(caption.c_str());
  item.iImage = picture;
  // The tab goes to the end, as push_back does below, so a tab's index is also its page's index.
  // The rest of the class relies on that.
  const int32_t index = static_cast<int32_t>(
      SendMessage(tabs_.GetSafeHwnd(), TCM_INSERTITEM, static_cast<WPARAM>(tabs_.GetItemCount()),
                  reinterpret_cast<LPARAM>(&item)));
  if (tabs_.GetSafeHwnd() == nullptr) tabs_.InsertItem(tabs_.GetItemCount(), item);
  page->CreateElem(tabs_.GetSafeHwnd());
  // A new page stays hidden until it becomes the active one.
  page->Show(false);
  pages_.push_back(Page{page, owned});
  LayoutPages();
  return index >= 0 ? index : GetPageCount() - 1;
}

HRESULT CMsgTabElem::SelectTab(int32_t index) {
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be switched by hand.
  tabs_.SetCurSel(index);
  return ShowPage(index);
}

// Returns 1, which is S_FALSE, when the page is already active. The new page is shown before the
// old one is hidden, and current_ changes last because it is still needed to find the old page.
HRESULT CMsgTabElem::ShowPage(int32_t index) {
  if (index == current_) return 1;
  CMessageSessionDlgElem* page = GetPage(index);
  if (page == nullptr) return E_FAIL;
  if (owner_ != nullptr) owner_->PageActivated(page, true);
  page->Show(true);
  if (CMessageSessionDlgElem* active = GetPage(current_)) {
    if (owner_ != nullptr) owner_->PageActivated(active, false);
    active->Show(false);
  }
  current_ = index;
  return S_OK;
}

HRESULT CMsgTabElem::RemoveTab(int32_t index) {
  if (index < 0 || index >= GetPageCount()) return E_FAIL;
  // The only page is not removed here: the owner is asked to close the dialog, and the tab stays
  // until then.
  if (GetPageCount() == 1 && owner_ != nullptr) return owner_->CloseContainer();
  tabs_.DeleteItem(index);
  // A copy, because erase destroys the entry while the page still has to be deleted at the end.
  const Page removed = pages_[static_cast<size_t>(index)];
  pages_.erase(pages_.begin() + index);
  if (index == current_) {
    // Without this reset, removing tab 1 while it is active would call ShowPage(1) with current_
    // still 1. It would return early and leave the page that moved in hidden.
    current_ = -1;
    // The last tab in order gives way to the one before it, any other to
    // the tab that moves into its place.
    SelectTab(index >= GetPageCount() ? GetPageCount() - 1 : index);
  } else if (index < current_) {
    // The active page moved down one place: with page 2 active, removing tab 0 makes it page 1. It
    // stays visible, so only the numbers change.
    --current_;
    tabs_.SetCurSel(current_);
  }
  LayoutPages();
  if (removed.owned) {
    removed.page->DestroyElem();
    delete removed.page;
  }
  return S_OK;
}

HRESULT CMsgTabElem::PassText(int32_t index, const YString& text) {
  CMessageSessionDlgElem* page = GetPage(index);
  if (page == nullptr) return E_FAIL;
  page->SetInputText(text);
  return S_OK;
}

// Searches from the end, so of two equal captions the later tab wins. The buffer holds 260
// characters and the closing zero.
int32_t CMsgTabElem::FindTab(const YString& caption) {
  for (int32_t i = tabs_.GetItemCount() - 1; i >= 0; --i) {
    char text[261] = {};
    TCITEM item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    tabs_.GetItem(i, &item);
    if (caption == text) return i;
  }
  return -1;
}

void CMsgTabElem::LayoutPages() {
  if (tabs_.GetSafeHwnd() == nullptr) return;
  CRect rect;
  ::GetWindowRect(tabs_.GetSafeHwnd(), &rect);
  rect = CRect(0, 0, rect.Width(), rect.Height());
  // Turns the control's whole area into the part below the tabs. The rectangle starts at 0,0
  // because the pages are children of the tab window. Hidden pages are placed too, so they fit
  // when shown.
  tabs_.AdjustRect(false, &rect);
  for (const Page& page : pages_) {
    page.page->SetWindowRect(rect);
    if (page.page->GetSafeHwnd() != nullptr)
      SetWindowPos(page.page->GetSafeHwnd(), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
  }
}

bool CMsgTabElem::OnControlNotify(NMHDR* hdr, LRESULT* result) {
  if (hdr->code != TCN_SELCHANGE) return false;
  // The control has already moved its selection by now, so only the page has to follow.
  ShowPage(tabs_.GetCurSel());
  *result = 0;
  return true;
}

void CMsgTabElem::OnContextMenu(CPoint point) {
  TCHITTESTINFO hit;
  hit.pt = point;
  // The hit test needs client coordinates, while the menu below opens at the original screen
  // point.
  ScreenToClient(tabs_.GetSafeHwnd(), &hit.pt);
  const int32_t index = tabs_.HitTest(&hit);
  if (index < 0 || (hit.flags & TCHT_ONITEM) == 0) return;
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, centre::kCloseTabCommand, LoadModuleString(centre::strings::kCloseTab).c_str());
  // TPM_RETURNCMD returns the chosen command instead of sending WM_COMMAND. A dismissed menu
  // returns 0, which ends the method below.
  const int32_t chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, tabs_.GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  if (chosen != static_cast<int32_t>(centre::kCloseTabCommand)) return;
  const HRESULT hr = RemoveTab(index);
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, tabs_.GetSafeHwnd(), "", "", "");
}

// The user's name is matched against the tab captions, so a tab with some other caption keeps its
// picture. The mask holds only TCIF_IMAGE, which leaves the text alone.
HRESULT CMsgTabElem::ReceivePostC(const TModifyPost& post) {
  if (post.GetAction() != kActionPictureChanged || post.GetObject() == nullptr) return S_OK;
  ComPtr<IPropertyObject> user;
  if (FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), user.AsVoidOut())) || !user) return S_OK;
  const int32_t index = FindTab(GetPropertyString(user.Get(), kMsgUserName));
  if (index < 0) return S_OK;
  TCITEM item;
  item.mask = TCIF_IMAGE;
  item.iImage = TComPropertyObject(user.Get()).get_image_index();
  tabs_.SetItem(index, item);
  return S_OK;
}

LRESULT CMsgTabElem::TabWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == centre::kCloseTabMessage) {
    const HRESULT hr = owner_->RemoveTab(static_cast<int32_t>(wparam));
    if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, hwnd, "", "", "");
    return 0;
  }
  if (msg == WM_CONTEXTMENU) {
    // The signed casts keep points on a screen left of or above the main one: 0xFFF6 becomes -10,
    // not 65526.
    owner_->OnContextMenu(CPoint{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)});
    return 0;
  }
  if (msg == WM_COMMAND) {
    // A page's button: the page whose window holds it.
    HWND from = reinterpret_cast<HWND>(lparam);
    for (int32_t i = 0; i < owner_->GetPageCount(); ++i) {
      CMessageSessionDlgElem* page = owner_->GetPage(i);
      // Climbs from the button through its parents until it meets the page's window, since the
      // button may sit several windows deep. A null handle matches no page, and the command ends
      // here.
      for (HWND w = from; w != nullptr; w = GetParent(w)) {
        if (w != page->GetSafeHwnd()) continue;
        page->OnCommand(static_cast<int16_t>(wparam & 0xFFFF), static_cast<int16_t>(wparam >> 16));
        return 0;
      }
    }
    return 0;
  }
  return CTabCtrl::WindowProc(hwnd, msg, wparam, lparam);
}
