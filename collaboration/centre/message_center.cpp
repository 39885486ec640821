/*
 * Runs the message centre: a command opens a view on the selected object, the view owns a dialog,
 * and the dialog holds a list of message users. From that list a double click, the menu or dropped
 * files lead to conversations or to the send-files dialog. The users lists share one session
 * dialog through g_session_dialog, made with the first list and deleted with the last, so code
 * using it must cope with null and with a window not yet created. The command looks for an open
 * view before it makes another. The centre's dialog also watches its object and closes itself when
 * the object's server type is no longer 1.
 */
#include "collaboration/centre/message_center.h"

#include <sys/stat.h>

#include <new>
#include <vector>

#include "collaboration/centre/centre_settings.h"
#include "collaboration/messages/history_list_elem.h"
#include "collaboration/messages/message_ids.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/com/module_bitmaps.h"
#include "platform/com/service_provider.h"
#include "platform/dialogs/file_prompts.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/views/view_site.h"
#include "platform/objcore/error_reporter.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/source_parser.h"
#include "platform/ui/messages.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/window.h"

namespace {

constexpr int32_t kServerTypeProperty = 61;
constexpr int32_t kFilePathProperty = 1;
constexpr int32_t kFileSizeProperty = 7;
constexpr DWORD kUsersListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | kListShowSelectionAlways |
                                  kListNoLabelWrap;
// The position in this array is the column number in the list, so its length must match the 2 used
// by GetColumnCount and ColumnToPropertyId.
constexpr int32_t kColumns[] = {kMsgUserName, kMsgUserFullName};
// Must hold the folder and the names of all files chosen together. If they don't fit,
// GetOpenFileName fails and SendFilesToSelected returns S_FALSE, as for a cancelled dialog.
constexpr size_t kOpenFileBuffer = 8192;

// The module's one session dialog: made with the first users list, it
// lives while any users list lives (each centre opens its conversations
// there), and goes with the last.
CMessageSessionDlg* g_session_dialog = nullptr;
// Living users lists in the order they were made. The vector is never deleted, so a list that goes
// away during program exit can still remove itself.
std::vector<CUsersListElem*>& SessionDialogUsers() {
  static auto* users = new std::vector<CUsersListElem*>();
  return *users;
}

// Asks the environment for a service whose service id equals its interface id. The result is empty
// when the environment is null, offers no IServiceProvider or lacks the service, so callers must
// test it.
template <class I>
ComPtr<I> Service(IUnknown* environment) {
  ComPtr<IServiceProvider> services;
  ComPtr<I> service;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return service;
  services->QueryService(IID_OF(I), IID_OF(I), service.AsVoidOut());
  return service;
}

// Shown, restored and in front of the other windows, as a user asking for
// a conversation expects to find it.
void ShowOnTop(CMessageSessionDlg& session) {
  ShowWindow(session.GetSafeHwnd(), SW_SHOW);
  ShowWindow(session.GetSafeHwnd(), SW_RESTORE);
  BringWindowToTop(session.GetSafeHwnd());
}

// The history's Reply and Forward open their conversations in the module's
// one session dialog, made by the users lists.
void InstallSessionOpener() {
  // Both callbacks read g_session_dialog at the time of the call and capture nothing. They can
  // stay installed after the dialog is deleted and then return E_UNEXPECTED.
  TMessageSessionOpener opener;
  opener.open_conversation = [](IPropertyObject* user) -> HRESULT {
    CMessageSessionDlg* session = g_session_dialog;
    if (session == nullptr || user == nullptr) return E_UNEXPECTED;
    if (session->GetSafeHwnd() == nullptr && !session->Create()) return E_FAIL;
    const HRESULT hr = session->OpenTab(user, nullptr, true, nullptr);
    if (FAILED(hr)) return hr;
    ShowOnTop(*session);
    return S_OK;
  };
  opener.forward = [](const YString& text) -> HRESULT {
    CMessageSessionDlg* session = g_session_dialog;
    if (session == nullptr) return E_UNEXPECTED;
    if (session->GetSafeHwnd() == nullptr && !session->Create()) return E_FAIL;
    int32_t index = -1;
    // Forwarding has no user yet, so the tab is opened without one. Its index comes back here
    // because PassToTab needs it to place the text.
    HRESULT hr = session->OpenTab(nullptr, nullptr, true, &index);
    if (SUCCEEDED(hr)) hr = session->PassToTab(index, text);
    ShowOnTop(*session);
    return hr;
  };
  SetMessageSessionOpener(std::move(opener));
}

// Each half is cast to a signed 16-bit number, since screen coordinates are negative on a monitor
// left of or above the main one. For 0x0064FFF6 the low half 0xFFF6 gives x = -10 and the high
// half 0x0064 gives y = 100.
CPoint PointOf(LPARAM lparam) {
  return CPoint{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

bool Offers(IDataObject* data, CLIPFORMAT format, DWORD tymed) {
  FORMATETC request;
  request.cfFormat = format;
  request.dwAspect = DVASPECT_CONTENT;
  request.lindex = -1;
  request.tymed = tymed;
  return data->QueryGetData(&request) == S_OK;
}

// Registering a name again returns the same number, so this can be called for each test.
CLIPFORMAT Format(const char* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatA(name)); }

}  // namespace

// --- The users list --------------------------------------------------------------

CUsersListElem::CUsersListElem(IUnknown* environment, OpenDialogs dialogs, int32_t id)
    : CWindowDialogElem(nullptr, YString(), CSize{50, 50}, CSize{200, 200}, id, GetModuleInstance()),
      environment_(environment),
      show_offline_(centre::ReadCentreSetting(environment, centre::kShowOfflineKey, 1) != 0),
      dialogs_(std::move(dialogs)) {
  list_.SetEnvironment(environment);
  // Uses the member dialogs_, because the parameter has already been moved from. The shared dialog
  // starts with the environment of this first list; the destructor hands it on when that list goes
  // before others.
  if (g_session_dialog == nullptr) {
    g_session_dialog = new CMessageSessionDlg(dialogs_, environment, nullptr);
    InstallSessionOpener();
  }
  SessionDialogUsers().push_back(this);
  const uint32_t bitmaps[] = {centre::kBitmapMenuMessage, centre::kBitmapMenuFiles, centre::kBitmapMenuHistory};
  // The list owns these bitmaps and frees them in its destructor, as a menu does not delete its
  // item bitmaps. Their order must match the items in ShowContextMenu.
  for (size_t i = 0; i < 3; ++i) pictures_[i] = kv::LoadModuleBitmap(GetModuleInstance(), bitmaps[i]);
}

CUsersListElem::~CUsersListElem() {
  centre::WriteCentreSetting(environment_, centre::kShowOfflineKey, show_offline_ ? 1 : 0);
  // The window goes while list_ and drop_target_ still exist, because its messages and drops call
  // back into them.
  DestroyElem();
  std::vector<CUsersListElem*>& users = SessionDialogUsers();
  // Removed before the test below, so that an empty vector means this was the last list and
  // front() can't be this one.
  std::erase(users, this);
  if (users.empty()) {
    delete g_session_dialog;
    g_session_dialog = nullptr;
  } else if (g_session_dialog != nullptr && g_session_dialog->Environment() == environment_) {
    // The dialog worked for this centre's project: it goes on for a centre
    // that stays.
    g_session_dialog->SetEnvironment(users.front()->environment_);
  }
  for (HBITMAP& picture : pictures_) {
    if (picture == nullptr) continue;
    STGMEDIUM medium;
    medium.tymed = TYMED_GDI;
    medium.hBitmap = picture;
    ReleaseStgMedium(&medium);
    picture = nullptr;
  }
}

CMessageSessionDlg* CUsersListElem::SessionDialog() { return g_session_dialog; }

bool CUsersListElem::CreateElem(HWND parent) {
  // A second call with a live window does nothing and succeeds.
  if (list_.GetSafeHwnd() != nullptr) return true;
  if (!list_.Create(kUsersListStyle, CRect(0, 0, 200, 200), parent, GetCtrlId())) return false;
  SetWindow(list_.GetSafeHwnd());
  ComPtr<IPropertyObjectSet> users;
  KVCoGetClassCollection(CLSID_MsgUser, nullptr, &users);
  // Without a user collection the element is still created, only with an empty list.
  if (users) list_.SetObject(users.Get(), CLSID_MsgUser, YString());
  // From here on the window refers to drop_target_, so DestroyElem must revoke it before the
  // window or this object goes.
  RegisterDragDrop(list_.GetSafeHwnd(), &drop_target_);
  return true;
}

// May be called repeatedly: once the window is gone only SetWindow(nullptr) is left to do. The
// destructor relies on this if the element was destroyed earlier.
void CUsersListElem::DestroyElem() {
  if (list_.GetSafeHwnd() != nullptr) {
    RevokeDragDrop(list_.GetSafeHwnd());
    DestroyWindow(list_.GetSafeHwnd());
  }
  SetWindow(nullptr);
}

// The list shows two columns; the full count, including those not shown, comes from the base
// class.
int32_t CUsersListElem::UsersList::GetColumnCount(bool all) {
  return all ? TPropObjSetListWindow::GetColumnCount(true) : 2;
}

int32_t CUsersListElem::UsersList::ColumnToPropertyId(int32_t column) {
  return column >= 0 && column < 2 ? kColumns[column] : -1;
}

uint32_t CUsersListElem::UsersList::get_extra_value_flags(int32_t id) {
  return TPropObjSetListWindow::get_extra_value_flags(id) | 0x80;
}

// True keeps the row. The answer depends on show_offline_, so the list has to be rebuilt after
// that changes, as ShowContextMenu does.
bool CUsersListElem::UsersList::Filter(IPropertyObject* object) {
  return owner_->show_offline_ || GetPropertyULong(object, kMsgUserStatus) != kMsgUserOffline;
}

// Both messages end here and don't reach the base class, so it can't react to them a second time.
LRESULT CUsersListElem::UsersList::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kWmLButtonDblClk) {
    owner_->OnDoubleClick();
    return 0;
  }
  if (msg == WM_CONTEXTMENU) {
    owner_->ShowContextMenu(PointOf(lparam));
    return 0;
  }
  return TPropObjSetListWindow::WindowProc(hwnd, msg, wparam, lparam);
}

