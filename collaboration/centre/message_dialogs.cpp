/*
 * Runs the chat window and the windows that hand files to other users, and settles how long each
 * of them lives. A shared list records the open dialogs; a dialog that deletes itself leaves that
 * list when its window is destroyed and posts its own pointer to a helper window, which deletes it
 * later. The send dialog gathers ticked receivers and a description and starts one sending dialog
 * per receiver. That dialog offers its files to the transfer channel as it opens, then follows
 * them one at a time from a timer. The session dialog turns inserted messages into tabs identified
 * by caption.
 */
#include "collaboration/centre/message_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "collaboration/centre/centre_settings.h"
#include "collaboration/client/remote_connections.h"
#include "collaboration/messages/message_model.h"
#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/stored_value.h"
#include "framework/strings/module_string.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/image_list.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "transport/connection/inter_connection.h"

namespace {

constexpr UINT kDeleteDialog = WM_USER + 1;
constexpr uint32_t kTitledContainerStyle = 0x300;
constexpr uint32_t kPlainContainerStyle = 0x200;
constexpr int32_t kFilePathProperty = 1;
constexpr int32_t kFileSizeProperty = 7;

// Deletes the dialogs that delete themselves once their window is gone:
// never inside their own window procedure.
LRESULT ReaperProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The pointer comes from CModelessDialog::WindowProc, whose closing_ flag lets it be posted once
  // per dialog, so the delete runs once.
  if (msg == kDeleteDialog) {
    delete reinterpret_cast<CModelessDialog*>(lparam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

HWND Reaper() {
  // One window per thread: Windows dispatches a window's messages on the thread that created it,
  // so a dialog is deleted on the thread that ran its window procedure.
  thread_local HWND reaper = nullptr;
  // The handle can outlive its window, so a window destroyed in the meantime is made anew instead
  // of being posted to in vain.
  if (reaper == nullptr || !IsWindow(reaper))
    reaper = CreateWindow("KVDialogReaper", "", 0, CRect(), nullptr, 0, ReaperProc);
  return reaper;
}

YString Str(uint32_t id) { return LoadModuleString(id); }

// The module string `id` with each "%s" filled, in order, by `values`.
YString Filled(uint32_t id, std::initializer_list<std::string> values) {
  std::string text = Str(id);
  size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%s", at);
    // Values beyond the last "%s" are dropped, and a "%s" beyond the last value stays in the text.
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // The search resumes after the inserted value, so a "%s" inside a value is never taken for a
    // placeholder. With "%s: not sent: %s" and the path "a%s.txt", the path goes in at 0, the
    // search resumes at 7, and the second value lands at the end.
    at += value.size();
  }
  return YString(text);
}

// A side that was never stored reads as 0, so with nothing stored the result is 0,0,0,0. IsEmpty
// reports that as empty and the callers then keep their default placement.
CRect ReadPosition(IUnknown* environment, const char* prefix) {
  const std::string key = prefix;
  return CRect(centre::ReadCentreSetting(environment, (key + "Left").c_str(), 0),
               centre::ReadCentreSetting(environment, (key + "Top").c_str(), 0),
               centre::ReadCentreSetting(environment, (key + "Right").c_str(), 0),
               centre::ReadCentreSetting(environment, (key + "Bottom").c_str(), 0));
}

void WritePosition(IUnknown* environment, const char* prefix, HWND hwnd) {
  CRect rect;
  // When the rectangle can't be read, the position stored earlier stays as it is.
  if (!::GetWindowRect(hwnd, &rect)) return;
  const std::string key = prefix;
  centre::WriteCentreSetting(environment, (key + "Left").c_str(), rect.left);
  centre::WriteCentreSetting(environment, (key + "Top").c_str(), rect.top);
  centre::WriteCentreSetting(environment, (key + "Right").c_str(), rect.right);
  centre::WriteCentreSetting(environment, (key + "Bottom").c_str(), rect.bottom);
}

// File sizes are 64-bit: a file of 4 GB or more keeps its size.
uint64_t FileSize(IPropertyObject* file) {
  TStoredBinValue size;
  if (file == nullptr || file->get_Value(kFileSizeProperty, &size, 0) != S_OK || size.GetData() == nullptr) return 0;
  // The type only has to be one of these three; the byte count below decides how the value is
  // read. Everything else counts as size 0, as do a missing file and a missing property.
  if (size.GetType() != kBinUnsigned && size.GetType() != kBinSigned && size.GetType() != kBinRecord) return 0;
  if (size.GetSize() == 8) {
    uint64_t value;
    std::memcpy(&value, size.GetData(), 8);
    return value;
  }
  if (size.GetSize() == 4) {
    // Read as unsigned, so a 4-byte size of 3 GB stays 3221225472 and doesn't turn negative. The
    // copy also avoids assuming that the stored bytes are aligned.
    uint32_t value;
    std::memcpy(&value, size.GetData(), 4);
    return value;
  }
  return 0;
}

// Inverted rectangles count as empty too: left 200 with right 100 is as unusable as four zeros.
bool IsEmpty(const CRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Looks the user up by exact name, and the first match wins. Null comes back for a null set and
// for an unknown name, and callers take that as "open nothing".
ComPtr<IPropertyObject> UserNamed(IPropertyObjectSet* users, const YString& name) {
  if (users == nullptr) return {};
  for (uint32_t i = 0; i < users->count(); ++i) {
    ComPtr<IPropertyObject> user;
    if (users->get_at(i, &user) == S_OK && user && GetPropertyString(user.Get(), kMsgUserName) == name) return user;
  }
  return {};
}

}  // namespace

// --- The open dialogs ------------------------------------------------------------

void COpenDialogList::Add(CModelessDialog* dialog) {
  // A dialog is listed once however often it is added, and the list keeps the order of adding.
  if (std::find(dialogs_.begin(), dialogs_.end(), dialog) == dialogs_.end()) dialogs_.push_back(dialog);
}

// Removing a dialog that isn't listed does nothing. That matters because a self-deleting dialog is
// removed at WM_DESTROY and again in its destructor.
void COpenDialogList::Remove(CModelessDialog* dialog) { std::erase(dialogs_, dialog); }

void COpenDialogList::CloseAll() {
  // The loop walks a copy, because closing a dialog can delete it, and its destructor calls Remove
  // on dialogs_, which would invalidate the iteration.
  const std::vector<CModelessDialog*> dialogs = dialogs_;
  for (CModelessDialog* dialog : dialogs) {
    Remove(dialog);
    dialog->CloseNow();
  }
}

CModelessDialog::CModelessDialog(HWND parent, YString caption, OpenDialogs list, bool deletes_itself)
    : CElementDialog(parent, std::move(caption), GetModuleInstance(), false, 0),
      list_(std::move(list)),
      deletes_itself_(deletes_itself) {
  // Tests the member and not the parameter, which has been moved from by now. A null list is
  // allowed: the dialog is then simply not recorded.
  if (list_) list_->Add(this);
}

CModelessDialog::~CModelessDialog() {
  // Set before the window goes: DestroyWindow sends WM_DESTROY synchronously, and its handler
  // would otherwise queue a second delete of this object.
  closing_ = true;
  // Overrides in derived classes no longer run at this point. A class whose OnDestroy must still
  // run destroys the window in its own destructor, as the session and sending dialogs do.
  DestroyWindow();
  if (list_) list_->Remove(this);
}

// For a self-deleting dialog the WM_DESTROY handler only queues the deletion, so the object is
// still there when this returns and callers may finish their work. Without a window this does
// nothing.
void CModelessDialog::Close() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

void CModelessDialog::CloseNow() {
  if (!deletes_itself_) {
    Close();
    return;
  }
  // Deleted here and now, so nothing is queued for it.
  closing_ = true;
  // With closing_ already set, the WM_DESTROY sent from a derived destructor queues nothing, which
  // would otherwise lead to a second delete. Neither this method nor its caller may touch the
  // dialog afterwards.
  delete this;
}

LRESULT CModelessDialog::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      // Runs first, while the window handle is still valid, since overrides read the window's
      // position or stop its timer.
      OnDestroy();
      if (deletes_itself_ && !closing_) {
        closing_ = true;
        // Taken off the list before the delete is queued, so that a CloseAll arriving in between
        // doesn't find the dialog and delete it as well.
        if (list_) list_->Remove(this);
        PostMessage(Reaper(), kDeleteDialog, 0, reinterpret_cast<LPARAM>(this));
      }
      return 0;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lparam));
    case WM_COMMANDHELP:
      return CommandHelpOfModule(GetModuleInstance(), wparam, lparam);
    case WM_HELPHITTEST:
      return OnHelpHitTest(hwnd, wparam, lparam);
    default:
      return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
  }
}

