// The session lines of remote collaboration that a user works through the
// message centre: a chat message typed into a conversation and sent, files
// offered through the send-files dialog, the expectation of a received
// file, and the message history of chosen users read back. They press the
// module's own windows (session_ui_driver.h): nothing here reaches into the
// chat model behind the dialogs.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <optional>

#include "collaboration/VumoData.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/views/module_view.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/object_values.h"
#include "tools/kvhost/session_file_outcomes.h"
#include "tools/kvhost/session_history_answers.h"
#include "tools/kvhost/session_script.h"
#include "tools/kvhost/session_ui_driver.h"

extern char** environ;

namespace kvhost {

namespace {

namespace fs = std::filesystem;

// The control ids of the message centre's windows.
constexpr int32_t kUsersListId = 1;
constexpr int32_t kInputId = AFX_IDW_PANE_FIRST + 16;
// The host file object's path and size.
constexpr int32_t kFilePath = 1;
constexpr int32_t kFileSize = 7;
// How long the windows a press opens may take to come up.
constexpr double kWindowSeconds = 5;
// The users list's context menu item that opens the chosen users' history.
constexpr const char* kReadHistoryItem = "Read history";

std::string Failed(const std::string& what, HRESULT hr) { return what + " (" + Hex(hr) + ")"; }

ComPtr<IPropertyObjectSet> SetOf(IPropertyObject* object) {
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(KVCoCreatePropertyObjectSet(nullptr, &set)) || !set) return nullptr;
  if (object != nullptr) set->insert(object, 0, nullptr, -1);
  return set;
}

// The message centre view of the job, opened as its menu item opens it when
// it is not open yet; null when it cannot be.
HWND MessageCentre(SessionState& state, std::string* why) {
  // The view this session opened, while its window is up.
  static HWND opened = nullptr;
  if (opened != nullptr && IsWindow(opened)) return opened;
  ComPtr<IPropertyObjectView> view;
  if (KVCoFindView(state.environment, state.job, CLSID_MessageCenterCmd, &view) != S_OK || !view) {
    ComPtr<IUnknown> made;
    HRESULT hr = KVCoExecCommand(state.environment, CLSID_MessageCenterCmd, SetOf(state.job).Get(), 0, 0, nullptr,
                                 nullptr, &made, false);
    if (hr == S_OK) hr = made ? kv::views::ShowModuleView(made.Get(), state.environment, nullptr) : E_NOINTERFACE;
    if (hr != S_OK) {
      *why = Failed("the message centre did not open", hr);
      return nullptr;
    }
    made.As<IPropertyObjectView>().Swap(view);
  }
  HWND window = nullptr;
  if (!view || FAILED(view->get_Window(&window)) || window == nullptr) *why = "the message centre shows no window";
  opened = window;
  return window;
}

// The dialog that holds an element of that id and was not up before.
CElementDialog* NewDialogWith(int32_t id, const std::vector<CElementDialog*>& before) {
  CElementDialog* found = nullptr;
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    if (std::find(before.begin(), before.end(), dialog) != before.end()) continue;
    if (dialog->GetRoot().FindElementById(id) != nullptr) found = dialog;
  }
  return found;
}

// Whether the message user of that name is online (Status 1).
bool IsOnline(IUnknown* root, const std::string& name) {
  ComPtr<IPropertyObjectSet> users;
  if (FAILED(KVCoGetClassCollection(CLSID_MsgUser, root, &users)) || !users) return false;
  for (uint32_t i = 0; i < users->count(); ++i) {
    ComPtr<IPropertyObject> user;
    if (users->get_at(i, &user) != S_OK || !user || TextOf(user.Get(), kMsgUserName) != name) continue;
    const std::optional<TStoredBinValue> status = Stored(user.Get(), kMsgUserStatus);
    const std::optional<double> number = status ? NumberOf(*status) : std::nullopt;
    return number && *number == kMsgUserOnline;
  }
  return false;
}

// Why a name the line gave is not in the users list, with the names it
// could have meant: those online. The list shows offline users too (its
// "Show offline"), and one who never logged in is no one a misspelt name
// was meant for.
std::string NotListed(SessionState& state, HWND list, const std::string& name) {
  std::string online;
  if (list != nullptr) {
    const auto count = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int32_t row = 0; row < count; ++row) {
      const std::string listed = ListCellText(list, row);
      if (IsOnline(state.root, listed)) online += (online.empty() ? "" : ", ") + listed;
    }
  }
  return "the message centre lists no online user " + name + " (" +
         (list == nullptr ? "no list" : online.empty() ? "nobody is online" : "online: " + online) + ")";
}