void CUsersListElem::ShowError(HRESULT hr) {
  // S_FALSE is not a failure, so a cancelled file dialog or an empty set of files brings up no
  // message.
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, list_.GetSafeHwnd(), "", "", "");
}

// The dialog's window is made on first use. Users that can't be read from the set are skipped, but
// a tab that fails to open ends the loop: tabs opened before it stay, and the window is not
// brought to the front.
HRESULT CUsersListElem::OpenSessions(IPropertyObjectSet* users) {
  CMessageSessionDlg* session = g_session_dialog;
  if (session == nullptr || users == nullptr) return E_UNEXPECTED;
  if (session->GetSafeHwnd() == nullptr && !session->Create()) return E_FAIL;
  for (uint32_t i = 0; i < users->count(); ++i) {
    ComPtr<IPropertyObject> user;
    if (users->get_at(i, &user) != S_OK || !user) continue;
    HRESULT hr = session->OpenTab(user.Get(), nullptr, true, nullptr);
    if (FAILED(hr)) return hr;
  }
  ShowOnTop(*session);
  return S_OK;
}

void CUsersListElem::OnDoubleClick() {
  ComPtr<IPropertyObjectSet> selected;
  if (FAILED(list_.GetSelItems(&selected)) || !selected || selected->count() == 0) return;
  ShowError(OpenSessions(selected.Get()));
}

