#include "collaboration/server/remote_server_window.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collaboration/messages/history_store.h"
#include "collaboration/messages/message_model.h"
#include "collaboration/server/copydata_request.h"
#include "collaboration/server/granted_users.h"
#include "collaboration/server/remote_server_ids.h"
#include "collaboration/server/send_to_shortcut.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/paths/path_parts.h"
#include "framework/values/typed_value.h"
#include "platform/framework/stored_value.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/error_reporter.h"
#include "platform/storage/saves_in_progress.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "transport/message/text_functions.h"

namespace {

ComPtr<ILogStream> EnvironmentLog(IUnknown* environment) {
  ComPtr<IServiceProvider> services;
  ComPtr<ILogStream> log;
  if (environment != nullptr &&
      SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
    services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut());
  return log;
}

std::string TextOf(IPropertyObject* object, int32_t id) {
  TBinValue<YString> value;
  if (object == nullptr || FAILED(object->get_Value(id, &value, 0))) return {};
  return value.Get();
}

uint32_t UnsignedOf(IPropertyObject* object, int32_t id) {
  uint32_t value = 0;
  if (object != nullptr) object->get_Value_raw(id, &value, 0);
  return value;
}

std::string RemoteUserOf(TSIP::ISIPDialog* dialog) { return dialog != nullptr ? dialog->GetRemoteUser() : ""; }

// Every job's server window offers Send To; a run folder that cannot serve
// it serves none of them, and one line in the log says so and why.
bool FirstToSayThatSendToIsMissing() {
  static std::atomic<bool> said{false};
  return !said.exchange(true);
}

// A handler's failure is shown to the user, as every failing action of the
// host is.
void ShowFailure(HRESULT hr) {
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, nullptr, "", "", "");
}

}  // namespace

TRemoteServerWnd::TRemoteServerWnd(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                                   HWND parent, TSIP::TConnectionSetup setup)
    : TSIP::TInterConnection(parent, std::move(setup)),
      events_(this),
      project_(project),
      options_(options),
      environment_(environment) {
  hwnd_ = CreateWindow(nullptr, kServerWindowCaption, WS_CHILD, CRect(), parent, -1, this);
  log_ = TComLogStream(EnvironmentLog(environment).Get(), YString(kServerLogName), 0);
  if (log_) KVSetLogSectionLineLimit(log_.get(), kServerLogLines, kServerLogErrors);
  keeper_ = std::make_unique<THistoryKeeper>([this](const std::string& text, int32_t kind) { Log(text, kind); });
}