// --- The session dialog ----------------------------------------------------------

CMessageSessionDlg::CMessageSessionDlg(OpenDialogs list, IUnknown* environment, HWND parent)
    : CModelessDialog(parent, YString(), std::move(list), false),
      environment_(environment),
      environments_{ComPtr<IUnknown>(environment)},
      tabs_(new CMsgTabElem(this, environment, centre::kTabsId, GetModuleInstance())) {
  // A single row with the whole share of the height, so the tabs fill the dialog.
  GetRoot().SetRowsCount(1);
  GetRoot().SetRowPerCent(0, 1.0);
  AddItem(tabs_, 0, 1.0, false);
}

CMessageSessionDlg::~CMessageSessionDlg() {
  // Detached first, so no message post reaches a dialog that is being taken apart.
  messages_events_.DetachAll();
  // Destroyed here and not left to the base destructor, so that this class's OnDestroy still runs
  // and saves the position.
  DestroyWindow();
}

void CMessageSessionDlg::SetEnvironment(IUnknown* environment) {
  if (environment == nullptr || environment == environment_) return;
  // Added and not swapped in: environment_ is a plain pointer kept valid by this list, and pages
  // opened earlier still use the environment they were made with.
  environments_.emplace_back(environment);
  environment_ = environment;
}

bool CMessageSessionDlg::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  const CRect position = ReadPosition(environment_, centre::kSessionPositionKey);
  // Without a stored position the window takes the tabs' normal size and stays where it was
  // created; otherwise both place and size are restored.
  if (IsEmpty(position)) {
    const CSize size = tabs_->GetNormalSize();
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
  } else {
    SetWindowPos(GetSafeHwnd(), nullptr, position.left, position.top, position.Width(), position.Height(),
                 SWP_NOZORDER);
  }
  // The users, the messages and the subscription last as long as the window: they are fetched here
  // and given up in OnDestroy.
  GetMessageUsers(&users_);
  GetMessages(&messages_);
  if (messages_) messages_events_.Attach(messages_.Get());
  return true;
}

