/*
 * Shows the chat messages exchanged with a set of users as a list, and carries out what its menu
 * and double click ask for. The list window passes messages, clicks and commands to the element
 * that owns it; the element's filter decides which rows appear, and its actions work on the list's
 * selection or its whole collection. Commands the element does not know go on to the base list
 * window. Replying and forwarding go through one process-wide opener, which has to be installed
 * first; until then both end in a log line.
 */
#include "collaboration/messages/history_list_elem.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "collaboration/messages/message_model.h"
#include "collaboration/messages/msg_find_dlg.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/com/service_provider.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/error_reporter.h"
#include "platform/shell/file_errors.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"

namespace {

// Time, sender, receiver, text, sent.
constexpr int32_t kColumnIds[] = {kMessageTime, kMessageUserFrom, kMessageUserTo, kMessageText, kMessageSended};
// Must equal the number of entries in kColumnIds, since ColumnToPropertyId checks its index
// against this and not against the array.
constexpr int32_t kColumns = 5;
// The place of kMessageSended in kColumnIds, counted from 0. CellText treats this column
// specially, so the two move together.
constexpr int32_t kSentColumn = 4;
// Added to every value's flags when the list writes its cells.
constexpr uint32_t kHistoryValueFlags = 0x80;

// Captions in the module's string table, separate from the kHistory... command ids. None may be 0,
// because ShowContextMenu takes a caption of 0 for a separator.
enum : uint32_t {
  kStrOpen = 202,
  kStrPrint = 203,
  kStrSave = 204,
  kStrReply = 205,
  kStrForward = 206,
  kStrFind = 207,
  kStrDelete = 208,
  kStrCopy = 209,
  kStrSelectAll = 210,
  kStrTextDocuments = 217,
};

// Made on first use and never deleted, so it can still be used while static objects are being
// destroyed. Until SetMessageSessionOpener runs both functions are empty, which Reply and Forward
// test before calling.
TMessageSessionOpener& Opener() {
  static auto* opener = new TMessageSessionOpener;
  return *opener;
}

// Call it only with the errno of a call that failed: HRESULT_FROM_WIN32 turns code 0 into S_OK,
// and the failure would read as success.
HRESULT ErrnoResult(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

// Reply and Forward open their conversations in the session dialog of an
// open message centre. When none opened (no centre is open, or the dialog
// failed), the user who chose them sees nothing else: one line in the
// project's log says why.
void SayWhyNothingOpened(IUnknown* environment, const char* action, HRESULT hr) {
  ComPtr<IServiceProvider> services;
  ComPtr<ILogStream> log, section;
  // Logging is a best effort: without an environment, its service provider, the log or the
  // substream the function returns silently, and the caller still returns its own failure code.
  if (environment == nullptr || FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) ||
      !services || FAILED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut())) || !log ||
      FAILED(log->CreateSubStream("Message history", 0, &section)) || !section)
    return;
  // E_UNEXPECTED is the code for "nowhere to open it", whether the opener was never installed or
  // answered so itself. Every other code is put into words by the error reporter.
  const std::string why =
      hr == E_UNEXPECTED
          ? std::string(action) + ": no message centre is open to hold the conversation; open the message centre and "
                                  "choose " + action + " again"
          : std::string(action) + ": the conversation could not be opened: " +
                TErrorReporter::ErrorToText(hr, nullptr, nullptr, nullptr);
  section->Message(why, kLogError, nullptr, nullptr, hr, nullptr);
}

// The creation result is dropped, so a null pointer is the only sign of failure and callers must
// test for it.
ComPtr<IPropertyObjectSet> NewSet() {
  ComPtr<IPropertyObjectSet> set;
  KVCoCreatePropertyObjectSet(nullptr, &set);
  return set;
}