TRemoteServerWnd::~TRemoteServerWnd() {
  if (running_) ShutdownServer(true);
  // A history the server kept after a failed save when it stopped.
  else SaveHistory(true);
  copydata_.Stop();
  if (hwnd_ != nullptr) KillTimer(hwnd_, kImportTimer);
  // No GetUserPassword of this window may run while it is half gone.
  StopServer();
  connected_.clear();
  newestDialogs_.clear();
  LogUnwritten(kvui::ClockNowMs(), true);
  events_.DetachAll();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

// Names in log lines come from the network: none may start a line of its
// own or steer the terminal that shows the log.
void TRemoteServerWnd::Log(const std::string& text, int32_t kind) {
  log_.Message(YString(TSIP::EscapeControls(text, true)), kind);
}

uint16_t TRemoteServerWnd::ListeningPort() const {
  return ServerTerminal() != nullptr ? ServerTerminal()->LocalPort() : 0;
}

HRESULT TRemoteServerWnd::Init() {
  if (project_ == nullptr || hwnd_ == nullptr) return E_UNEXPECTED;
  projectPath_ = TextOf(project_, 1);
  events_.Attach(project_);
  running_ = UnsignedOf(project_, kServerTypeProperty) == 1;
  importer_ = std::make_unique<TChangeFileImporter>(project_, environment_, projectPath_, log_);
  ComPtr<IPropertyObject> job_options;
  if (SUCCEEDED(KVCoGetProjectOptions(environment_, CLSID_HostJobOptions, &job_options)) && job_options)
    jobName_ = GetFileTitlePart(TextOf(job_options.Get(), 1));
  if (jobName_.empty()) jobName_ = GetFileTitlePart(projectPath_);
  std::string error;
  if (!copydata_.Publish(hwnd_, kServerWindowCaption, &error) && FirstToSayThatSendToIsMissing())
    Log("Send To is not available: " + error, kLogError);
  importer_->RecoverBuffer();
  return SetRunning(running_);
}

HRESULT TRemoteServerWnd::SetRunning(bool run) {
  running_ = run;
  if (!run) {
    ShutdownServer();
    KillTimer(hwnd_, kImportTimer);
    const bool was_listening = IsListening();
    StopServer();
    connected_.clear();
    newestDialogs_.clear();
    LogUnwritten(kvui::ClockNowMs(), true);
    if (was_listening) Log(kLogStopped, kLogEvent);
    return S_OK;
  }
  HRESULT hr = LoadUsers();
  if (FAILED(hr)) return hr;
  LoadHistory();
  if (history_) events_.Attach(history_.Get());
  SetTimer(hwnd_, kImportTimer, kImportIdleMs, nullptr);
  if (!importer_->CreateFolders()) Log("The folders of received files cannot be made beside " + projectPath_, kLogError);
  errno = 0;
  if (StartServer(GetFileTitlePart(projectPath_)) != 0) {
    const int error = errno;
    if (!StartRefusal().empty())
      Log("Remote Server not started: " + StartRefusal(), kLogError);
    else
      Log(std::string("Remote Server not started: the SIP terminal could not be made") +
              (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()),
          kLogError);
    return S_FALSE;
  }
  Log(kLogStarted, kLogEvent);
  const HRESULT shortcut = CreateSendToShortcut(jobName_, &shortcutPath_);
  if (FAILED(shortcut)) Log("The Send To shortcut could not be made", kLogError);
  // Messages loaded before the terminal listened go out now.
  for (const auto& name : tableUsers_) SendNextQueued(name);
  return S_OK;
}

// --- Users ----------------------------------------------------------------

void TRemoteServerWnd::AttachUserSources() {
  if (sourcesAttached_) return;
  if (rights_) events_.Attach(rights_.Get());
  if (groups_) events_.Attach(groups_.Get());
  if (remoteUsers_) events_.Attach(remoteUsers_.Get());
  sourcesAttached_ = true;
}

// A right that leaves the job (its folder set to another or none) says so
// only itself: each right is watched, besides the set that announces new ones.
void TRemoteServerWnd::WatchRights() {
  std::set<IPropertyObject*> now;
  const uint32_t count = rights_ ? rights_->count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> right;
    if (rights_->get_at(i, &right) != S_OK || !right) continue;
    now.insert(right.Get());
    if (watchedRights_.count(right.Get()) == 0) {
      events_.Attach(right.Get());
      watchedRights_.emplace(right.Get(), right);
    }
  }
  for (auto it = watchedRights_.begin(); it != watchedRights_.end();) {
    if (now.count(it->first) != 0) {
      ++it;
      continue;
    }
    events_.Detach(it->second.Get());
    it = watchedRights_.erase(it);
  }
}

void TRemoteServerWnd::DetachUserSources() {
  for (auto& [raw, right] : watchedRights_) events_.Detach(right.Get());
  watchedRights_.clear();
  if (!sourcesAttached_) return;
  if (rights_) events_.Detach(rights_.Get());
  if (groups_) events_.Detach(groups_.Get());
  if (remoteUsers_) events_.Detach(remoteUsers_.Get());
  sourcesAttached_ = false;
}

HRESULT TRemoteServerWnd::LoadUsers() {
  if (!rights_) rights_ = ProjectRights(project_);
  if (!groups_) KVCoGetClassCollection(CLSID_RemoteUsersGroup, environment_, &groups_);
  if (!remoteUsers_) KVCoGetClassCollection(CLSID_RemoteUser, environment_, &remoteUsers_);
  const TGrantedUsers granted = CollectGrantedUsers(rights_.Get());
  // Whoever lost his last grant leaves the table (and is logged out).
  for (auto it = tableUsers_.begin(); it != tableUsers_.end();) {
    if (granted.count(*it) != 0) {
      ++it;
      continue;
    }
    RemoveMessageUser(YString(*it));
    RemoveUser(*it);
    passwords_.erase(*it);
    it = tableUsers_.erase(it);
  }
  counts_.clear();
  for (const auto& [name, grant] : granted) {
    counts_[name] = grant.grants;
    if (!FindMessageUser(YString(name))) {
      const int32_t status = UserStatus(name);
      HRESULT hr = AddMessageUser(YString(name), grant.user.Get(), status > 0 ? kMsgUserOnline : kMsgUserOffline);
      if (FAILED(hr)) return hr;
    }
    auto known = passwords_.find(name);
    if (known == passwords_.end() || known->second != grant.password || tableUsers_.count(name) == 0) {
      AddUser(name, grant.password);
      passwords_[name] = grant.password;
      tableUsers_.insert(name);
    }
  }
  AttachUserSources();
  WatchRights();
  return S_OK;
}