// The three user commands appear only with a selection; the offline switch is there in either
// case. The chosen command is carried out after the menu is destroyed.
void CUsersListElem::ShowContextMenu(CPoint point) {
  ComPtr<IPropertyObjectSet> selected;
  list_.GetSelItems(&selected);
  const bool any = selected && selected->count() > 0;
  HMENU menu = CreatePopupMenu();
  if (any) {
    const std::pair<uint32_t, uint32_t> items[] = {{centre::kMenuMessage, centre::strings::kMenuMessage},
                                                   {centre::kMenuSendFiles, centre::strings::kMenuSendFiles},
                                                   {centre::kMenuReadHistory, centre::strings::kMenuReadHistory}};
    for (size_t i = 0; i < 3; ++i) {
      AppendMenu(menu, MF_STRING, items[i].first, LoadModuleString(items[i].second).c_str());
      SetMenuItemBitmaps(menu, items[i].first, MF_BYCOMMAND, pictures_[i], pictures_[i]);
      // Separators follow the second and third entries (i = 1 and 2), giving: message, send files,
      // line, read history, line, show offline.
      if (i >= 1) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    }
    // The default entry is the one a double click carries out.
    SetMenuDefaultItem(menu, centre::kMenuMessage, 0);
  }
  AppendMenu(menu, MF_STRING | (show_offline_ ? MF_CHECKED : 0), centre::kMenuShowOffline,
             LoadModuleString(centre::strings::kMenuShowOffline).c_str());
  const int32_t chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, list_.GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  // A dismissed menu returns 0 and falls to the default case. The first three cases can only come
  // up when the menu was built with a selection, so selected is not null there.
  switch (static_cast<uint32_t>(chosen)) {
    case centre::kMenuMessage:
      ShowError(OpenSessions(selected.Get()));
      break;
    case centre::kMenuSendFiles:
      ShowError(SendFilesToSelected());
      break;
    case centre::kMenuReadHistory:
      KVCoExecCommand(environment_, CLSID_MsgHistoryCmd, selected.Get(), 0, 0, nullptr, nullptr, nullptr, false);
      break;
    case centre::kMenuShowOffline:
      // The new value takes effect through Rebuild, which filters the rows again. It is written to
      // the settings only when this list is destroyed.
      show_offline_ = !show_offline_;
      list_.Rebuild();
      break;
    default:
      break;
  }
}