void CMessageSessionDlg::OnDestroy() {
  // The position is saved first, while the window still exists; the events are detached before the
  // set they come from is released.
  WritePosition(environment_, centre::kSessionPositionKey, GetSafeHwnd());
  messages_events_.DetachAll();
  users_.Reset();
  messages_.Reset();
}

YString CMessageSessionDlg::LocalName() const { return centre::LocalChatName(environment_); }

// The caption is the conversation's identity, so the same pair of users always leads back to the
// same tab. At a station named Desk, first Ann alone gives "Ann", first Ann with second Bob gives
// "Bob->Ann", and second Bob alone gives "Desk(Bob)". With neither, the fixed forwarding caption
// is used.
HRESULT CMessageSessionDlg::OpenTab(IPropertyObject* first, IPropertyObject* second, bool activate, int32_t* index) {
  YString caption;
  if (first != nullptr) {
    caption = GetPropertyString(first, kMsgUserName);
    if (second != nullptr) caption = GetPropertyString(second, kMsgUserName) + "->" + caption;
  } else if (second != nullptr) {
    caption = LocalName() + "(" + GetPropertyString(second, kMsgUserName) + ")";
  } else {
    caption = Str(centre::strings::kForwardSession);
  }
  int32_t found = tabs_->FindTab(caption);
  // A page is built only when no tab has the caption yet; an existing tab keeps its content.
  if (found < 0) {
    auto* page = new CMessageSessionDlgElem(this, environment_, caption, first, second, true);
    // The tab shows the picture of the first user, or of the second when there is no first; -1
    // stands for no user at all.
    IPropertyObject* pictured = first != nullptr ? first : second;
    const int32_t picture = pictured != nullptr ? TComPropertyObject(pictured).get_image_index() : -1;
    found = tabs_->AddTab(picture, page, true);
  }
  if (activate) tabs_->SelectTab(found);
  if (index != nullptr) *index = found;
  return S_OK;
}

HRESULT CMessageSessionDlg::CloseTab(const YString& caption) {
  const int32_t index = tabs_->FindTab(caption);
  return index < 0 ? S_FALSE : tabs_->RemoveTab(index);
}

HRESULT CMessageSessionDlg::PassToTab(int32_t index, const YString& text) { return tabs_->PassText(index, text); }

HRESULT CMessageSessionDlg::CloseContainer() {
  // Posted and not destroyed on the spot, so whoever asks for the close returns before the window
  // goes.
  if (GetSafeHwnd() != nullptr) PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
  return S_OK;
}