int TRemoteServerWnd::GetUserPassword(const char* user, char* password) {
  const std::string name = CodePage().FromPeer(user != nullptr ? user : "");
  std::string stored;
  const bool known = LookupStoredText(name, &stored);
  // Anyone who reaches the file port, or answers a challenge, asks for a
  // lookup of any name as often as he likes: a minute's first are logged,
  // the login's refusal is logged in any case (by the transport).
  const TMinuteBudget::Admission admission = lookups_.Admit(kvui::ClockNowMs(), !known);
  if (admission.ended) LogUnwrittenLookups(*admission.ended);
  if (admission.write) {
    char line[256];
    std::snprintf(line, sizeof line, kLogTryingConnect, TSIP::LoggedName(name).c_str());
    Log(line, kLogInfo);
  }
  if (!known) {
    if (admission.write) Log(kLogUserNotFound, kLogError);
    return 0;
  }
  if (!CodePage().Holds(stored)) {
    // What the code page made of it ("????") would log in as this user:
    // the password, kept from before passwords were checked when set, must
    // be set again. It is never logged itself.
    if (admission.write)
      Log("The password of user '" + TSIP::LoggedName(name) + "' holds characters the code page " +
              CodePage().Name() + " cannot hold; the login is refused until it is set again",
          kLogError);
    return 0;
  }
  const std::string peer = CodePage().ToPeer(stored);
  if (peer.size() > 127) {
    // It would not fit the digest check's buffer: cut, it would be another
    // password. The login fails; the password itself is never logged.
    if (admission.write)
      Log("The password of user '" + TSIP::LoggedName(name) + "' is longer than 127 bytes; the login is refused",
          kLogError);
    return 0;
  }
  if (password != nullptr) std::memcpy(password, peer.c_str(), peer.size() + 1);
  return 1;
}

void TRemoteServerWnd::LogUnwrittenLookups(const TMinuteBudget::Unwritten& unwritten) {
  Log(std::to_string(unwritten.count) + (unwritten.count == 1 ? " more password lookup" : " more password lookups") +
          " within " + std::to_string(TMinuteBudget::kPeriodMs / 1000) + " s not logged, " +
          std::to_string(unwritten.marked) + " of them for users not found",
      kLogError);
}

void TRemoteServerWnd::LogUnwrittenMessages(const TMinuteBudget::Unwritten& unwritten) {
  Log(std::to_string(unwritten.count) +
          (unwritten.count == 1 ? " more message to an unknown user" : " more messages to unknown users") +
          " within " + std::to_string(TMinuteBudget::kPeriodMs / 1000) + " s kept in the history, not sent, not logged",
      kLogError);
}

void TRemoteServerWnd::LogUnwritten(uint64_t now, bool closing) {
  if (const auto ended = lookups_.Tick(now, closing)) LogUnwrittenLookups(*ended);
  if (const auto ended = undeliverable_.Tick(now, closing)) LogUnwrittenMessages(*ended);
}

void TRemoteServerWnd::OnDialogConnected(int32_t code, TSIP::ISIPDialog* dialog) {
  if (code != 0) {
    Log(kLogClientTimeout, kLogEvent);
  } else {
    Log("Client " + TSIP::LoggedName(RemoteUserOf(dialog)) + " connected to server", kLogEvent);
    if (dialog != nullptr) {
      connected_.emplace(dialog, dialog);
      newestDialogs_[RemoteUserOf(dialog)] = dialog;
    }
  }
  TInterConnection::OnDialogConnected(code, dialog);
}