HRESULT CUsersListElem::SendFilesToSelected() {
  // Filled with zeros because GetOpenFileName reads the buffer as the initial file name; an empty
  // string means none.
  std::vector<char> names(kOpenFileBuffer, '\0');
  OPENFILENAME ofn;
  ofn.hwndOwner = list_.GetSafeHwnd();
  ofn.lpstrFile = names.data();
  ofn.nMaxFile = static_cast<DWORD>(names.size());
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_SHAREAWARE |
              OFN_ENABLESIZING | OFN_DONTADDTORECENT | OFN_EXTENSIONDIFFERENT;
  if (!GetOpenFileName(&ofn)) return S_FALSE;
  ComPtr<IPropertyObjectSet> selected;
  HRESULT hr = list_.GetSelItems(&selected);
  if (FAILED(hr)) return hr;
  // With several files the buffer holds the folder and then each name, separated by zeros. It is
  // therefore passed with its full size and not as one string, which would end after the folder.
  return SendFiles(kvdlg::ReadChosenFiles(names.data(), names.size()), selected.Get());
}

// Turns paths into file objects carrying a path and a size, then opens the send dialog for them.
// S_FALSE means no usable file was left and no dialog was opened.
HRESULT CUsersListElem::SendFiles(const std::vector<std::string>& paths, IPropertyObjectSet* receivers) {
  TComPropertyObjectSet files = TComPropertyObjectSet::NewObj(1, false);
  if (!files) return E_OUTOFMEMORY;
  for (const std::string& path : paths) {
    // Only files that can be read go; the rest are left out silently.
    struct stat info {};
    // Folders and other non-regular files are dropped too. From a folder, an unreadable file and a
    // readable one, only the last is sent.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), R_OK) != 0) continue;
    ComPtr<IPropertyObject> file;
    HRESULT hr = KVCoGetNewObj(CLSID_HostFileObject, environment_, &file);
    if (FAILED(hr)) return hr;
    file->set_Value(kFilePathProperty, TStoredBinValue::Text(YString(path)), 0, 1, nullptr);
    // The size is stored as an unsigned 64-bit value whatever the width of st_size, so files over
    // 4 GB keep their size.
    file->set_Value(kFileSizeProperty, TStoredBinValue::Of<uint64_t>(kBinUnsigned, static_cast<uint64_t>(info.st_size)),
                    0, 1, nullptr);
    hr = files.get()->insert(file.Get(), 0, nullptr, -1);
    if (FAILED(hr)) return hr;
  }
  if (files.count() == 0) return S_FALSE;
  auto* dialog = new (std::nothrow) CMsgSendFilesDlg(environment_, dialogs_, nullptr, receivers, files.get());
  if (dialog == nullptr) return E_OUTOFMEMORY;
  dialog->Create();
  return S_OK;
}