// The direction as the message class shows it ("Incoming", ...).
YString DirectionText(IPropertyObject* message) {
  // The property's class, found through the message's own map factory, turns the number into
  // words. When the class is missing or cannot convert it, the text is empty, and HistoryRecord
  // then writes two tabs with nothing between them.
  TComPropertyClass direction(message->GetMapFactory(), kMessageDirection);
  TBinValue<unsigned long> value(GetPropertyULong(message, kMessageDirection));
  YString text;
  if (!direction || FAILED(direction.as_text(text, value, value.GetDescr(), 0, nullptr))) text.clear();
  return text;
}

// The save-file prompt: a path, or nothing when cancelled. The answer may
// be the path itself or "path=" and the path.
std::optional<std::string> PromptSaveFile(const YString& filter) {
  // The predicate refuses an empty answer and both spellings of cancel, and a refused prompt comes
  // back as no value. An accepted "path=/tmp/a.txt" loses its first 5 characters and becomes
  // "/tmp/a.txt".
  std::optional<std::string> answer = kvui::AnswerPrompt("SaveFile", "", 0, filter + "|*.txt", [](std::string_view a) {
    return !a.empty() && a != "Cancel" && a != "cancel";
  });
  if (!answer) return std::nullopt;
  if (answer->rfind("path=", 0) == 0) answer->erase(0, 5);
  return answer;
}

}  // namespace

void SetMessageSessionOpener(TMessageSessionOpener opener) { Opener() = std::move(opener); }
const TMessageSessionOpener& GetMessageSessionOpener() { return Opener(); }

YString HistoryRecord(IPropertyObject* message) {
  const MessageFields f = ReadMessage(message);
  return f.time.AsString(3, 0, nullptr, nullptr) + "\t" + DirectionText(message) + "\t" + f.from + "\t" + f.to +
         "\r\n\t" + f.text + "\r\n";
}

// --- The list window ------------------------------------------------------

int32_t THistoryListWindow::GetColumnCount(bool all) {
  return all ? TPropObjSetListWindow::GetColumnCount(true) : kColumns;
}

int32_t THistoryListWindow::ColumnToPropertyId(int32_t column) {
  // Answers -1 for a column outside 0 to 4, so the array is never read past its end.
  return column >= 0 && column < kColumns ? kColumnIds[column] : -1;
}

uint32_t THistoryListWindow::get_extra_value_flags(int32_t id) {
  return TPropObjSetListWindow::get_extra_value_flags(id) | kHistoryValueFlags;
}

bool THistoryListWindow::Filter(IPropertyObject* message) { return owner_.Filter(message); }

std::string THistoryListWindow::CellText(IPropertyObject* message, int32_t column) {
  if (column != kSentColumn || message == nullptr) return TPropObjSetListWindow::CellText(message, column);
  // The reason is looked at before the sent flag, so a message that has one shows "No: ..."
  // whatever its flag says. With no reason and a flag of 0 the cell is blank; only a set flag
  // reaches the base class's text.
  const YString reason = NotSentReason(message);
  if (!reason.empty()) return "No: " + std::string(reason);
  if (GetPropertyULong(message, kMessageSended) == 0) return {};
  return TPropObjSetListWindow::CellText(message, column);
}

LRESULT THistoryListWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kWmLButtonDblClk:
      owner_.OnDoubleClick();
      return 0;
    case WM_CONTEXTMENU:
      // The position is packed as two signed 16-bit halves. The casts keep the sign, which matters
      // on a monitor left of or above the main one: a low half of 0xFFF6 is x = -10, not 65526.
      owner_.ShowContextMenu(static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF));
      return 0;
    case WM_COMMAND:
      // Print, delete and copy from the same menu are not known to OnListCommand. It answers false
      // for them and the base class gets the message.
      if (owner_.OnListCommand(static_cast<int32_t>(wparam & 0xFFFF))) return 0;
      break;
    default:
      break;
  }
  return TPropObjSetListWindow::WindowProc(hwnd, msg, wparam, lparam);
}

// --- The element ----------------------------------------------------------