void TRemoteServerWnd::OnDialogClosed(int32_t code, TSIP::ISIPDialog* dialog) {
  // A dialog whose login never completed (refused, given up, pushed out by
  // newer ones) never connected, so it does not disconnect either; nor does
  // an older dialog of a user who logged in again meanwhile: he is here.
  if (code == 0 && connected_.erase(dialog) != 0) {
    const std::string user = RemoteUserOf(dialog);
    auto newest = newestDialogs_.find(user);
    if (newest != newestDialogs_.end() && newest->second == dialog) {
      newestDialogs_.erase(newest);
      Log("Client " + TSIP::LoggedName(user) + " disconnected from server", kLogEvent);
    }
  }
  TInterConnection::OnDialogClosed(code, dialog);
}

void TRemoteServerWnd::OnUserStatus(const std::string& name, int32_t status) {
  if (status == kMsgUserOffline || status == kMsgUserOnline) SetMessageUserStatus(YString(name), static_cast<uint32_t>(status));
  TInterConnection::OnUserStatus(name, status);
}

void TRemoteServerWnd::OnLog(int32_t code, const std::string& text) {
  Log(text, code == TSIP::kLogRefusal ? kLogError : code == TSIP::kLogTextCut ? kLogWarning : kLogInfo);
}

// --- Messages -------------------------------------------------------------

void TRemoteServerWnd::OnMessageDelivered(int32_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  MarkMessageSent(it->second.Get());
  keeper_->Delivered(it->second.Get());
  pending_.erase(it);
}

int TRemoteServerWnd::KeepTakenChat(TSIP::TSyncEvent& event, std::string* why) {
  // The addressee as the history keeps it (OnTextMessage).
  event.addressee = TSIP::EscapeControls(event.addressee, true);
  return keeper_->Take(event.sender, event.addressee, event.text, &event.kept, why);
}

int TRemoteServerWnd::SyncKeptChat(std::string* why) { return keeper_->SyncTaken(why); }

bool TRemoteServerWnd::KeptChatOnDisk(uint64_t kept) { return keeper_->OnDisk(kept); }

bool TRemoteServerWnd::DropKeptChat(uint64_t kept) { return keeper_->Withdraw(kept); }

// The sender was judged as the transport took the message (a user of the
// job then), and it was answered 200: it is kept and relayed whatever
// became of his right since, never taken back.
void TRemoteServerWnd::OnTakenChat(const TSIP::TSyncEvent& event) {
  MessageFields fields;
  if (event.kept == 0 || !keeper_->Taken(event.kept, &fields)) {
    OnTextMessage(event.sender, event.addressee, event.text);
    return;
  }
  ShowFailure(AddMessage(fields));
}

void TRemoteServerWnd::OnTextMessage(const std::string& sender, const std::string& addressee, const std::string& text) {
  // The sender is the user who logged in on the dialog, a user of the job
  // when the message came. The addressee is the peer's to write: kept as
  // data, never as a line; it is the job the connection serves (as the
  // transport took it) or a user of the job.
  ComPtr<IPropertyObject> message;
  const HRESULT hr = AddServerReceivedMessage(YString(JobName()), YString(TSIP::EscapeControls(addressee, true)),
                                              YString(sender), YString(text), &message);
  ShowFailure(hr);
}

void TRemoteServerWnd::OnMessageNotSent(int32_t id, const std::string& to, int32_t code) {
  ComPtr<IPropertyObject> message;
  if (auto it = pending_.find(id); it != pending_.end()) {
    message = it->second;
    pending_.erase(it);
  }
  const std::string name = TSIP::LoggedName(to);
  if (code == TSIP::kNotSentSetAside) {
    // Sent first at each of his logins, it ended every dialog of his and
    // held all behind it: it stays in the history, not delivered, and is
    // not sent again, also after a restart (the journal keeps the mark).
    const std::string why = "set aside: it ended " + name + "'s dialog at " +
                            std::to_string(TSIP::kGivenUpLoginsSetAside) +
                            " logins in a row, each time unanswered after all its resends";
    const MessageFields fields = message ? ReadMessage(message.Get()) : MessageFields{};
    Log("Message of " + TSIP::LoggedName(std::string(fields.from)) + " to " + name + " (\"" +
            TSIP::LoggedName(std::string(fields.text)) + "\") not delivered: " + why +
            "; it is not sent again, and the user list and the messages behind it go",
        kLogError);
    if (message) {
      MarkMessageNotSent(message.Get(), why);
      keeper_->SetAside(message.Get(), why);
    }
    return;
  }
  std::string why = code == TSIP::kNotSentNoRoom ? "not one letter of it fits a datagram to " + name
                                                       : name + "'s side refused it (" + TSIP::AnswerWords(code) + ")";
  // A message that went in pieces says how far it got.
  if (const TSIP::TMessageParts parts = NotSentParts(); parts.count > 1)
    why = std::to_string(parts.went) + " of " + std::to_string(parts.count) + " parts went; the rest was not sent: " +
          why;
  Log("Message to " + name + " not sent: " + why, kLogError);
  if (message) MarkMessageNotSent(message.Get(), why);
}