void CMessageSessionDlg::PageActivated(CMessageSessionDlgElem* page, bool active) {
  // The title follows the page that becomes active; a page losing activation leaves it alone,
  // since its successor sets it.
  if (active && GetSafeHwnd() != nullptr) SetWindowText(GetSafeHwnd(), page->Caption().c_str());
}

HRESULT CMessageSessionDlg::ReceivePostC(const TModifyPost& post) {
  // Only newly inserted messages can open a conversation, and only while the window exists.
  if (post.GetAction() != kActionInserted || post.GetObject() == nullptr || GetSafeHwnd() == nullptr) return S_OK;
  ComPtr<IPropertyObject> message;
  if (FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), message.AsVoidOut())) || !message) return S_OK;
  const MessageFields fields = ReadMessage(message.Get());
  const YString local_name = LocalName();
  if (fields.direction == kMessageOutgoing) {
    // An outgoing message under another sender's name is not this station's own conversation and
    // opens no tab.
    if (fields.from != local_name) return S_OK;
    // The tab is added without being selected, so a message never pulls the user away from the
    // conversation on screen.
    if (ComPtr<IPropertyObject> user = UserNamed(users_.Get(), fields.to)) OpenTab(user.Get(), nullptr, false, nullptr);
  } else if (fields.direction == kMessageIncoming) {
    // On a client, a message for someone else came through this station:
    // a forwarding conversation in that user's name.
    if (FindRemoteClientConnection(environment_) == nullptr || fields.to == local_name) return S_OK;
    // Passing the user as second gives the caption the form "Desk(Bob)", which keeps this
    // conversation apart from a direct one with Bob.
    if (ComPtr<IPropertyObject> user = UserNamed(users_.Get(), fields.to)) OpenTab(nullptr, user.Get(), false, nullptr);
  }
  return S_OK;
}

// --- The send-files dialog ---------------------------------------------------------

CMsgSendFilesDlg::CMsgSendFilesDlg(IUnknown* environment, OpenDialogs list, HWND parent,
                                   IPropertyObjectSet* receivers, IPropertyObjectSet* files)
    : CModelessDialog(parent, Str(centre::strings::kSendFilesCaption), std::move(list), true),
      environment_(environment),
      receivers_(receivers != nullptr ? TComPropertyObjectSet(receivers) : TComPropertyObjectSet::NewObj(1, false)),
      files_(files) {
  const HINSTANCE module = GetModuleInstance();
  std::vector<uint64_t> sizes;
  const uint32_t count = files_ ? files_->count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> file;
    // A file that can't be fetched adds no size but still counts in the number shown, because
    // count comes from the set itself.
    if (files_->get_at(i, &file) == S_OK && file) sizes.push_back(FileSize(file.Get()));
  }
  char number[16];
  std::snprintf(number, sizeof number, "%u", count);
  count_text_ = number;
  size_text_ = centre::TotalSizeText(sizes);

  auto* files_box = new CContainerDialogElem(YString(), -1, 0, kPlainContainerStyle, module);
  files_box->AddItem(new CStaticDialogElem(Str(centre::strings::kFiles), -1, 0, module), 0, 0.25, false);
  files_box->AddItem(new CStaticDialogElem(count_text_, -1, 0, module), 0, 0.75, false);
  files_box->AddItem(new CStaticDialogElem(Str(centre::strings::kTotalSize), -1, 0, module), 1, 0.25, false);
  files_box->AddItem(new CStaticDialogElem(size_text_, -1, 0, module), 1, 0.75, false);
  auto* described = new CContainerDialogElem(Str(centre::strings::kDescription), -1, 0, kTitledContainerStyle, module);
  description_ = new CMsgEditElem(centre::kDescriptionId, module);
  described->AddItem(description_, 0, 1.0, false);
  files_box->AddItem(described, 2, 1.0, false);
  files_box->SetRowPerCent(2, 1.0);
  send_ = new CButtonDialogElem(Str(centre::strings::kSend), centre::kSendFilesButtonId, 0, module);
  GetRoot().SetRowsCount(2);
  AddItem(files_box, 0, 0.7, false);
  // Files go out through the connection of the remote server that serves
  // this job, and through nothing else: on a remote client's job, or one
  // nobody serves, no receiver could ever get them. None is offered there,
  // and the receivers' place says why, instead of a "Send" that would end
  // in nothing.
  const std::unique_ptr<centre::TTransferChannel> channel = centre::FindTransferChannel(environment);
  // users_ stays null when this test fails. UpdateSendButton and Send rely on that null to keep
  // the button disabled and to send nothing.
  if (channel != nullptr && channel->Sends()) {
    users_ = new CMsgUsersSelectElem(receivers_.get(), centre::kReceiversId);
    AddItem(users_, 0, 0.3, false);
  } else {
    AddItem(new CStaticDialogElem(Str(centre::strings::kNoReceivers), centre::kNoReceiversId, 0, module), 0, 0.3,
            false);
  }
  AddItem(send_, 1, 0.5, false);
  AddItem(new CButtonDialogElem(Str(centre::strings::kCancel), IDCANCEL, 0, module), 1, 0.5, false);
  GetRoot().SetRowPerCent(0, 1.0);
}