CHistoryListElem::CHistoryListElem(IUnknown* environment, IPropertyObjectSet* users, int32_t, int32_t id,
                                   HINSTANCE instance)
    : CWindowDialogElem(nullptr, "", CSize{50, 50}, CSize{200, 200}, id, instance),
      environment_(environment),
      control_id_(id),
      users_(users),
      list_(*this) {
  // By now users_ is set, as it is declared before list_. Filter reads it whenever the list asks
  // about a message, so keep that member order.
  list_.SetEnvironment(environment);
  // Without the collection the list stays empty.
  ComPtr<IPropertyObjectSet> messages;
  if (SUCCEEDED(GetMessages(&messages)) && messages) list_.SetObject(messages.Get(), CLSID_MsgUser_Message, "");
}

CHistoryListElem::~CHistoryListElem() {
  // DestroyWindow sends its messages before it returns, so the window goes here, while the list
  // and the members its procedure uses still exist.
  if (HWND hwnd = list_.GetSafeHwnd()) ::DestroyWindow(hwnd);
}

HWND CHistoryListElem::GetWindow(bool only_existing) const {
  // The cast is there only because GetSafeHwnd is not const. Without only_existing the handle is
  // returned unchecked, and may be null.
  HWND hwnd = const_cast<THistoryListWindow&>(list_).GetSafeHwnd();
  if (only_existing && (hwnd == nullptr || !IsWindow(hwnd))) return nullptr;
  return hwnd;
}

bool CHistoryListElem::CreateElem(HWND parent) {
  // A window that exists already is kept, so a second call only hands it to the base again and
  // rebuilds the rows. When creation fails, the base is given no window.
  if (list_.GetSafeHwnd() == nullptr && !list_.Create(kListStyle, CRect(0, 0, 200, 200), parent, control_id_))
    return false;
  SetWindow(list_.GetSafeHwnd());
  // Rows and columns need the window.
  list_.Rebuild();
  return true;
}

void CHistoryListElem::DestroyElem() {
  if (HWND hwnd = list_.GetSafeHwnd()) ::DestroyWindow(hwnd);
  // The base is told to forget the handle, which no longer names a window.
  SetWindow(nullptr);
}

bool CHistoryListElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CHistoryListElem" || CWindowDialogElem::IsClassOf(class_name);
}

bool CHistoryListElem::Filter(IPropertyObject* message) const {
  // Without a set of users no message passes, so the list is empty rather than unfiltered.
  if (!users_ || message == nullptr) return false;
  const YString to = GetPropertyString(message, kMessageUserTo);
  const YString from = GetPropertyString(message, kMessageUserFrom);
  // Counts down with an unsigned index: the test comes before the decrement, so 3 users give 2, 1,
  // 0 and an empty set gives no round at all. The order does not affect the answer, as one match
  // is enough.
  for (uint32_t i = users_->count(); i-- > 0;) {
    ComPtr<IPropertyObject> user;
    if (users_->get_at(i, &user) != S_OK || !user) continue;
    const YString name = GetMessageUserName(user.Get());
    if (name == to || name == from) return true;
  }
  return false;
}

// Null when nothing is selected or the selection cannot be read, so callers test the pointer. With
// several rows selected, the one at place 0 of the selection set is taken.
ComPtr<IPropertyObject> CHistoryListElem::FirstSelected() {
  ComPtr<IPropertyObjectSet> selected;
  if (FAILED(list_.GetSelItems(&selected)) || selected->count() == 0) return {};
  ComPtr<IPropertyObject> first;
  selected->get_at(0, &first);
  return first;
}

HRESULT CHistoryListElem::OpenMessages(IPropertyObjectSet* messages) {
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(list_.GetSafeHwnd(), "", messages, environment_.Get(), false, 0, 0, nullptr));
  // Modal: the call returns once the dialog is closed. The answer is S_OK even when no dialog
  // could be made.
  if (dialog) dialog->DoModal();
  return S_OK;
}