HRESULT TRemoteServerWnd::SendChatMessage(IPropertyObject* message) {
  if (message == nullptr) return E_INVALIDARG;
  const MessageFields fields = ReadMessage(message);
  if (fields.to == jobName_) return S_FALSE;  // to the server itself
  if (fields.from != jobName_ && fields.direction != kMessageTransit) return S_FALSE;
  if (!IsTableUser(fields.to)) {
    // Its queue would never drain: kept in the history, not sent. A user
    // writes to any name, as often as he likes: a minute's first are logged.
    const TMinuteBudget::Admission admission = undeliverable_.Admit(kvui::ClockNowMs());
    if (admission.ended) LogUnwrittenMessages(*admission.ended);
    if (admission.write)
      Log("Message to unknown user '" + TSIP::LoggedName(std::string(fields.to)) + "' kept in the history, not sent",
          kLogError);
    return S_FALSE;
  }
  // A text longer than one datagram to the addressee carries goes in
  // pieces.
  const int32_t id = QueueTextMessage(fields.to, fields.from, fields.text, relayIds_.Of(history_.Get(), message));
  if (id < 1) return E_FAIL;
  pending_[id] = message;
  return S_OK;
}

void TRemoteServerWnd::QueueUnsent() {
  // What is queued stays queued once.
  std::set<IPropertyObject*> queued;
  for (const auto& [id, message] : pending_) queued.insert(message.Get());
  if (history_)
    for (const auto& message :
         MessagesToQueueAgain(history_.Get(), [this](const YString& name) { return IsTableUser(name); }))
      if (queued.count(message.Get()) == 0 && keeper_->SetAsideWhy(message.Get()).empty())
        SendChatMessage(message.Get());
}

HRESULT TRemoteServerWnd::LoadHistory() {
  if (historyLoaded_) {
    // The history was kept after a failed save: the file is older than it.
    // What was written meanwhile goes out.
    if (!queueWhenKept_) QueueUnsent();
    return S_FALSE;
  }
  if (!history_ && FAILED(GetMessages(&history_))) return E_FAIL;
  const YString path = GetHistoryFilePath();
  // Another server's history is neither read nor written here.
  if (!keeper_->Hold(path)) return S_FALSE;
  historyLoaded_ = true;
  const uint32_t before = history_->count();
  const HRESULT hr = LoadMessageHistory(history_.Get(), path);
  // What the journal holds is taken in even when the store could not be
  // read whole: neither is lost, the store is not written over.
  keeper_->Open(history_.Get(), before, path, GetFileTitlePart(projectPath_));
  if (FAILED(hr)) return hr;
  // A delivery that no journal can mark would come again after a restart:
  // what waits goes once the journal takes its marks.
  queueWhenKept_ = !keeper_->Usable();
  if (!queueWhenKept_) {
    QueueUnsent();
  } else if (const size_t waiting =
                 MessagesToQueueAgain(history_.Get(), [this](const YString& name) { return IsTableUser(name); })
                     .size();
             waiting != 0) {
    Log("The " + std::to_string(waiting) + (waiting == 1 ? " message" : " messages") +
            " waiting in the chat history for their addressees go once its journal can be written",
        kLogError);
  }
  return S_OK;
}