bool CMsgSendFilesDlg::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  const CRect position = ReadPosition(environment_, centre::kSendFilesPositionKey);
  if (!IsEmpty(position))
    SetWindowPos(GetSafeHwnd(), nullptr, position.left, position.top, position.Width(), position.Height(),
                 SWP_NOZORDER);
  // Sets the button to match the ticks the list starts with, before any notification has arrived.
  UpdateSendButton();
  return true;
}

void CMsgSendFilesDlg::OnDestroy() { WritePosition(environment_, centre::kSendFilesPositionKey, GetSafeHwnd()); }

bool CMsgSendFilesDlg::OnCommand(int32_t id, int32_t code) {
  if (id == centre::kSendFilesButtonId && code == BN_CLICKED) {
    const HRESULT hr = Send();
    // S_FALSE, returned when nobody is ticked, is not a failure: no message appears and the dialog
    // stays open.
    if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, GetSafeHwnd(), "", "", "");
    return true;
  }
  if (id == IDCANCEL && code == BN_CLICKED) {
    EndDialog(IDCANCEL);
    Close();
    return true;
  }
  return CElementDialog::OnCommand(id, code);
}

LRESULT CMsgSendFilesDlg::OnNotify(NMHDR* hdr) {
  // A list view reports a changed check box as an item change, so each tick or untick brings the
  // button up to date. Other item changes also land here and merely repeat the check.
  if (hdr != nullptr && hdr->code == LVN_ITEMCHANGED && static_cast<int32_t>(hdr->idFrom) == centre::kReceiversId)
    UpdateSendButton();
  return 0;
}

void CMsgSendFilesDlg::UpdateSendButton() {
  // Collected into a temporary set, so checking the button never alters receivers_, which belongs
  // to Send.
  TComPropertyObjectSet ticked = TComPropertyObjectSet::NewObj(1, false);
  send_->EnableElem(users_ != nullptr && SUCCEEDED(users_->GetCheckedUsers(ticked.get())) && ticked.count() > 0);
}

HRESULT CMsgSendFilesDlg::Send() {
  if (users_ == nullptr) return S_FALSE;  // nobody to send to
  // receivers_ is reused for the result: it is flushed before the ticked users are written, so
  // users merely offered at the start don't get a sending dialog.
  HRESULT hr = receivers_.get()->flush(0, nullptr);
  if (FAILED(hr)) return hr;
  hr = users_->GetCheckedUsers(receivers_.get());
  if (FAILED(hr)) return hr;
  if (receivers_.count() == 0) return S_FALSE;
  const YString description(description_->Edit().GetText());
  for (uint32_t i = 0; i < receivers_.count(); ++i) {
    ComPtr<IPropertyObject> receiver;
    hr = receivers_.get()->get_at(i, &receiver);
    if (FAILED(hr)) return hr;
    // The new dialog deletes itself and enters list_ in its constructor, so no pointer is kept
    // here. Its parent is this dialog's parent, because this dialog closes right after the loop
    // and a window goes down with its parent or owner.
    auto* sending = new (std::nothrow)
        CMsgSendingFilesDlg(environment_, list_, GetParentWindow(), receiver.Get(), files_.Get(), description);
    if (sending == nullptr) return E_OUTOFMEMORY;
    sending->Create();
  }
  EndDialog(IDOK);
  Close();
  return S_OK;
}

// --- The sending dialog --------------------------------------------------------------