// The users list's double click on TO opens (or brings forward) his
// conversation; the text goes into its input and "Send" is clicked.
std::string Say(SessionState& state, const ScriptLine& line) {
  const std::string& to = line.args[0];
  const std::string& text = line.args[1];
  std::string why;
  const HWND centre = MessageCentre(state, &why);
  if (centre == nullptr) return why;
  HWND list = nullptr;
  int32_t row = -1;
  PumpUntil(kWindowSeconds, [&] {
    list = ShownControl(centre, kUsersListId);
    row = list != nullptr ? FindListRow(list, to) : -1;
    return row >= 0;
  });
  if (row < 0) return NotListed(state, list, to);
  SelectListRow(list, row);
  DoubleClickList(list);
  HWND send = nullptr;
  HWND input = nullptr;
  PumpUntil(kWindowSeconds, [&] {
    CElementDialog* session = DialogWith(centre::kTabsId);
    send = session != nullptr ? ShownControl(session->GetSafeHwnd(), centre::kSendId) : nullptr;
    input = send != nullptr ? ShownControl(GetParent(send), kInputId) : nullptr;
    return input != nullptr;
  });
  if (input == nullptr) return "no conversation with " + to + " opened";
  TypeInto(input, text);
  ClickButton(send);
  if (!WindowTextOf(input).empty()) return "\"Send\" did not send (nobody to send to?)";
  return {};
}

// The rows of the online users named, in the order named, as the users
// list shows them; on a user it does not list, empty with `why` set.
std::vector<int32_t> UserRows(SessionState& state, HWND centre, const std::vector<std::string>& users, HWND* list,
                              std::string* why) {
  std::vector<int32_t> rows;
  std::string missing;
  PumpUntil(kWindowSeconds, [&] {
    *list = ShownControl(centre, kUsersListId);
    rows.clear();
    missing.clear();
    for (const std::string& user : users) {
      const int32_t row = *list != nullptr ? FindListRow(*list, user) : -1;
      if (row < 0) {
        missing = user;
        break;
      }
      rows.push_back(row);
    }
    return missing.empty();
  });
  if (missing.empty()) return rows;
  *why = NotListed(state, *list, missing);
  return {};
}

// The users are selected together in the centre's users list and "Read
// history" chosen from its context menu; the view that then comes up in the
// view site is printed as its list shows it: a line of how many messages,
// then `history: ` and one row's cells, tab-separated, per message.
std::string History(SessionState& state, const ScriptLine& line) {
  std::string why;
  const HWND centre = MessageCentre(state, &why);
  if (centre == nullptr) return why;
  HWND users = nullptr;
  const std::vector<int32_t> rows = UserRows(state, centre, line.args, &users, &why);
  if (rows.empty()) return why;
  const std::vector<HWND> before = kv::views::ModuleViewFrames();
  SelectListRows(users, rows);
  ChooseFromContextMenu(users, kReadHistoryItem);
  HWND history = nullptr;
  PumpUntil(kWindowSeconds, [&] {
    for (HWND frame : kv::views::ModuleViewFrames()) {
      if (std::find(before.begin(), before.end(), frame) != before.end()) continue;
      ComPtr<IPropertyObjectView> view = kv::views::ModuleViewOfFrame(frame);
      HWND window = nullptr;
      if (view && SUCCEEDED(view->get_Window(&window)) && window != nullptr) history = window;
    }
    return history != nullptr;
  });
  if (history == nullptr) return std::string("\"") + kReadHistoryItem + "\" opened no view";
  RememberHistoryList(history);
  const auto count = static_cast<int32_t>(SendMessage(history, LVM_GETITEMCOUNT, 0, 0));
  std::ostream& out = *state.out;
  std::string names;
  for (const std::string& user : line.args) names += (names.empty() ? "" : ", ") + user;
  out << "history of " << Shown(names) << ": " << count << (count == 1 ? " message" : " messages") << "\n";
  for (int32_t row = 0; row < count; ++row) {
    const std::vector<std::string> cells = ListRowCells(history, row);
    out << "history:";
    for (size_t i = 0; i < cells.size(); ++i) out << (i == 0 ? " " : "\t") << Shown(cells[i]);
    out << "\n";
  }
  out.flush();
  return {};
}