std::string TRemoteServerWnd::UnsavedHistoryWords(uint32_t count) {
  const std::string messages = std::to_string(count) + (count == 1 ? " message" : " messages");
  if (keeper_->Usable())
    return "its " + messages + (count == 1 ? " is" : " are") + " kept in its journal \"" +
           std::string(keeper_->JournalPath()) + "\", which the next start reads";
  // Nothing can be written: what the start read is still where it was read
  // from, what came while the journal could not take it is on no disk.
  const THistoryKeeper::TUnkept unkept = keeper_->Unkept();
  const size_t lost = std::min<size_t>(unkept.messages, count);
  const std::string kept_where = " as the start read them, in it and its journal \"" +
                                 std::string(keeper_->JournalPath()) + "\", which the next start reads";
  std::string words;
  if (lost == count)
    words = "its " + messages + (count == 1 ? " is" : " are") + " lost";
  else if (lost == 0)
    words = "its " + messages + (count == 1 ? " is" : " are") + " kept" + kept_where;
  else
    words = "of its " + messages + ", " + std::to_string(lost) + " written while its journal could not be written " +
            (lost == 1 ? "is" : "are") + " lost; the other " + std::to_string(count - lost) + " are kept" + kept_where;
  if (unkept.marks != 0)
    words += "; " + std::to_string(unkept.marks) + (unkept.marks == 1 ? " delivery" : " deliveries") +
             " could not be marked there, and the next start sends " + (unkept.marks == 1 ? "that message" : "those") +
             " again";
  return words;
}

std::string TRemoteServerWnd::CutShortHistoryWords(const YString& path) {
  const std::string words = "The chat history was not saved to \"" + std::string(path) +
                            "\" before the stop ended the process: " + UnsavedHistoryWords(history_->count());
  // Its journal holds it whole: the next start reads it and saves it.
  return keeper_->Usable() ? words + " and saves to \"" + std::string(path) + "\"" : words;
}

HRESULT TRemoteServerWnd::SaveHistory(bool last) {
  if (!historyLoaded_ || !history_) return S_FALSE;
  const YString path = GetHistoryFilePath();
  const HRESULT hr = keeper_->Fold(history_.Get(), [&] {
    // A stop whose grace ends while the disk takes the store (a kvhost
    // session's SIGTERM) says where the history is meanwhile.
    const kv::storage::TWordsIfCutShort cut_short(std::string(path), CutShortHistoryWords(path));
    return SaveMessageHistory(history_.Get(), path);
  });
  if (FAILED(hr)) {
    const uint32_t count = history_->count();
    const std::string messages = std::to_string(count) + (count == 1 ? " message is" : " messages are");
    const std::string line = "The chat history could not be saved to \"" + std::string(path) + "\"; ";
    if (!last) {
      // Still loaded: a restart neither reads the file over it nor queues
      // its messages twice (their queues and acknowledgements stay).
      Log(line + "its " + messages + " kept and saved again at the next save", kLogError);
      return hr;
    }
    Log(line + UnsavedHistoryWords(count), kLogError);
  }
  keeper_->Close();
  queueWhenKept_ = false;
  history_->flush(1, nullptr);
  historyLoaded_ = false;
  pending_.clear();
  relayIds_.Clear();
  // The next start queues again from the history what is not yet sent:
  // nothing stays queued from before, or it would go twice.
  ForgetQueued();
  return hr;
}

void TRemoteServerWnd::ShutdownServer(bool last) {
  DeleteSendToShortcut(shortcutPath_);
  shortcutPath_.clear();
  DetachUserSources();
  // What comes in now is relayed after the next start, not half-way
  // through this stop.
  if (history_) events_.Detach(history_.Get());
  // Every message the server answered goes into the history before it is
  // saved, and every acknowledgement that came marks its message sent.
  StopTakingChat();
  if (historyLoaded_) keeper_->HoldBeforeFold();
  // Also a message whose sync ran across the close and whose withdrawal
  // could not be written: its record stays on disk, and it is answered 200.
  SettleTakenChat();
  SaveHistory(last);
  for (const auto& [name, count] : counts_) RemoveMessageUser(YString(name));
  counts_.clear();
}

// --- Posts ----------------------------------------------------------------