CMsgSendingFilesDlg::CMsgSendingFilesDlg(IUnknown* environment, OpenDialogs list, HWND parent,
                                         IPropertyObject* receiver, IPropertyObjectSet* files,
                                         const YString& description)
    : CModelessDialog(parent, Str(centre::strings::kSendingCaption), std::move(list), true),
      environment_(environment),
      files_(files),
      receiver_(receiver),
      receiver_set_(TComPropertyObjectSet::NewObj(1, false)),
      description_(description) {
  const HINSTANCE module = GetModuleInstance();
  if (receiver_) {
    receiver_set_.get()->insert(receiver_.Get(), 0, nullptr, -1);
    // Lets ReceivePostC hear of changes to the receiver, so the picture follows the user's status.
    receiver_events_.Attach(receiver_.Get());
  }
  icon_ = new CMsgIconElem(-1, module);
  status_ = new CStaticDialogElem(" ", -1, 0, module);
  file_ = new CStaticDialogElem(" ", -1, 0, module);
  transferred_ = new CStaticDialogElem(" ", -1, 0, module);
  current_bar_ = new CMsgProgressElem(centre::kCurrentFileBarId, module);
  all_bar_ = new CMsgProgressElem(centre::kAllFilesBarId, module);
  cancel_ = new CButtonDialogElem(Str(centre::strings::kCancel), IDCANCEL, 0, module);
  ended_ = new CListBoxDialogElem(YString(), centre::kEndedFilesId, 4, 0, 0, module);
  // The rows are user, status, current file, all files, ended files and the button, numbered 0 to
  // 5; row 4, the list, gets the height share set at the end.
  GetRoot().SetRowsCount(6);
  AddItem(new CStaticDialogElem(Str(centre::strings::kUser), -1, 0, module), 0, 0.25, false);
  AddItem(icon_, 0, 0, false);
  AddItem(new CStaticDialogElem(receiver_ ? GetPropertyString(receiver_.Get(), kMsgUserName) : YString(), -1, 0, module),
          0, 0.6, false);
  AddItem(new CStaticDialogElem(Str(centre::strings::kStatus), -1, 0, module), 1, 0.25, false);
  AddItem(status_, 1, 0.75, false);
  auto* current = new CContainerDialogElem(Str(centre::strings::kCurrentFile), -1, 0, kTitledContainerStyle, module);
  current->AddItem(new CStaticDialogElem(Str(centre::strings::kFile), -1, 0, module), 0, 0.25, false);
  current->AddItem(file_, 0, 0.75, false);
  current->AddItem(current_bar_, 1, 1.0, false);
  AddItem(current, 2, 1.0, false);
  auto* all = new CContainerDialogElem(Str(centre::strings::kAllFiles), -1, 0, kTitledContainerStyle, module);
  all->AddItem(new CStaticDialogElem(Str(centre::strings::kTransferred), -1, 0, module), 0, 0.25, false);
  all->AddItem(transferred_, 0, 0.75, false);
  all->AddItem(all_bar_, 1, 1.0, false);
  AddItem(all, 3, 1.0, false);
  // What became of each file stays to be read after the dialog moved on.
  auto* ended = new CContainerDialogElem(Str(centre::strings::kEndedFiles), -1, 0, kTitledContainerStyle, module);
  ended->AddItem(ended_, 0, 1.0, false);
  AddItem(ended, 4, 1.0, false);
  AddItem(cancel_, 5, 1.0, false);
  GetRoot().SetRowPerCent(4, 1.0);
}

CMsgSendingFilesDlg::~CMsgSendingFilesDlg() {
  receiver_events_.DetachAll();
  // The window goes before the icon and the image list, so the icon element no longer shows a
  // handle when that handle is destroyed.
  DestroyWindow();
  if (icon_handle_ != nullptr) DestroyIcon(icon_handle_);
  if (images_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(images_));
}

void CMsgSendingFilesDlg::SetText(CDialogElement* text, const YString& value) { text->SetName(value); }

std::unique_ptr<centre::TTransferChannel> CMsgSendingFilesDlg::Connection() const {
  return centre::FindTransferChannel(environment_.Get());
}

YString CMsgSendingFilesDlg::CurrentPath() const {
  ComPtr<IPropertyObject> file;
  // Before the first MoveNext current_ is -1 and there is no current file, so the path is empty.
  if (current_ >= 0 && files_) files_->get_at(static_cast<uint32_t>(current_), &file);
  return file ? GetPropertyString(file.Get(), kFilePathProperty) : YString();
}

std::vector<YString> CMsgSendingFilesDlg::EndedFiles() const {
  std::vector<YString> ended;
  for (int32_t i = 0; i < ended_->GetCount(); ++i) ended.push_back(ended_->GetText(i));
  return ended;
}