// "[Send files]" on a file object for PATH opens the send-files dialog; TO
// is ticked, TEXT typed as the description, "Send" pressed; the sending
// dialog then runs on its own while later lines pump, and what it shows
// became of the file is said when it ends.
std::string SendFile(SessionState& state, const ScriptLine& line) {
  const std::string& to = line.args[0];
  std::error_code ec;
  const fs::path path = fs::absolute(line.args[1], ec);
  const auto size = fs::file_size(path, ec);
  if (ec || !fs::is_regular_file(path, ec)) return "no such file: " + (path.empty() ? line.args[1] : path.string());
  ComPtr<IPropertyObject> file;
  HRESULT hr = KVCoGetNewObj(CLSID_HostFileObject, state.environment, &file);
  if (FAILED(hr) || !file) return Failed("no file object could be made", hr);
  file->set_Value(kFilePath, TStoredBinValue::Text(path.c_str()), 0, 1, nullptr);
  file->set_Value(kFileSize, TStoredBinValue::Of<uint64_t>(kBinUnsigned, static_cast<uint64_t>(size)), 0, 1, nullptr);
  const std::vector<CElementDialog*> before = CElementDialog::LiveDialogs();
  // The entry is hidden (never offered, so no menu check passes it): its
  // caller runs it directly, as the server does for files handed to its
  // Send To shortcut.
  ComPtr<IUnknown> object;
  if (FAILED(hr = KVCoFindObject(state.environment, CLSID_MessageCenterCmd, &object)) || !object)
    return Failed("the message centre command is not there", hr);
  ComPtr<IPropertyObjectCommand> command = object.As<IPropertyObjectCommand>();
  if (!command) return "the message centre command is no command";
  ComPtr<IUnknown> outcome;
  hr = command->CmdExecute(SetOf(file.Get()).Get(), kSendFilesSubId, 0, state.environment, nullptr, nullptr, &outcome);
  if (hr != S_OK) return Failed("[Send files] did not run", hr);
  CElementDialog* dialog = nullptr;
  HWND receivers = nullptr;
  HWND none = nullptr;
  int32_t row = -1;
  PumpUntil(kWindowSeconds, [&] {
    dialog = NewDialogWith(centre::kSendFilesButtonId, before);
    receivers = dialog != nullptr ? ShownControl(dialog->GetSafeHwnd(), centre::kReceiversId) : nullptr;
    none = dialog != nullptr ? ShownControl(dialog->GetSafeHwnd(), centre::kNoReceiversId) : nullptr;
    row = receivers != nullptr ? FindListRow(receivers, to) : -1;
    return row >= 0 || none != nullptr;
  });
  if (dialog == nullptr) return "the send-files dialog did not open";
  // A line that fails leaves no dialog behind it: the user closes it, as a
  // session that goes on would pile them up.
  const HWND window = dialog->GetSafeHwnd();
  const auto closed = [&](std::string why) {
    if (IsWindow(window)) SendMessage(window, WM_CLOSE, 0, 0);
    return why;
  };
  // A job that sends no files: the dialog's own words say why.
  if (none != nullptr) return closed("the send-files dialog offers no receiver: " + WindowTextOf(none));
  if (row < 0) return closed("the send-files dialog lists no receiver " + to);
  TickListRow(receivers, row);
  if (line.args.size() > 2) {
    const HWND description = ShownControl(window, centre::kDescriptionId);
    if (description == nullptr) return closed("the send-files dialog has no description");
    TypeInto(description, line.args[2]);
  }
  const std::vector<CElementDialog*> before_send = CElementDialog::LiveDialogs();
  if (!dialog->PressElement(dialog->GetRoot().FindElementById(centre::kSendFilesButtonId)))
    return closed("\"Send\" of the send-files dialog cannot be pressed");
  // The sending dialog for TO, made by "Send": what it shows becomes of
  // the file is said as it comes (session_file_outcomes.h).
  CElementDialog* sending = NewDialogWith(centre::kEndedFilesId, before_send);
  if (sending == nullptr) return "\"Send\" of the send-files dialog opened no sending dialog";
  WatchFileSending(state.out, sending, to, line.args[1], path.string());
  return {};
}