HRESULT TRemoteServerWnd::ReceivePostC(const TModifyPost& post) {
  const int32_t action = post.GetAction();
  IUnknown* source = post.GetSource();
  HRESULT hr = S_OK;
  if (history_ && source == history_.Get()) {
    if (action == kActionInserted) {
      ComPtr<IPropertyObject> message;
      if (post.GetObject() != nullptr &&
          SUCCEEDED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), message.AsVoidOut())) && message) {
        keeper_->Inserted(message.Get());
        const uint32_t direction = ReadMessage(message.Get()).direction;
        if (direction == kMessageOutgoing || direction == kMessageTransit) hr = SendChatMessage(message.Get());
      }
    }
  } else if (source == static_cast<IUnknown*>(project_)) {
    if (action == kServerTypeProperty) {
      const bool run = UnsignedOf(project_, kServerTypeProperty) == 1;
      if (run != running_) hr = SetRunning(run);
    } else if (action == kProjectSavedPost && importer_) {
      importer_->RotateHistory();
    } else if (action == kRemoteFolder && running_) {
      // A right came to the job or left it: the table follows the grants.
      hr = LoadUsers();
    }
  } else if (running_ && (source == rights_.Get() || source == groups_.Get() || source == remoteUsers_.Get() ||
                          IsWatchedRight(source))) {
    // A right, a membership, a right's subject, a user or his password
    // changed: the table follows the grants.
    const bool relevant = action == kActionInserted || action == kActionErased || action == kActionDestroyed ||
                          action == kActionMemberJoined || action == kActionMemberLeft ||
                          action == kRemoteName || action == kRemotePassword || action == kRemoteFolder;
    if (relevant) hr = LoadUsers();
  }
  if (FAILED(hr)) ShowFailure(hr);
  return S_OK;
}

// --- Window ---------------------------------------------------------------

LRESULT TRemoteServerWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kImportTimer) {
    OnImportTimer();
    return 0;
  }
  if (msg == WM_COPYDATA) return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

void TRemoteServerWnd::OnImportTimer() {
  KillTimer(hwnd_, kImportTimer);
  if (!running_) return;
  LogUnwritten(kvui::ClockNowMs());
  keeper_->Tick(history_.Get());
  if (queueWhenKept_ && keeper_->Usable()) {
    queueWhenKept_ = false;
    QueueUnsent();
  }
  const bool busy = importer_ && importer_->ImportNext();
  // A burst of chat leaves many small blocks freed (messages, completed
  // transactions) that the allocator would keep for good; an idle tick
  // hands them back, so a long-running server stays near what it holds.
  if (!busy) malloc_trim(0);
  SetTimer(hwnd_, kImportTimer, busy ? kImportBusyMs : kImportIdleMs, nullptr);
}

// The message centre's "[Send files]" is never offered (its can-execute
// answers S_FALSE so that no menu shows it); asked for by its class, the
// host runs it all the same.
HRESULT TRemoteServerWnd::OpenSendFilesDialog(IPropertyObjectSet* files) {
  return KVCoExecCommand(environment_, CLSID_MessageCenterCmd, files, kSendFilesSubId, 0, nullptr, nullptr, nullptr,
                         false);
}

LRESULT TRemoteServerWnd::OnCopyData(const COPYDATASTRUCT* data) {
  if (data == nullptr) return 0;
  const auto request = ParseSendFilesRequest(data->lpData, data->cbData);
  if (!request) {
    Log("A malformed request to send files was refused", kLogError);
    return 0;
  }
  if (request->job != jobName_) return 0;
  ComPtr<IPropertyObjectSet> files;
  HRESULT hr = KVCoCreatePropertyObjectSet(nullptr, &files);
  if (FAILED(hr) || !files) {
    ShowFailure(FAILED(hr) ? hr : E_OUTOFMEMORY);
    return 1;
  }
  for (const std::string& path : ExistingRegularFiles(request->paths)) {
    ComPtr<IPropertyObject> file;
    if (FAILED(hr = KVCoGetNewObj(CLSID_HostFileObject, environment_, &file)) || !file) break;
    file->set_Value(1, TBinValue<YString>(YString(path)), 0, 0, nullptr);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
      file->set_Value(7, TStoredBinValue::Of(kBinUnsigned, static_cast<uint64_t>(info.st_size)), 0, 0, nullptr);
    files->insert(file.Get(), 0, nullptr, -1);
  }
  if (SUCCEEDED(hr)) hr = OpenSendFilesDialog(files.Get());
  ShowFailure(hr);
  return 1;
}
