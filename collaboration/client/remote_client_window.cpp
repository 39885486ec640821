#include "collaboration/client/remote_client_window.h"

#include <cstdio>

#include "collaboration/messages/message_model.h"
#include "collaboration/messages/not_sent_words.h"
#include "collaboration/client/remote_client_ids.h"
#include "framework/values/typed_value.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/user_interface_update.h"
#include "platform/objcore/error_reporter.h"
#include "platform/objcore/gps_time.h"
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

// The window only stands for the connection in the host's window tree (its
// caption names it); it handles nothing itself.
LRESULT HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

std::string Text(IPropertyObject* object, int32_t id) {
  TBinValue<YString> value;
  if (object != nullptr) object->get_Value(id, &value, 0);
  return value.Get();
}

std::string Format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {}) {
  const int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str());
  if (size <= 0) return pattern;
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, a.c_str(), b.c_str(), c.c_str());
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace

TRemoteClientWnd::TRemoteClientWnd(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                                   HWND parent, TSIP::TConnectionSetup setup)
    : TSIP::TInterConnection(parent, std::move(setup)),
      project_(project),
      options_(options),
      environment_(environment) {
  hwnd_ = CreateWindow(nullptr, kCaption, WS_CHILD, CRect(), parent, -1, HiddenWindowProc);
  clientLog_ = TComLogStream(EnvironmentLog(environment).Get(), YString("Remote Client"), 0);
  if (options_) {
    events_.Attach(options_.Get());
    localUserName_ = Text(options_.Get(), kClientUser);
    serverJob_ = Text(options_.Get(), kClientJob);
  }
}