void CMsgSendingFilesDlg::EndCurrent(bool sent, const YString& why) {
  // The path is read before MoveNext advances current_; afterwards it would name the next file.
  const std::string path(CurrentPath());
  ended_->AddString(sent ? Filled(centre::strings::kFileSent, {path})
                         : Filled(centre::strings::kFileNotSent, {path, std::string(why)}));
  MoveNext();
}

void CMsgSendingFilesDlg::GiveUpCurrent(const YString& why) {
  // MoveNext leaves the status text alone, so the reason stays readable at least until the next
  // timer tick.
  SetText(status_, Filled(centre::strings::kNotSentStatus, {std::string(why)}));
  EndCurrent(false, why);
}

void CMsgSendingFilesDlg::ShowNotConnected() {
  // Files go only through the remote server's connection: without one
  // nothing can be sent, and the dialog says so instead of pretending.
  SetText(status_, Str(centre::strings::kNotConnected));
  const uint32_t count = files_ ? files_->count() : 0;
  // Counts over files_ and not transfers_, which is empty when there was no connection from the
  // start. current_ itself is the loop variable because CurrentPath reads it. With 5 files and the
  // connection lost at index 2, files 2, 3 and 4 are listed as not sent. Once finished_ is set,
  // another call lists nothing twice.
  for (current_ = std::max(current_, 0); !finished_ && current_ < static_cast<int32_t>(count); ++current_)
    ended_->AddString(Filled(centre::strings::kFileNotSent,
                             {std::string(CurrentPath()), std::string(Str(centre::strings::kConnectionGoneWhy))}));
  finished_ = true;
  SetText(cancel_, Str(centre::strings::kClose));
  if (GetSafeHwnd() != nullptr) KillTimer(GetSafeHwnd(), centre::kSendingTimer);
}

bool CMsgSendingFilesDlg::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  const uint32_t count = files_ ? files_->count() : 0;
  current_bar_->Bar().SetRange32(0, 100);
  // One step per file, while the other bar runs in percent.
  all_bar_->Bar().SetRange32(0, static_cast<int32_t>(count));
  images_ = TComPropertyObjectFactory(CLSID_MsgUser).create_image_list(kImageListSmallIcons);
  ShowReceiverPicture();
  const std::unique_ptr<centre::TTransferChannel> connection = Connection();
  if (connection == nullptr) {
    ShowNotConnected();
    return true;
  }
  const std::string to(receiver_ ? GetPropertyString(receiver_.Get(), kMsgUserName) : YString());
  // Every file is offered up front; the timer then only follows the transfers. transfers_ and
  // refusals_ get one entry per file, refused ones included, so an index into files_ fits both.
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> file;
    files_->get_at(i, &file);
    const std::string path(file ? GetPropertyString(file.Get(), kFilePathProperty) : YString());
    std::string why_not;
    transfers_.push_back(connection->SendFileTo(to, path, std::string(description_), &why_not));
    // GUID_NULL marks a file that was not offered; the reason is kept only in that case, so that
    // it can be shown when the file's turn comes.
    refusals_.push_back(transfers_.back() == GUID_NULL ? why_not : std::string());
  }
  // Moves from -1 to file 0. With no files this finishes at once and no timer is started.
  if (MoveNext()) SetTimer(GetSafeHwnd(), centre::kSendingTimer, centre::kSendingTimerMs, nullptr);
  return true;
}

bool CMsgSendingFilesDlg::MoveNext() {
  if (finished_) return false;
  ++current_;
  // With 3 files current_ runs through 0, 1 and 2, and reaching 3 ends the job: the button turns
  // into "Close" and the timer stops.
  if (current_ == static_cast<int32_t>(transfers_.size())) {
    finished_ = true;
    SetText(cancel_, Str(centre::strings::kClose));
    KillTimer(GetSafeHwnd(), centre::kSendingTimer);
    return false;
  }
  all_bar_->Bar().SetPos(current_);
  ComPtr<IPropertyObject> file;
  files_->get_at(static_cast<uint32_t>(current_), &file);
  SetText(file_, file ? GetPropertyString(file.Get(), kFilePathProperty) : YString());
  char text[32];
  // The first number is the count of files already dealt with, not the position of the current
  // one: the first of 3 shows "0/3".
  std::snprintf(text, sizeof text, "%u/%u", static_cast<unsigned>(current_), static_cast<unsigned>(transfers_.size()));
  SetText(transferred_, text);
  current_bar_->Bar().SetPos(0);
  return true;
}