// The text after `prefix` up to `stop` in `text`, from `at` on.
std::optional<std::string> Between(const std::string& text, const std::string& prefix, const std::string& stop,
                                   size_t* at) {
  const size_t start = text.find(prefix, *at);
  if (start == std::string::npos) return std::nullopt;
  const size_t from = start + prefix.size();
  const size_t end = text.find(stop, from);
  if (end == std::string::npos) return std::nullopt;
  *at = end + stop.size();
  return text.substr(from, end - from);
}

// The file of a completed receive offered under `name`, from the client's
// log line "File 'NAME' (N bytes) received from SENDER: PATH".
std::vector<std::string> ReceivedFiles(const SessionLogRecord& log, const std::string& name) {
  std::vector<std::string> paths;
  for (const std::string& text : log.Events()) {
    size_t at = 0;
    const std::optional<std::string> offered = Between(text, "File '", "' (", &at);
    if (!offered || *offered != name || !Between(text, " received from ", ": ", &at)) continue;
    paths.push_back(text.substr(at));
  }
  return paths;
}

// The SHA-256 of the file as `sha256sum` reads it; empty when it cannot.
std::string Sha256Of(const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::string program = "sha256sum", dashes = "--", file = path;
  char* argv[] = {program.data(), dashes.data(), file.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out.substr(0, out.find(' '));
}

std::string ExpectFile(SessionState& state, const ScriptLine& line) {
  const std::optional<double> timeout = TimeoutArg(line, 2);
  if (!timeout) return "not a timeout in seconds: '" + line.args[2] + "'";
  const std::string& name = line.args[0];
  std::string wanted = line.args[1];
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string found;
  std::string last_sum;
  std::map<std::string, std::string> sums;  // a received file is whole: read once
  PumpUntil(*timeout, [&] {
    for (const std::string& path : ReceivedFiles(*state.log, name)) {
      auto [it, fresh] = sums.try_emplace(path);
      if (fresh) it->second = Sha256Of(path);
      last_sum = it->second;
      if (last_sum == wanted) found = path;
    }
    return !found.empty();
  });
  if (found.empty()) {
    // Its line may have given way to a flood of newer events.
    const uint64_t dropped = state.log->Dropped();
    const std::string note = dropped == 0 ? std::string()
                                          : " (the session keeps its newest events only; " + std::to_string(dropped) +
                                                " earlier ones gave way)";
    return (last_sum.empty() ? "no file " + name + " was received whole"
                             : "the file " + name + " received has the SHA-256 " + last_sum) +
           note;
  }
  *state.out << "file: " << Shown(name) << "\t" << Shown(found) << std::endl;
  return {};
}

// The captions of the session dialog's tabs, in order; empty when no
// session dialog is up.
std::vector<std::string> SessionTabs() {
  std::vector<std::string> captions;
  CElementDialog* session = DialogWith(centre::kTabsId);
  const HWND tabs = session != nullptr ? ShownControl(session->GetSafeHwnd(), centre::kTabsId) : nullptr;
  if (tabs == nullptr) return captions;
  const auto count = static_cast<int32_t>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int32_t i = 0; i < count; ++i) captions.push_back(TabCaption(tabs, i));
  return captions;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text.empty() ? "none" : text;
}

// The conversations the session dialog holds are exactly these, in order
// (none given: no conversation is open). Tabs open in reply to what came
// in, so the loop runs a moment first.
std::string ExpectTabs(SessionState&, const ScriptLine& line) {
  PumpFor(200);
  const std::vector<std::string> captions = SessionTabs();
  if (captions == line.args) return {};
  return "the session dialog holds the conversations " + Joined(captions) + ", not " + Joined(line.args);
}

}  // namespace

std::vector<LineKind> ChatSessionLines() {
  std::vector<LineKind> lines{
      {{"say", 2, 2, true, "TO TEXT"}, Say},
      {{"send-file", 2, 3, true, "TO PATH [TEXT]"}, SendFile},
      {{"expect-file", 2, 3, false, "NAME SHA256 [TIMEOUT]"}, ExpectFile},
      {{"expect-tabs", 0, 16, false, "[CAPTION]..."}, ExpectTabs},
      {{"history", 1, 16, false, "USER..."}, History},
  };
  for (LineKind& answer : HistoryAnswerLines()) lines.push_back(std::move(answer));
  return lines;
}

}  // namespace kvhost