// No reference is counted: the object is a member of the users list and lives as long as it does,
// and AddRef and Release return a fixed number.
HRESULT CUsersListElem::DropTargetImpl::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (iid != IID_IUnknown && iid != IID_OF(IDropTarget)) return E_NOINTERFACE;
  *ppv = static_cast<IDropTarget*>(this);
  return S_OK;
}

// Accepts files by path, by shell id list, or as virtual files. The last need both parts: a
// descriptor gives only names, so FileContents must be offered as a stream with it.
HRESULT CUsersListElem::DropTargetImpl::DragEnter(IDataObject* data, DWORD, POINTL, DWORD*) {
  if (data == nullptr) return E_INVALIDARG;
  if (Offers(data, CF_HDROP, TYMED_HGLOBAL) || Offers(data, Format(CFSTR_SHELLIDLIST), TYMED_HGLOBAL)) return S_OK;
  for (const char* descriptor : {CFSTR_FILEDESCRIPTORA, CFSTR_FILEDESCRIPTORW})
    if (Offers(data, Format(descriptor), TYMED_HGLOBAL) && Offers(data, Format("FileContents"), TYMED_ISTREAM))
      return S_OK;
  return E_INVALIDARG;
}

HRESULT CUsersListElem::DropTargetImpl::Drop(IDataObject* data, DWORD, POINTL point, DWORD*) {
  CWaitCursorHolder wait;
  CPoint at{point.x, point.y};
  // Drop points come in screen coordinates, while HitTest works within the list window.
  ScreenToClient(owner_->list_.GetSafeHwnd(), &at);
  // The receiver is the user under the pointer, whatever is selected. A drop that hits no user
  // returns S_FALSE before the data is parsed.
  IPropertyObject* user = owner_->list_.GetRowObject(owner_->list_.HitTest(at));
  if (user == nullptr) return S_FALSE;
  TSourceParser parser;
  if (parser.ParseDataObject(data, "", true) != S_OK) return S_FALSE;
  std::vector<std::string> paths;
  for (const TSourceDescriptor& source : parser.GetSources()) paths.push_back(source.path);
  TComPropertyObjectSet receivers = TComPropertyObjectSet::NewObj(1, false);
  receivers.get()->insert(user, 0, nullptr, -1);
  const HRESULT hr = owner_->SendFiles(paths, receivers.get());
  return hr == S_FALSE ? S_FALSE : hr;
}

// --- The dialog ----------------------------------------------------------------------