void CMsgSendingFilesDlg::OnTimer(UINT_PTR id) {
  // KillTimer doesn't remove a WM_TIMER already in the queue, so a late tick can still arrive
  // after the last file.
  if (id != centre::kSendingTimer || finished_ || current_ < 0 || current_ >= static_cast<int32_t>(transfers_.size()))
    return;
  const std::unique_ptr<centre::TTransferChannel> connection = Connection();
  if (connection == nullptr) {
    // The server's project closed (its connection went with it).
    ShowNotConnected();
    return;
  }
  // A file the connection did not offer is never sent: the dialog says
  // why, in words, and goes on with the next file.
  const size_t index = static_cast<size_t>(current_);
  if (transfers_[index] == GUID_NULL) {
    GiveUpCurrent(!refusals_[index].empty() ? YString(refusals_[index])
                                            : Str(centre::strings::kTransferUnknownWhy));
    return;
  }
  std::string status;
  int percent = 0;
  // Any answer but 1 means there is no state to follow; waiting on would hold up the remaining
  // files.
  if (connection->GetFileTransferState(transfers_[index], &status, &percent) != 1) {
    // A transfer the connection no longer knows will not finish either.
    GiveUpCurrent(Str(centre::strings::kTransferUnknownWhy));
    return;
  }
  SetText(status_, status);
  current_bar_->Bar().SetPos(percent);
  // The state is compared as text. Anything other than done or failed leaves the file current, to
  // be asked about again at the next tick.
  if (status == TSIP::kTransferDone) {
    // MoveNext returns before setting this bar once the last file has ended, so the final step is
    // made here: the last of 3 files has index 2 and takes the bar to 3.
    all_bar_->Bar().SetPos(current_ + 1);
    EndCurrent(true, YString());
  } else if (status == TSIP::kTransferFailed) {
    EndCurrent(false, Str(centre::strings::kTransferFailedWhy));
  }
}

void CMsgSendingFilesDlg::OnCancel() {
  // After the end the same button reads "Close", so it closes without a question.
  if (finished_) {
    EndDialog(IDCANCEL);
    Close();
    return;
  }
  const int32_t answer = MessageBox(GetSafeHwnd(), Str(centre::strings::kAbortCurrent).c_str(),
                                    Str(centre::strings::kSendingCaption).c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
  // Asked again after the question: the connection may have gone meanwhile.
  const std::unique_ptr<centre::TTransferChannel> connection = Connection();
  const YString cancelled = Str(centre::strings::kCancelledWhy);
  if (answer == IDYES) {
    if (connection != nullptr) connection->CancelFileTransfer(transfers_[static_cast<size_t>(current_)]);
    EndCurrent(false, cancelled);
  } else if (answer == IDNO) {
    // EndCurrent advances current_ and sets finished_ past the last file, which ends the loop.
    // With 4 files stopped at index 1, files 1, 2 and 3 are each cancelled and listed.
    while (!finished_) {
      if (connection != nullptr) connection->CancelFileTransfer(transfers_[static_cast<size_t>(current_)]);
      EndCurrent(false, cancelled);
    }
    EndDialog(IDCANCEL);
    Close();
  }
}

void CMsgSendingFilesDlg::OnDestroy() {
  if (GetSafeHwnd() != nullptr) KillTimer(GetSafeHwnd(), centre::kSendingTimer);
}

void CMsgSendingFilesDlg::ShowReceiverPicture() {
  if (images_ == nullptr || !receiver_) return;
  // ImageList_GetIcon creates a new icon that the caller has to destroy, so the handle is kept in
  // icon_handle_.
  HICON icon = ImageList_GetIcon(static_cast<HIMAGELIST>(images_), TComPropertyObject(receiver_.Get()).get_image_index(), 0);
  icon_->SetIcon(icon);
  // The old icon is destroyed only after the element has the new one, so it never shows a
  // destroyed handle.
  if (icon_handle_ != nullptr) DestroyIcon(icon_handle_);
  icon_handle_ = icon;
}

HRESULT CMsgSendingFilesDlg::ReceivePostC(const TModifyPost& post) {
  // The image index is read from the receiver again on each call, so redrawing is all a status
  // change needs.
  if (post.GetAction() == kMsgUserStatus) ShowReceiverPicture();
  return S_OK;
}