HRESULT CHistoryListElem::SaveMessages(IPropertyObjectSet* messages) {
  if (messages == nullptr) return E_INVALIDARG;
  std::optional<std::string> path = PromptSaveFile(LoadModuleString(kStrTextDocuments));
  if (!path) return S_FALSE;
  // Asked for only after the prompt was answered, so a cancel touches no file. An existing file is
  // emptied here, before the first message is written; an empty set therefore leaves an empty
  // file.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoResult(errno);
  for (uint32_t i = 0, n = messages->count(); i < n; ++i) {
    ComPtr<IPropertyObject> message;
    if (messages->get_at(i, &message) != S_OK || !message) continue;
    const YString record = HistoryRecord(message.Get());
    // A write may take only part of the record: if 60 of 100 bytes go out, done becomes 60 and the
    // next round offers the other 40. A signal that interrupts the write repeats it with done
    // unchanged.
    for (size_t done = 0; done < record.size();) {
      const ssize_t n_written = ::write(fd, record.data() + done, record.size() - done);
      if (n_written < 0 && errno == EINTR) continue;
      // A write of 0 bytes sets no errno and would loop for ever, so it counts as a full disk. The
      // code is taken before close, which may change errno.
      if (n_written <= 0) {
        // What was written stays written.
        const HRESULT hr = ErrnoResult(n_written < 0 ? errno : ENOSPC);
        ::close(fd);
        return hr;
      }
      done += static_cast<size_t>(n_written);
    }
  }
  // Some file systems report a failed write only at close, so its result decides whether the save
  // succeeded.
  if (::close(fd) != 0) return ErrnoResult(errno);
  return S_OK;
}

HRESULT CHistoryListElem::Reply() {
  ComPtr<IPropertyObject> message = FirstSelected();
  if (!message || !users_) return S_FALSE;
  const uint32_t direction = GetPropertyULong(message.Get(), kMessageDirection);
  YString correspondent;
  // The correspondent is the other side: the sender of an incoming message, the receiver of an
  // outgoing one. Any other direction has nobody to answer, and gives S_FALSE.
  if (direction == kMessageIncoming)
    correspondent = GetPropertyString(message.Get(), kMessageUserFrom);
  else if (direction == kMessageOutgoing)
    correspondent = GetPropertyString(message.Get(), kMessageUserTo);
  else
    return S_FALSE;
  for (uint32_t i = 0, n = users_->count(); i < n; ++i) {
    ComPtr<IPropertyObject> user;
    if (users_->get_at(i, &user) != S_OK || !user) continue;
    // The name must match exactly, as in Filter. The first user with that name is taken and ends
    // the search, whether or not the conversation opens; when none matches, the result is S_FALSE
    // and nothing is logged.
    if (GetMessageUserName(user.Get()) != correspondent) continue;
    const HRESULT hr = Opener().open_conversation ? Opener().open_conversation(user.Get()) : E_UNEXPECTED;
    if (FAILED(hr)) SayWhyNothingOpened(environment_.Get(), "Reply", hr);
    return hr;
  }
  return S_FALSE;
}

HRESULT CHistoryListElem::Forward() {
  ComPtr<IPropertyObject> message = FirstSelected();
  if (!message) return S_FALSE;
  // Only the text is handed over; sender, receiver and time stay behind.
  const HRESULT hr =
      Opener().forward ? Opener().forward(GetPropertyString(message.Get(), kMessageText)) : E_UNEXPECTED;
  if (FAILED(hr)) SayWhyNothingOpened(environment_.Get(), "Forward", hr);
  return hr;
}

HRESULT CHistoryListElem::Find() {
  CMsgFindDlg dialog;
  if (dialog.DoModal() != IDOK) return S_FALSE;
  const YString text = dialog.GetText();
  ComPtr<IPropertyObjectSet> all;
  HRESULT hr = list_.GetCollection(&all);
  // Anything but S_OK ends the search, success codes such as S_FALSE included, so `all` is used
  // only after a full success.
  if (hr != S_OK) return hr;
  ComPtr<IPropertyObjectSet> found = NewSet();
  if (!found) return E_OUTOFMEMORY;
  for (uint32_t i = 0, n = all->count(); i < n; ++i) {
    ComPtr<IPropertyObject> message;
    if (all->get_at(i, &message) != S_OK || !message) continue;
    // A plain substring search that respects case: "Hello" is not found by "hello". An empty text
    // is found in every message.
    if (GetPropertyString(message.Get(), kMessageText).find(text) == YString::npos) continue;
    hr = found->insert(message.Get(), 0, nullptr, -1);
    // The set is given to the list only after the loop, so a failure here leaves the selection as
    // it was.
    if (FAILED(hr)) {
      TErrorReporter::ErrorMessageBox(hr, list_.GetSafeHwnd(), "", "", "");
      return hr;
    }
  }
  // No match leaves the selection as it was.
  if (found->count() == 0) return S_FALSE;
  return list_.SetSelItems(found.Get(), 0, true, nullptr);
}