CMessageCenterDlg::CMessageCenterDlg(IPropertyObjectSet* selection, IUnknown* environment, OpenDialogs dialogs)
    : CElementDialog(nullptr, YString(), GetModuleInstance(), true, 0), environment_(environment) {
  KVCoGetClassCollection(CLSID_MsgUser, nullptr, &users_collection_);
  // Only the first selected object is watched. With an empty or null selection watched_ stays
  // empty and ReceivePostC ignores its posts.
  if (selection != nullptr && selection->count() > 0) selection->get_at(0, &watched_);
  if (watched_) watched_events_.Attach(watched_.Get());
  GetRoot().SetRowsCount(1);
  GetRoot().SetRowPerCent(0, 1.0);
  users_ = new CUsersListElem(environment, std::move(dialogs), 1);
  AddItem(users_, 0, 1.0, false);
}

CMessageCenterDlg::~CMessageCenterDlg() {
  watched_events_.DetachAll();
  // Must happen in this destructor: WM_DESTROY then still reaches this class's WindowProc, and
  // environment_ is still there to find the services it notifies.
  DestroyWindow();
}

HRESULT CMessageCenterDlg::ReceivePostC(const TModifyPost& post) {
  if (post.GetAction() != kServerTypeProperty || !watched_ || GetSafeHwnd() == nullptr) return S_OK;
  ComPtr<IPropertyObject> object;
  // The sender is asked for IPropertyObject before comparing, because pointers to different
  // interfaces of one object may differ.
  if (post.GetObject() == nullptr ||
      FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) ||
      object.Get() != watched_.Get())
    return S_OK;
  // Starts at 0, so a value that can't be read counts as a type other than 1 and closes the
  // dialog.
  uint32_t server_type = 0;
  watched_->get_Value_raw(kServerTypeProperty, &server_type, 0);
  // Posted and not sent, so the dialog is not closed in the middle of the delivery of this event.
  if (server_type != 1) PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
  return S_OK;
}

LRESULT CMessageCenterDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Takes the window off the registrator and tells the view site that it is gone. Either service
  // may be missing, and the other is still told.
  if (msg == WM_DESTROY) {
    if (ComPtr<IFrameworkViewRegistrator> registrator = Service<IFrameworkViewRegistrator>(environment_.Get()))
      registrator->UnregisterViewWindow(hwnd);
    if (ComPtr<IPropertyObjectViewSite> site = Service<IPropertyObjectViewSite>(environment_.Get()))
      site->OnViewWindowDestroyed(hwnd);
    return 0;
  }
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}

// --- The view ------------------------------------------------------------------------

HRESULT CMessageCenterView::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectView)) *ppv = static_cast<IPropertyObjectView*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

CMessageCenterView::~CMessageCenterView() = default;

// --- The command ---------------------------------------------------------------------

CMessageCenterCmd::CMessageCenterCmd() {
  const YString name = LoadModuleString(centre::strings::kMessageCenter);
  Init(name, name, kMessageCenterFlags, 0, kMessageCenterCommandId, 0, 0, kMessageCenterPriority, GetModuleInstance(),
       GUID_NULL);
  // Declares the hidden entry that execute handles; can_execute answers S_FALSE for it, so it can
  // be run but is not offered.
  AddSubId("[Send files]", "", 0, 0, static_cast<uint16_t>(kSendFilesSubId), 0, kSendFilesPriority, "[Send files]",
           GUID_NULL);
}

// The dialog list is shared with the centres and their users lists, which may hold it longer than
// the command lives, so its dialogs are closed here explicitly.
CMessageCenterCmd::~CMessageCenterCmd() { dialogs_->CloseAll(); }