TRemoteClientWnd::~TRemoteClientWnd() {
  StopClient();
  events_.DetachAll();
  pending_.clear();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

HRESULT TRemoteClientWnd::ConnectToServer(const std::string& server, const std::string& job,
                                          const std::string& user, const std::string& password) {
  HRESULT hr = GetMessageUsers(&messageUsers_);
  if (FAILED(hr) || !messageUsers_) return FAILED(hr) ? hr : E_FAIL;
  if (messageUsers_->count() > 0) {
    // Message users of an earlier connection are still there: they are
    // left alone until a disconnect has flushed them.
    messageUsers_.Reset();
  } else {
    serverJob_ = job;
    // The server itself shows as a user.
    hr = AddMessageUser(job, nullptr, kMsgUserOffline);
    if (FAILED(hr)) return hr;
  }
  hr = GetMessages(&messages_);
  if (FAILED(hr) || !messages_) return FAILED(hr) ? hr : E_FAIL;
  events_.Attach(messages_.Get());
  connectionLog_ = TComLogStream(clientLog_, YString("Connection"), 0);
  if (connectionLog_) KVSetLogSectionLineLimit(connectionLog_.get(), kConnectionLogLines);
  localUserName_ = user;
  serverKey_ = server + ":" + std::to_string(InvitedServerPort()) + " " + job;

  if (StartClient(server, job, user, password) != 0) {
    if (!StartRefusal().empty())
      LogClient("Remote Client not connected: " + StartRefusal(), kLogError);
    else
      LogClient(Format("Can't create SIP terminal: sip:%s@localhost:5060", user), kLogError);
    DisconnectFromServer();
  } else {
    LogClient(Format("Trying to connect %s@%s as '%s'...", job, server, user), kLogEvent);
    connecting_ = true;
  }
  return S_OK;
}

HRESULT TRemoteClientWnd::DisconnectFromServer() {
  StopClient();
  connected_ = connecting_ = false;
  RefreshUserInterface();
  ReleaseMessageModel();
  return S_OK;
}

void TRemoteClientWnd::ReleaseMessageModel() {
  if (messageUsers_) {
    messageUsers_->flush(1, nullptr);
    messageUsers_.Reset();
  }
  if (messages_) {
    events_.Detach(messages_.Get());
    messages_.Reset();
  }
  pending_.clear();
}

HRESULT TRemoteClientWnd::SendChatMessage(IPropertyObject* message) {
  if (message == nullptr) return S_FALSE;
  const MessageFields fields = ReadMessage(message);
  if (fields.direction != kMessageOutgoing) return S_FALSE;
  // Refused where it is written, before anything goes: a message that
  // cannot arrive is never queued, and never holds up the next.
  if (ServerDialogEnded()) {
    NotSent(message, fields.to, ConnectionEndedWords());
    return S_OK;
  }
  if (TSIP::HasNulCharacter(fields.text)) {
    NotSent(message, fields.to, NulCharacterWords());
    return S_OK;
  }
  // A text longer than one datagram carries goes in pieces.
  const int32_t id = QueueTextMessage(fields.to, fields.from, fields.text);
  if (id < 1) return E_FAIL;
  pending_[id] = message;
  return S_OK;
}

// Why a login failed, as its user reads it: the server's refusal (403, 404)
// names what it refused; no answer at all is a timeout.
std::string TRemoteClientWnd::LoginFailureWords(int32_t code) const {
  const std::string user = "the user '" + localUserName_ + "'";
  if (code == kLoginForbidden) return ": the login was refused: wrong password for " + user + " (403)";
  if (code == kLoginUnknownUser) return ": the login was refused: the server does not know " + user + " (404)";
  return " (timeout)";
}

void TRemoteClientWnd::ConnectFailed(int32_t code) {
  StopClient();
  connected_ = connecting_ = false;
  LogClient("Remote Client not connected" + LoginFailureWords(code), kLogError);
  // Idle again: the next login starts from a clean message model.
  RefreshUserInterface();
  ReleaseMessageModel();
}

void TRemoteClientWnd::OnDialogConnected(int32_t code, TSIP::ISIPDialog* dialog) {
  if (code != 0) {
    ConnectFailed(code);
    return;
  }
  connected_ = true;
  connecting_ = false;
  RefreshUserInterface();
  LogClient("Remote Client connected successfull", kLogEvent);
  TInterConnection::OnDialogConnected(code, dialog);
  SetUserStatus(serverJob_, kMsgUserOnline);
}

void TRemoteClientWnd::OnDialogClosed(int32_t code, TSIP::ISIPDialog* dialog) {
  SetUserStatus(serverJob_, kMsgUserOffline);
  TInterConnection::OnDialogClosed(code, dialog);
  // A login that ends without an answer or with an unknown user (404)
  // would otherwise leave the client connecting for ever.
  if (connecting_ && !connected_) ConnectFailed(ServerEndReason() == TSIP::kEndUnknownUser ? kLoginUnknownUser : code);
}

void TRemoteClientWnd::OnLog(int32_t code, const std::string& text) {
  LogConnection(text, code == TSIP::kLogRefusal ? kLogError : code == TSIP::kLogTextCut ? kLogWarning : kLogInfo);
}

void TRemoteClientWnd::OnMessageDelivered(int32_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  const ComPtr<IPropertyObject> message = it->second;
  pending_.erase(it);
  MarkMessageSent(message.Get());
}

void TRemoteClientWnd::OnMessageNotSent(int32_t id, const std::string& to, int32_t code) {
  ComPtr<IPropertyObject> message;
  if (auto it = pending_.find(id); it != pending_.end()) {
    message = it->second;
    pending_.erase(it);
  }
  // A message that went in pieces says how far it got: "3 of 6 parts went".
  const TSIP::TMessageParts parts = NotSentParts();
  const bool inParts = parts.count > 1;
  const std::string went = inParts ? std::to_string(parts.went) + " of " + std::to_string(parts.count) +
                                         " parts went; "
                                   : std::string();
  if (code == TSIP::kUnansweredConnectionEnded || code == TSIP::kUnansweredDisconnected) {
    // It went; the server may have taken it and only its answer was lost.
    // It is not marked sent, and not said to be unsent either.
    const std::string ended =
        code == TSIP::kUnansweredConnectionEnded
            ? std::string("the connection to the server ") + serverJob_ + " ended (" +
                  (ServerEndReason() == TSIP::kEndBye ? "the server ended it" : "the server stopped answering") + ")"
            : "the connection to the server " + serverJob_ + " was closed here";
    const std::string why =
        inParts ? went + "part " + std::to_string(parts.went + 1) + " went to the server, but " + ended +
                      " before its answer came: it may have arrived; the rest was not sent"
                : "it went to the server, but " + ended +
                      " before its answer came: it may have arrived; look for an answer before writing it again";
    LogClient("Message to " + to + " may have arrived: " + why, kLogError);
    if (message) MarkMessageNotSent(message.Get(), why);
    return;
  }
  const std::string refused = inParts ? "part " + std::to_string(parts.went + 1) : std::string("it");
  std::string why;
  if (code == TSIP::kNotSentConnectionEnded) {
    why = ConnectionEndedWords();
  } else if (code == TSIP::kNotSentDisconnected) {
    why = "the connection to the server " + serverJob_ + " was closed here before it went";
  } else if (code == TSIP::kNotSentNoRoom) {
    // Not one letter of it fits a datagram (the dialog's own addresses
    // fill it).
    why = "not one letter of it fits a datagram to the server";
  } else if (code == TSIP::kChatForbiddenCode) {
    // The user's right on the job went as the message came.
    why = "the server refused " + refused + " (" + TSIP::AnswerWords(code) + "): the user '" + localUserName_ +
          "' no longer holds a right on the job " + serverJob_;
  } else {
    // The server refuses with 503 a user who sends more than it takes, with
    // 404 a message to a name that is neither its job nor a user of the job.
    why = "the server refused " + refused + " (" + TSIP::AnswerWords(code) + ")";
  }
  if (inParts) {
    // The rest of a message whose piece was refused or could not go.
    why = went + "the rest was not sent: " + why;
    LogClient("Message to " + to + " only partly sent: " + why, kLogError);
    if (message) MarkMessageNotSent(message.Get(), why);
    return;
  }
  NotSent(message.Get(), to, why);
}

void TRemoteClientWnd::NotSent(IPropertyObject* message, const std::string& to, const std::string& why) {
  LogClient("Message to " + to + " not sent: " + why, kLogError);
  if (message != nullptr) MarkMessageNotSent(message, why);
}

std::string TRemoteClientWnd::ConnectionEndedWords() const {
  const std::string how = ServerEndReason() == TSIP::kEndBye ? "the server ended it" : "the server stopped answering";
  return "the connection to the server " + serverJob_ + " has ended (" + how + "); connect again to chat";
}

void TRemoteClientWnd::OnServerDialogEnded(int32_t reason) {
  if (!connected_) return;
  LogClient(reason == TSIP::kEndBye
                ? "The server " + serverJob_ + " ended the connection"
                : "The server " + serverJob_ + " stopped answering: the connection ended",
            kLogEvent);
  // Nobody is reached through a server that is gone.
  if (!messageUsers_) return;
  for (uint32_t i = 0; i < messageUsers_->count(); ++i) {
    ComPtr<IPropertyObject> user;
    if (messageUsers_->get_at(i, &user) == S_OK && user)
      SetMessageUserStatus(GetMessageUserName(user.Get()), kMsgUserOffline);
  }
}

void TRemoteClientWnd::OnTextMessage(const std::string& sender, const std::string& addressee,
                                     const std::string& text) {
  if (messages_) ShowIncoming(sender, addressee, text);
}

HRESULT TRemoteClientWnd::ShowIncoming(const std::string& sender, const std::string& addressee,
                                       const std::string& text) {
  // Names from the server are data: shown, never acted on as lines.
  return AddIncomingMessage(TSIP::EscapeControls(addressee, true), TSIP::EscapeControls(sender, true), text);
}

void TRemoteClientWnd::OnTakenChat(const TSIP::TSyncEvent& event) {
  if (event.relayId.empty()) {
    OnTextMessage(event.sender, event.addressee, event.text);
    return;
  }
  std::set<std::string>& shown = shownRelayIds_[serverKey_];
  if (!messages_ || shown.count(event.relayId) != 0) return;
  if (SUCCEEDED(ShowIncoming(event.sender, event.addressee, event.text))) shown.insert(event.relayId);
}

void TRemoteClientWnd::OnUserList(const TSIP::TSIPUserEntry* entries, int count) {
  if (!messageUsers_ || entries == nullptr) return;
  for (int i = count - 1; i >= 0; --i) {
    TSIP::TSIPUserEntry entry = entries[i];
    entry.name = TSIP::EscapeControls(entry.name, true);
    const bool known = FindMessageUser(entry.name) != nullptr;
    if (entry.status == static_cast<int32_t>(kMsgUserRemoved)) {
      if (known) RemoveMessageUser(entry.name);
      continue;
    }
    if (!known && FAILED(AddMessageUser(entry.name, nullptr, kMsgUserOffline))) continue;
    if (entry.status == 0 || entry.status == 1) SetMessageUserStatus(entry.name, static_cast<uint32_t>(entry.status));
  }
}

void TRemoteClientWnd::OnFileReceived(const TSIP::TReceivedFile& file) {
  received_.push_back(file);
  LogClient("File '" + file.fileName + "' (" + std::to_string(file.size) + " bytes) received from " + file.sender +
                ": " + file.path,
            kLogEvent);
}

HRESULT TRemoteClientWnd::ReceivePostC(const TModifyPost& post) {
  if (!post.IsAction(kActionInserted) || !messages_) return S_OK;
  ComPtr<IPropertyObject> message;
  if (post.GetObject() == nullptr ||
      FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), message.AsVoidOut())) || !message)
    return S_OK;
  if (messages_->contains(message.Get()) != S_OK) return S_OK;
  if (ReadMessage(message.Get()).direction != kMessageOutgoing) return S_OK;
  const HRESULT hr = SendChatMessage(message.Get());
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, KVCoGetWindow(environment_), nullptr, nullptr, nullptr);
  return S_OK;
}

void TRemoteClientWnd::SetUserStatus(const std::string& name, uint32_t status) {
  if (messageUsers_) SetMessageUserStatus(name, status);
}

// The host rebuilds its menus: "RemoteClient" and "Disconnect RemoteClient"
// swap places when the connection comes or goes.
void TRemoteClientWnd::RefreshUserInterface() {
  ComPtr<IServiceProvider> services;
  ComPtr<IUserInterfaceUpdate> update;
  if (environment_ == nullptr ||
      FAILED(environment_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services ||
      FAILED(services->QueryService(IID_IUserInterfaceUpdate, IID_IUserInterfaceUpdate, update.AsVoidOut())) ||
      !update)
    return;
  update->UpdateUserInterface();
}

// Names in log lines (users, offered files) come from the network.
void TRemoteClientWnd::LogClient(const YString& text, int32_t kind) {
  clientLog_.Message(TSIP::EscapeControls(text, true), kind);
}
void TRemoteClientWnd::LogConnection(const YString& text, int32_t kind) {
  (connectionLog_ ? connectionLog_ : clientLog_).Message(TSIP::EscapeControls(text, true), kind);
}