HRESULT CHistoryListElem::SelectAll() {
  ComPtr<IPropertyObjectSet> all;
  HRESULT hr = list_.GetCollection(&all);
  if (hr != S_OK) return hr;
  return list_.SetSelItems(all.Get(), 1, true, nullptr);
}

void CHistoryListElem::OnDoubleClick() {
  ComPtr<IPropertyObjectSet> selected;
  // With several rows selected a double click does nothing, while kHistoryOpen passes the whole
  // selection to one dialog.
  if (FAILED(list_.GetSelItems(&selected)) || selected->count() != 1) return;
  OpenMessages(selected.Get());
}

// True means the command belongs to the element, not that it succeeded, so a failed or cancelled
// action is not passed on to the base class.
bool CHistoryListElem::OnListCommand(int32_t id) {
  ComPtr<IPropertyObjectSet> selected;
  switch (id) {
    case kHistoryOpen:
      if (SUCCEEDED(list_.GetSelItems(&selected))) OpenMessages(selected.Get());
      return true;
    case kHistorySave:
      if (SUCCEEDED(list_.GetSelItems(&selected))) {
        const HRESULT hr = SaveMessages(selected.Get());
        // A cancelled prompt gives S_FALSE, which FAILED does not count, so only real errors bring
        // up a box.
        if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, list_.GetSafeHwnd(), "", "", "");
      }
      return true;
    case kHistoryReply:
      Reply();
      return true;
    case kHistoryForward:
      Forward();
      return true;
    case kHistoryFind:
      Find();
      return true;
    case kHistorySelectAll:
      SelectAll();
      return true;
    default:
      return false;
  }
}

void CHistoryListElem::ShowContextMenu(int32_t x, int32_t y) {
  // The count is taken once, before the menu appears, and decides which items are grayed. Reply
  // and forward need exactly one message because FirstSelected would ignore the others.
  const int32_t selected = list_.GetSelectedCount();
  struct Item {
    uint32_t caption;  // 0: a separator
    UINT command;
    bool enabled;
  };
  const Item items[] = {
      {kStrOpen, kHistoryOpen, selected == 1},
      {kStrPrint, ID_FILE_PRINT_COMMAND, selected >= 1},
      {kStrSave, kHistorySave, selected >= 1},
      {0, 0, false},
      {kStrReply, kHistoryReply, selected == 1},
      {kStrForward, kHistoryForward, selected == 1},
      {0, 0, false},
      {kStrFind, kHistoryFind, true},
      {0, 0, false},
      {kStrDelete, ID_EDIT_CLEAR_COMMAND, selected >= 1},
      {kStrCopy, ID_EDIT_COPY_COMMAND, selected >= 1},
      {kStrSelectAll, kHistorySelectAll, true},
  };
  HMENU menu = CreatePopupMenu();
  for (const Item& item : items) {
    if (item.caption == 0)
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenu(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), item.command,
                 LoadModuleString(item.caption).c_str());
  }
  // The 0 makes this look the item up by command, not by position. Open is the default because it
  // is what a double click does.
  SetMenuDefaultItem(menu, kHistoryOpen, 0);
  // Without TPM_RETURNCMD the choice is not returned here but reaches the list window as
  // WM_COMMAND, where WindowProc offers it to OnListCommand first.
  TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_RIGHTBUTTON, x, y, 0, list_.GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
}