HRESULT CMessageCenterCmd::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (iid == IID_OF(IPictureSource))
    *ppv = static_cast<IPictureSource*>(this);
  else if (iid == IID_OF(IViewCommand))
    *ppv = static_cast<IViewCommand*>(this);
  else if (iid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CMessageCenterCmd::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT CMessageCenterCmd::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HBITMAP CMessageCenterCmd::create_bitmap(int32_t, int32_t sub_id, const GUID*) {
  return sub_id == 0 ? kv::LoadModuleBitmap(GetModuleInstance(), kMessageCenterCommandId) : nullptr;
}

// The site is asked for a view with this command's class id on the first selected object. The
// result is empty for an empty selection, an environment without a site, or no open view.
ComPtr<IPropertyObjectView> FindMessageCenterView(IPropertyObjectSet* selection, IUnknown* environment) {
  ComPtr<IPropertyObjectView> view;
  ComPtr<IPropertyObject> first;
  if (selection == nullptr || selection->count() == 0 || selection->get_at(0, &first) != S_OK) return view;
  if (ComPtr<IPropertyObjectViewSite> site = Service<IPropertyObjectViewSite>(environment))
    site->FindView(CLSID_MessageCenterCmd, first.Get(), &view);
  return view;
}

HRESULT CMessageCenterCmd::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                       IUnknown* environment) {
  if (selection == nullptr) return S_FALSE;
  // The hidden entry is asked for by its command number or its sub id.
  HRESULT hr = TPropertyObjectCommand::can_execute(selection, sub_id == kSendFilesSubId ? 1 : sub_id, state_flags,
                                                   environment);
  if (hr != S_OK) return hr;
  if (sub_id == kSendFilesSubId || sub_id == 1) return S_FALSE;  // never offered
  // An open view adds 2 to the flags already set by the base class, so 1 becomes 3. The search is
  // skipped when the caller wants no flags.
  if (state_flags != nullptr && FindMessageCenterView(selection, environment)) *state_flags |= 2;
  return S_OK;
}

HRESULT CMessageCenterCmd::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags,
                                   IUnknown* environment, IUnknown*, IPropStorage*, IUnknown** result) {
  if (selection == nullptr) return E_INVALIDARG;
  if (flags & 1) return KV_E_MESSAGE_CENTER_FLAGS;
  if (selection->count() == 0) return S_FALSE;
  // For the hidden entry the selection holds the files, not a project, and the dialog starts
  // without receivers. SendFiles, by contrast, passes both.
  if (sub_id == kSendFilesSubId || sub_id == 1) {
    auto* dialog = new (std::nothrow) CMsgSendFilesDlg(environment, dialogs_, nullptr, nullptr, selection);
    if (dialog == nullptr) return E_OUTOFMEMORY;
    dialog->Create();
    return S_OK;
  }
  // An object that already has a centre gets its view activated instead of a second one. In that
  // case result is left untouched.
  if (ComPtr<IPropertyObjectView> open = FindMessageCenterView(selection, environment)) {
    if (environment == nullptr) return S_FALSE;
    ComPtr<IPropertyObjectViewSite> site = Service<IPropertyObjectViewSite>(environment);
    return site ? site->ActivateView(open.Get()) : S_FALSE;
  }
  ComPtr<IUnknown> view;
  HRESULT hr = create_Window(selection, environment, &view);
  if (FAILED(hr)) return hr;
  // Detach hands the reference to the caller, who must release it.
  if (result != nullptr) *result = view.Detach();
  return S_OK;
}

HRESULT CMessageCenterCmd::create_Window(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** out) {
  if (selection == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Held by a unique_ptr until the view takes it, so every early return below deletes the dialog
  // and, through its destructor, its window.
  std::unique_ptr<CMessageCenterDlg> dialog(new (std::nothrow) CMessageCenterDlg(selection, environment, dialogs_));
  if (!dialog) return E_OUTOFMEMORY;
  if (!dialog->Create()) return E_FAIL;
  auto* view = new (std::nothrow) CComObject<CMessageCenterView>();
  if (view == nullptr) return E_OUTOFMEMORY;
  ComPtr<IPropertyObjectView> keep;
  // A reference is held before Init runs, so that an AddRef and Release pair within it can't end
  // the new view.
  view->QueryInterface(IID_OF(IPropertyObjectView), keep.AsVoidOut());
  view->Init(view, GetModuleInstance(), 0, 0, environment);
  // The dialog belongs to the view from here on and goes with it.
  view->SetDialog(std::move(dialog));
  *out = keep.Detach();
  return S_OK;
}
