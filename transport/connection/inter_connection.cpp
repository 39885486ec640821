#include "transport/connection/inter_connection.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "platform/com/guid_text.h"
#include "platform/text/reader_letters.h"
#include "platform/text/utf8_letters.h"
#include "transport/connection/file_not_offered.h"
#include "transport/message/sip_message.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/method_body.h"

namespace TSIP {
namespace {

std::atomic<int32_t> g_messageCounter{0};

// How long a stopping server waits for its last BYEs to leave its socket.
constexpr uint32_t kLastByesMs = 500;

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The relay id of a message's piece: the message's own when it goes whole,
// else its id, the piece's number (from 1) and their count.
std::string PieceRelayId(const std::string& id, size_t piece, size_t count) {
  if (id.empty() || count == 1) return id;
  return id + "-" + std::to_string(piece + 1) + "-" + std::to_string(count);
}

}  // namespace

int32_t NextMessageId() {
  int32_t current = g_messageCounter.load();
  int32_t next;
  do {
    next = current >= 2147483647 ? 1 : current + 1;
  } while (!g_messageCounter.compare_exchange_weak(current, next));
  return next;
}

void SetMessageCounter(int32_t value) { g_messageCounter = value; }

std::string AnswerWords(int32_t code) {
  const std::string phrase = TSIPMessage::ReasonPhrase(code);
  return std::to_string(code) + (phrase.empty() ? "" : " " + phrase);
}

bool TCallbackGate::Enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void TCallbackGate::Leave() {
  std::lock_guard lock(mutex_);
  if (--inside_ == 0) idle_.notify_all();
}

void TCallbackGate::Close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  idle_.wait(lock, [&] { return inside_ == 0; });
}

int TClientSIPTerminalNotify::OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) {
  if (!owner_->gate_.Enter()) return 1;
  owner_->BridgeEvent(true, dialog, code, argument, extra);
  owner_->gate_.Leave();
  return 1;
}

struct TInterConnection::TransferEnds {
  std::mutex mutex;
  TInterConnection* owner = nullptr;  // null once the connection goes
};

TInterConnection::TInterConnection(HWND parent, TConnectionSetup setup)
    : syncWindow_(this, parent),
      chatIntake_({[this](std::string* why) { return SyncKeptChat(why); },
                   [this](uint64_t kept) { return KeptChatOnDisk(kept); },
                   [this](uint64_t kept) { return DropKeptChat(kept); },
                   [this](std::unique_ptr<TSyncEvent> event) {
                     return PostSync(kSyncTextMessage, 0, std::move(event));
                   }}),
      notify_(std::make_unique<TClientSIPTerminalNotify>(this)),
      setup_(std::move(setup)),
      codePage_(setup_.codePage),
      storedTexts_(std::make_shared<const StoredTexts>()) {
  transferEnds_ = std::make_shared<TransferEnds>();
  transferEnds_->owner = this;
}

TInterConnection::~TInterConnection() {
  {
    // A receiver's worker that ends from now on tells nobody.
    std::lock_guard lock(transferEnds_->mutex);
    transferEnds_->owner = nullptr;
  }
  // The intake's thread calls into the connection.
  chatIntake_.Stop();
  users_.clear();
  {
    std::lock_guard lock(transfersLock_);
    transfers_.clear();
  }
  if (serverTerminal_) {
    StopTerminal(serverTerminal_);
  } else if (clientTerminal_) {
    serverDialog_.Reset();
    StopTerminal(clientTerminal_);
  }
  gate_.Close();
  syncWindow_.SetConnection(nullptr);
}

// ---- terminals ---------------------------------------------------------

std::string TInterConnection::HostName() const {
  if (!setup_.hostName.empty()) return setup_.hostName;
  char name[256] = {};
  if (gethostname(name, 255) != 0) return std::string();
  return name;
}

ISIPTerminal* TInterConnection::MakeTerminal(const std::string& user, uint16_t port, uint32_t mode) {
  const std::string host = HostName();
  if (host.empty()) return nullptr;
  TSIPTerminalCreation creation;
  creation.localUri = "sip:" + codePage_.ToPeer(user) + "@" + host + ":" + std::to_string(port);
  creation.mode = mode;
  creation.bindAddress = setup_.bindAddress;
  creation.loopThread = setup_.loopThread;
  creation.options = setup_.terminalOptions;
  // The one text the terminal writes itself, the name of a file it offers.
  creation.options["CodePage"] = codePage_.Name();
  return CreateSIPTerminal(creation);
}

bool TInterConnection::Refuses(const std::string& what, const std::string& text, bool secret) {
  if (codePage_.Holds(text)) return false;
  startRefusal_ = what + " holds characters the code page " + codePage_.Name() + " cannot hold";
  if (!secret) startRefusal_ += ": " + codePage_.Lacking(text);
  return true;
}

void TInterConnection::StopTerminal(ComPtr<ISIPTerminal>& terminal) {
  terminal->SetNotify(nullptr);
  // Taking the terminal's lock waits out a loop pass that may still be
  // delivering to this connection.
  terminal->GetCounts(nullptr, nullptr);
  terminal.Reset();
  // What the terminal said of its dialogs and their requests and is still
  // waiting for the window concerns a terminal that is gone, or goes any
  // moment on its loop's thread: a dialog that came up or ended, an
  // answer to a message. It finds nothing to act on, and nothing of it
  // reaches the terminal. Chat it took, its log lines, a user list and a
  // file that arrived whole are the window's still.
  syncWindow_.DropWaiting({kSyncServerDialogUp, kSyncClientDialogUp, kSyncDialogClosed, kSyncClientRefused,
                           kSyncMessageAck, kSyncMessageRefused, kSyncRequestGivenUp});
}

int TInterConnection::StartServer(const std::string& job) {
  if (serverTerminal_ || clientTerminal_) return 1;
  startRefusal_.clear();
  if (Refuses("the job's name '" + job + "'", job)) return 1;
  ISIPTerminal* terminal = MakeTerminal(job, setup_.serverPort, 0);
  if (terminal == nullptr) return 1;
  serverTerminal_ = ComPtr<ISIPTerminal>::Adopt(terminal);
  jobName_ = job;
  chatIntake_.Open(serverTerminal_.Get());
  serverTerminal_->SetNotify(this);
  return 0;
}

int TInterConnection::StopServer() {
  // What still waits for its sync is let go unanswered; nothing reaches the
  // window or the terminal from the intake's thread after this.
  chatIntake_.Stop();
  if (!serverTerminal_) return 0;
  // Each client hears that the server ends its dialog, rather than find
  // out from its keep-alive half a minute later; the BYEs leave before the
  // socket closes.
  for (const auto& [name, user] : users_) {
    if (user->dialog) user->dialog->Bye();
  }
  serverTerminal_->WaitSent(kLastByesMs);
  StopTerminal(serverTerminal_);
  // The users stay in the table, offline, and hold no dialog of the
  // terminal that went: nothing the window does after the stop reaches it.
  for (const auto& [name, user] : users_) {
    user->dialog.Reset();
    user->status = 0;
  }
  givenUp_.clear();
  return 0;
}

int TInterConnection::StartClient(const std::string& server, const std::string& job, const std::string& user,
                                  const std::string& password) {
  if (serverTerminal_ || clientTerminal_) return 1;
  // Each goes on the wire in the code page: a job's or user's name it cannot
  // hold would name another, a password would be another ("????" logs in
  // as whoever's password turns into it).
  startRefusal_.clear();
  if (Refuses("the job's name '" + job + "'", job) || Refuses("the user name '" + user + "'", user) ||
      Refuses("the password", password, true))
    return 1;
  ISIPTerminal* terminal = MakeTerminal(user, setup_.clientPort, kModeClient);
  if (terminal == nullptr) return 1;
  clientTerminal_ = ComPtr<ISIPTerminal>::Adopt(terminal);
  clientTerminal_->SetNotify(notify_.get());
  jobName_ = job;
  const std::string remote =
      "sip:" + codePage_.ToPeer(job) + "@" + server + ":" + std::to_string(setup_.serverPort);
  serverDialog_ = ComPtr<ISIPDialog>::Adopt(
      clientTerminal_->Invite(remote.c_str(), codePage_.ToPeer(password).c_str(), nullptr));
  if (!serverDialog_) {
    StopTerminal(clientTerminal_);
    return 1;
  }
  serverDialogEnded_ = false;
  serverEndReason_ = 0;
  return 0;
}

int TInterConnection::StopClient() {
  // What is still queued will not go: the user hears of each one.
  if (clientTerminal_) DropQueued(kNotSentDisconnected, kUnansweredDisconnected);
  if (serverDialog_) {
    serverDialog_->Bye();
    serverDialog_.Reset();
  }
  if (clientTerminal_) StopTerminal(clientTerminal_);
  return 0;
}

// ---- the event bridge (transport threads) -------------------------------

bool TInterConnection::PostSync(UINT message, WPARAM wparam, std::unique_ptr<TSyncEvent> event) {
  return syncWindow_.Post(message, wparam, std::move(event));
}

std::string TInterConnection::LogText(ISIPDialog* dialog, const char* text) const {
  const std::string line = text ? text : "";
  if (dialog == nullptr) return codePage_.FromPeer(line);
  // The dialog's label is its peer's From, as long as the peer made it.
  return codePage_.FromPeer(LoggedName(dialog->GetRemoteAddress()) + ": " + line);
}

namespace {

std::unique_ptr<TSyncEvent> DialogEvent(ISIPDialog* dialog) {
  auto event = std::make_unique<TSyncEvent>();
  event->dialog = dialog;
  return event;
}

}  // namespace

int TInterConnection::OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) {
  if (!gate_.Enter()) return 1;
  BridgeEvent(false, dialog, code, argument, extra);
  gate_.Leave();
  return 1;
}

// Both sides of the bridge; the client's notify and the connection differ
// only in the messages they post.
// Runs on transport threads: it only copies the event's data and posts it.
void TInterConnection::BridgeEvent(bool client, ISIPDialog* dialog, int code, void* argument, int extra) {
  switch (code) {
    case kEventConfirmed:
      if (client) PostSync(kSyncClientDialogUp, 0, std::make_unique<TSyncEvent>());
      else PostSync(kSyncServerDialogUp, 0, DialogEvent(dialog));
      break;
    case kEventAckWithoutInvite:
      PostSync(client ? kSyncClientDialogUp : kSyncServerDialogUp, 1, std::make_unique<TSyncEvent>());
      break;
    case kEventEnded: {
      if (client && extra == kEndForbidden) PostSync(kSyncClientRefused, 0, std::make_unique<TSyncEvent>());
      auto event = DialogEvent(dialog);
      event->endReason = extra;
      PostSync(kSyncDialogClosed, 0, std::move(event));
      break;
    }
    case kEventMessage: {
      auto* record = static_cast<TSIPMessageRecord*>(argument);
      // A client reads text alone; a server answers the rest in words
      // (TakeServerChat), rather than 200 for a message it drops.
      const bool text = record != nullptr && SameNoCase(record->contentType, "text");
      if (record == nullptr || (client && !text)) break;
      auto event = std::make_unique<TSyncEvent>();
      // A server believes only the login: the From header of a MESSAGE is
      // the peer's to write.
      const bool fromLogin = !client && dialog != nullptr;
      event->sender = codePage_.FromPeer(fromLogin ? dialog->GetRemoteUser() : record->sender);
      event->addressee = codePage_.FromPeer(record->recipient);
      // Another subtype gives an empty text.
      if (text && SameNoCase(record->contentSubtype, "ascii")) event->text = codePage_.FromPeer(record->text);
      else if (text && SameNoCase(record->contentSubtype, "unicode")) event->text = TCodePage::FromUtf16(record->text);
      if (client) {
        event->relayId = record->relayId;
        if (!PostSync(kSyncTextMessage, 0, std::move(event))) record->refusal = kChatNotTaken;
        break;
      }
      TakeServerChat(dialog, std::move(event), *record);
      break;
    }
    case kEventMessageRefused: {
      auto event = std::make_unique<TSyncEvent>();
      event->serial = static_cast<int>(reinterpret_cast<intptr_t>(argument));
      PostSync(kSyncMessageRefused, static_cast<WPARAM>(extra), std::move(event));
      break;
    }
    case kEventRequestGivenUp: {
      if (client) break;
      auto event = DialogEvent(dialog);
      event->serial = static_cast<int>(reinterpret_cast<intptr_t>(argument));
      PostSync(kSyncRequestGivenUp, 0, std::move(event));
      break;
    }
    case kEventMessageAck: {
      auto event = std::make_unique<TSyncEvent>();
      event->serial = static_cast<int>(reinterpret_cast<intptr_t>(argument));
      PostSync(kSyncMessageAck, 0, std::move(event));
      break;
    }
    case kEventLog: {
      auto event = std::make_unique<TSyncEvent>();
      const char* text = static_cast<const char*>(argument);
      event->text = (extra & kLogLocalText) != 0 ? std::string(text != nullptr ? text : "") : LogText(dialog, text);
      PostSync(client ? kSyncClientLog : kSyncServerLog, static_cast<WPARAM>(extra & ~kLogLocalText),
               std::move(event));
      break;
    }
    case kEventTransferReceiving:
      // A file that arrives whole is said through the receiver's watcher,
      // not the terminal's end event: a client's receiver may end after its
      // terminal went (a disconnect while its last bytes were on their way).
      if (argument != nullptr && dialog != nullptr) KeepTransfer(dialog, static_cast<ISIPFileTransfer*>(argument));
      break;
    case kEventUserList: {
      const auto* list = static_cast<const TSIPUserList*>(argument);
      if (!client || list == nullptr) break;
      // The list lives only during this call: the user-interface thread
      // gets its own copy.
      auto event = std::make_unique<TSyncEvent>();
      for (const auto& [name, status] : list->users) event->users.push_back({codePage_.FromPeer(name), status});
      const WPARAM count = event->users.size();
      PostSync(kSyncUserList, count, std::move(event));
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<TSyncEvent> TInterConnection::ReceivedFileEvent(const std::string& sender,
                                                                ISIPFileTransfer* transfer) const {
  auto event = std::make_unique<TSyncEvent>();
  TReceivedFile& file = event->file;
  file.id = kv::GuidFromText(transfer->GetGuid()).value_or(GUID_NULL);
  file.fileName = codePage_.FromPeer(transfer->GetFileName());
  file.comment = codePage_.FromPeer(transfer->GetComment());
  file.size = transfer->GetSize();
  file.sender = sender;
  file.path = transfer->GetFilePath();
  return event;
}

// ---- the sync window's handlers (user-interface thread) ------------------

void TInterConnection::HandleSyncMessage(UINT message, WPARAM wparam, TSyncEvent& event) {
  switch (message) {
    case kSyncServerDialogUp:
      OnDialogConnected(static_cast<int32_t>(wparam), wparam == 0 ? event.dialog.Get() : nullptr);
      break;
    case kSyncClientDialogUp:
      OnDialogConnected(static_cast<int32_t>(wparam), nullptr);
      break;
    case kSyncClientLog:
    case kSyncServerLog:
      OnLog(static_cast<int32_t>(wparam), event.text);
      break;
    case kSyncDialogClosed:
      if (clientTerminal_ && event.dialog && event.dialog.Get() == serverDialog_.Get())
        ServerDialogEndedNow(event.endReason);
      OnDialogClosed(static_cast<int32_t>(wparam), event.dialog.Get());
      break;
    case kSyncClientRefused:
      OnDialogConnected(0x000400C3, nullptr);
      break;
    case kSyncMessageAck:
      AckSerial(event.serial);
      break;
    case kSyncTextMessage:
      if (serverTerminal_) ChatHandled(event.sender);
      OnTakenChat(event);
      break;
    case kSyncMessageRefused:
      RefusedSerial(event.serial, static_cast<int32_t>(wparam));
      break;
    case kSyncRequestGivenUp:
      RequestGivenUp(event.serial, event.dialog.Get());
      break;
    case kSyncUserList:
      OnUserList(event.users.data(), static_cast<int>(event.users.size()));
      break;
    case kSyncFileReceived:
      OnFileReceived(event.file);
      break;
    default:
      break;
  }
}

bool TInterConnection::TakeInFlight(int serial, std::string* name) {
  std::lock_guard lock(queueLock_);
  auto it = inFlight_.find(serial);
  if (it == inFlight_.end()) return false;
  *name = it->second.first;
  const int32_t id = it->second.second;
  inFlight_.erase(it);
  // A late answer to a message sent again meanwhile is not the answer to
  // what is now the head.
  auto queue = queues_.find(*name);
  return queue != queues_.end() && !queue->second.empty() && queue->second.front().id == id;
}

void TInterConnection::AckSerial(int serial) {
  std::string name;
  if (TakeInFlight(serial, &name)) OnMessageAck(name);
}

void TInterConnection::RefusedSerial(int serial, int32_t code) {
  std::string name;
  if (TakeInFlight(serial, &name)) OnMessageRefused(name, code);
}

bool TInterConnection::IsAddressee(const std::string& name) const {
  return name == jobName_ || LookupStoredText(name, nullptr);
}

void TInterConnection::TakeServerChat(ISIPDialog* dialog, std::unique_ptr<TSyncEvent> event,
                                      TSIPMessageRecord& record) {
  // Judged before anything keeps it: a message once answered 200 is never
  // taken back. Each `why` is in the peer's code page, as every line of the
  // terminal.
  const std::string peerSender = dialog != nullptr ? dialog->GetRemoteUser() : record.sender;
  // His right went as the message came, before his dialog ended: what he
  // sent after that is no one's to relay.
  if (!LookupStoredText(event->sender, nullptr)) {
    record.refusal = kChatForbiddenCode;
    record.why = "'" + LoggedName(peerSender) + "' is no longer a user of the job";
    return;
  }
  // Only a text a client reads is kept and relayed: another subtype would
  // be kept as an empty text, another type dropped after its 200.
  if (!SameNoCase(record.contentType, "text") ||
      (!SameNoCase(record.contentSubtype, "ascii") && !SameNoCase(record.contentSubtype, "unicode"))) {
    record.refusal = kChatUnsupportedMediaCode;
    record.why = "its content type '" + LoggedName(record.contentType + "/" + record.contentSubtype) +
                 "' is neither text/ascii nor text/unicode";
    return;
  }
  // No text the server keeps holds a NUL: the history's journal, whose
  // records hold NULs in their length words, then never holds a text that
  // reads as records of its own.
  if (HasNulCharacter(event->text)) {
    record.refusal = kChatBadTextCode;
    record.why = "its text holds a NUL character (U+0000)";
    return;
  }
  // Nobody could ever receive it: neither kept nor relayed.
  if (!IsAddressee(event->addressee)) {
    record.refusal = kChatUnknownAddresseeCode;
    record.why = "'" + LoggedName(record.recipient) + "' is neither the job nor a user of the job";
    return;
  }
  // Whatever its length (a peer's message may fill a receiver's 4,096
  // bytes): its relay goes in pieces as its addressee's dialog carries them.
  const std::string sender = event->sender;
  if (!chatIntake_.Admit(sender, record)) return;
  // Appended, not yet synced: the terminal goes on while the intake's
  // thread syncs, and answers once the disk holds it.
  std::string why;
  if (const int refusal = KeepTakenChat(*event, &why); refusal != 0) {
    chatIntake_.Leave(sender);
    record.refusal = refusal;
    record.why = why;
    return;
  }
  const uint64_t kept = event->kept;
  if (kept == 0) {
    if (!chatIntake_.HandOn(std::move(event))) record.refusal = kChatNotTaken;
    return;
  }
  if (chatIntake_.AwaitSync(std::move(event), record.ticket)) {
    record.refusal = kChatAnswerLater;
    return;
  }
  // The intake stopped. A record that stays on disk all the same (no
  // withdrawal could follow it there) would be relayed by the next start:
  // the message is taken, as the intake takes one.
  if (!DropKeptChat(kept) && PostSync(kSyncTextMessage, 0, std::move(event))) return;
  record.refusal = kChatNotTaken;
}

void TInterConnection::StopTakingChat() {
  chatIntake_.Close();
  // The answers of what was handed to the window go before the dialogs
  // end: its sender hears of it before the server's BYE.
  if (serverTerminal_) serverTerminal_->SendChatAnswers();
  syncWindow_.HandleWaiting();
}

void TInterConnection::SettleTakenChat() {
  // A message whose sync ran across the close is let go, or kept when no
  // withdrawal could follow its record onto the disk: a kept one reaches
  // the window before its history is saved, and its sender hears before
  // the server's BYE.
  chatIntake_.Settle();
  if (serverTerminal_) serverTerminal_->SendChatAnswers();
  syncWindow_.HandleWaiting();
}

void TInterConnection::ChatHandled(const std::string& sender) { chatIntake_.Handled(sender); }

// ---- users and status ---------------------------------------------------

void TInterConnection::PublishStoredTexts() {
  auto snapshot = std::make_shared<StoredTexts>();
  for (const auto& [name, user] : users_) (*snapshot)[name] = user->storedText;
  std::lock_guard lock(storedTextsLock_);
  storedTexts_ = std::move(snapshot);
}

bool TInterConnection::LookupStoredText(const std::string& name, std::string* storedText) const {
  std::shared_ptr<const StoredTexts> snapshot;
  {
    std::lock_guard lock(storedTextsLock_);
    snapshot = storedTexts_;
  }
  auto it = snapshot->find(name);
  if (it == snapshot->end()) return false;
  if (storedText) *storedText = it->second;
  return true;
}

int TInterConnection::GetUserPassword(const char*, char*) { return 0; }

void TInterConnection::AddUser(const std::string& name, const std::string& storedText) {
  auto it = users_.find(name);
  if (it != users_.end()) {
    if (it->second->storedText == storedText) return;
    it->second->storedText = storedText;
    // The new password holds before anything ends: a login checked from
    // now on, on the terminal's thread or the file port's, takes it.
    PublishStoredTexts();
    if (setup_.passwordPublished) setup_.passwordPublished(name);
    // A password is changed because the old one may have leaked: nothing
    // opened with it outlives it. The user logs in again; chat for him
    // waits for that login.
    const int ended = EndLoginsOf(name);
    if (ended > 0)
      OnLog(kLogNote, "The password of user '" + LoggedName(name) + "' was changed: " + std::to_string(ended) +
                          (ended == 1 ? " dialog" : " dialogs") + " ended (BYE); the next login takes the new one");
    return;
  }
  auto user = std::make_unique<TInterConnectionUser>();
  user->storedText = storedText;
  users_.emplace(name, std::move(user));
  PublishStoredTexts();
  BroadcastUserStatus(name, 0);
}

void TInterConnection::RemoveUser(const std::string& name) {
  auto it = users_.find(name);
  if (it == users_.end()) return;
  users_.erase(it);
  PublishStoredTexts();
  // A removed user may no longer talk through the server: his dialogs end
  // now, not when he next falls silent. The table no longer knows him when
  // their ends come back.
  const int ended = EndLoginsOf(name);
  if (ended > 0)
    OnLog(kLogNote, "User '" + LoggedName(name) + "' no longer holds a right on the job: " + std::to_string(ended) +
                        (ended == 1 ? " dialog" : " dialogs") + " ended (BYE)");
  // What comes from where he logged in is no longer a user's, unless
  // another user logged in there too.
  if (serverTerminal_) serverTerminal_->ForgetUser(codePage_.ToPeer(name).c_str());
  BroadcastUserStatus(name, 2);
}

int TInterConnection::EndLoginsOf(const std::string& name) {
  const int ended = serverTerminal_ ? serverTerminal_->EndDialogsOf(codePage_.ToPeer(name).c_str()) : 0;
  auto it = users_.find(name);
  if (it == users_.end() || !it->second->dialog) return ended;
  // Offline from now on, not when the BYE's end comes back through the
  // window: nothing queued for him goes to a dialog that ended, and what
  // comes waits for his next login.
  it->second->dialog.Reset();
  it->second->status = 0;
  OnUserStatus(name, 0);
  return ended;
}

int32_t TInterConnection::UserStatus(const std::string& name) const {
  auto it = users_.find(name);
  return it == users_.end() ? -1 : it->second->status;
}

void TInterConnection::OnDialogConnected(int32_t code, ISIPDialog* dialog) {
  if (dialog == nullptr || code != 0) return;
  const std::string name = codePage_.FromPeer(dialog->GetRemoteUser());
  auto it = users_.find(name);
  if (it == users_.end()) return;
  it->second->dialog = dialog;
  it->second->status = 1;
  OnUserStatus(name, 1);
}

void TInterConnection::OnDialogClosed(int32_t code, ISIPDialog* dialog) {
  if (code != 0 || dialog == nullptr) return;
  const std::string name = codePage_.FromPeer(dialog->GetRemoteUser());
  auto it = users_.find(name);
  if (it == users_.end()) return;
  // Only the user's own dialog takes him offline: not an older one that
  // ends after he came back, nor one whose login never completed (anyone
  // can open a dialog in his name; its end must not tell every other user
  // that he went).
  if (it->second->dialog.Get() != dialog) return;
  it->second->status = 0;
  it->second->dialog.Reset();
  // A dialog that ended otherwise than for the relay's want of an answer
  // breaks the row of logins it ended.
  if (auto given = givenUp_.find(name); given != givenUp_.end() && given->second.dialog.Get() != dialog)
    givenUp_.erase(given);
  OnUserStatus(name, 0);
}

void TInterConnection::OnUserStatus(const std::string& name, int32_t status) {
  if (status != 0) {
    SendNextQueued(name);
    SendUserListTo(name);
  }
  BroadcastUserStatus(name, status);
}

std::string TInterConnection::ListedName(const std::string& name) {
  const std::string peer = codePage_.ToPeer(name);
  if (!codePage_.Holds(name) && cutNamesSaid_.insert(name).second)
    OnLog(kLogTextCut, "User '" + name + "' goes to the clients' user lists as '" + peer + "': the code page " +
                           codePage_.Name() + " cannot hold " + codePage_.Lacking(name));
  return peer;
}

void TInterConnection::BroadcastUserStatus(const std::string& name, int32_t status) {
  std::optional<TSIPUserEntry> entry;
  for (const auto& [other, user] : users_) {
    if (other == name || !user->dialog) continue;
    if (!entry) entry = TSIPUserEntry{ListedName(name), status};
    user->dialog->SendUserList(&*entry, 1);
  }
}

void TInterConnection::SendUserListTo(const std::string& name) {
  auto it = users_.find(name);
  if (it == users_.end() || users_.size() < 2 || !it->second->dialog) return;
  std::vector<TSIPUserEntry> entries;
  for (const auto& [other, user] : users_) {
    if (other != name) entries.push_back({ListedName(other), user->status});
  }
  it->second->dialog->SendUserList(entries.data(), static_cast<int>(entries.size()));
}

// ---- outgoing messages --------------------------------------------------

int32_t TInterConnection::QueueTextMessage(const std::string& to, const std::string& from, const std::string& text,
                                           const std::string& relayId) {
  TQueuedMessage message;
  message.id = NextMessageId();
  message.sender = from;
  message.text = text;
  message.relayId = relayId;
  const int32_t id = message.id;
  std::lock_guard lock(queueLock_);
  auto it = queues_.find(to);
  if (it == queues_.end()) {
    queues_[to].push_back(std::move(message));
    SendNextQueued(to);
  } else {
    it->second.push_back(std::move(message));
  }
  return id;
}

size_t TInterConnection::QueuedFor(const std::string& name) {
  std::lock_guard lock(queueLock_);
  auto it = queues_.find(name);
  return it == queues_.end() ? 0 : it->second.size();
}

TPeerText TInterConnection::PeerText(const std::string& text) const {
  // Text the code page holds goes as it always went (subtype "ascii", in
  // the code page), which every peer reads; the rest goes as UTF-16, which
  // the peers read as subtype "unicode", rather than cut to "?".
  TPeerText peer;
  peer.codePage = codePage_.Holds(text);
  peer.subtype = peer.codePage ? "ascii" : "unicode";
  peer.body = peer.codePage ? codePage_.ToPeer(text) : TCodePage::ToUtf16(text);
  return peer;
}

std::vector<std::string> TInterConnection::Pieces(ISIPDialog* dialog, const std::string& sender,
                                                  const std::string& recipient, const std::string& text) const {
  const char* from = sender.empty() ? nullptr : sender.c_str();
  const char* to = recipient.empty() ? nullptr : recipient.c_str();
  // Measured as the sends print them, each subtype when a text needs it
  // (most chat is short and in one of them).
  std::optional<int> ascii, unicode;
  const auto room = [&](bool codePage) {
    std::optional<int>& measured = codePage ? ascii : unicode;
    if (!measured) measured = dialog->MessageRoom(from, to, codePage ? "ascii" : "unicode");
    return *measured;
  };
  // Each piece goes as its own text does: in the code page when it holds
  // it, else as UTF-16, whose header is the longer.
  const auto fits = [&](const std::string& piece) {
    const TPeerText peer = PeerText(piece);
    const int bytes = room(peer.codePage);
    return bytes >= 0 && peer.body.size() <= static_cast<size_t>(bytes);
  };
  if (fits(text)) return {text};
  // Cut between letters as a reader sees them: never inside a surrogate
  // pair, nor between a letter and its marks. A piece grows with every
  // letter, so halving finds the longest; it holds no more letters than
  // its room has bytes.
  const std::vector<size_t> ends = kv::text::ReaderLetterEnds(text);
  const size_t most = static_cast<size_t>(std::max({room(true), room(false), 0}));
  std::vector<std::string> pieces;
  size_t done = 0;  // letters in the pieces so far
  while (done < ends.size()) {
    const size_t start = done == 0 ? 0 : ends[done - 1];
    size_t fit = done;
    size_t beyond = std::min(ends.size(), done + most) + 1;
    while (beyond - fit > 1) {
      const size_t tried = fit + (beyond - fit) / 2;
      (fits(text.substr(start, ends[tried - 1] - start)) ? fit : beyond) = tried;
    }
    if (fit == done) return {};
    pieces.push_back(text.substr(start, ends[fit - 1] - start));
    done = fit;
  }
  return pieces;
}

bool TInterConnection::SendNextQueued(const std::string& name) {
  std::lock_guard lock(queueLock_);
  for (;;) {
    auto it = queues_.find(name);
    if (it == queues_.end() || it->second.empty()) return false;
    TQueuedMessage& head = it->second.front();
    ISIPDialog* dialog = nullptr;
    std::string sender, addressee;
    if (!clientTerminal_) {
      auto user = users_.find(name);
      if (user == users_.end() || !user->second->dialog) return false;
      dialog = user->second->dialog.Get();
      sender = codePage_.ToPeer(head.sender);
    } else {
      if (!serverDialog_ || serverDialogEnded_) return false;
      dialog = serverDialog_.Get();
      addressee = codePage_.ToPeer(name);
    }
    // Its pieces are made for the dialog it goes through: in a new one (his
    // next login) it goes again from its first, which an addressee who
    // showed them already knows by their relay ids.
    if (head.piecesFor.Get() != dialog) {
      head.pieces = Pieces(dialog, sender, addressee, head.text);
      head.piecesFor = dialog;
      head.answered = 0;
    }
    // Not one letter fits (the addressee's own addresses fill the
    // datagram): it would never be answered, and the ones behind it would
    // wait for it until the dialog ends.
    if (head.pieces.empty()) {
      const int32_t id = head.id;
      it->second.erase(it->second.begin());
      if (it->second.empty()) queues_.erase(it);
      notSentParts_ = {};
      OnMessageNotSent(id, name, kNotSentNoRoom);
      continue;
    }
    const TPeerText text = PeerText(head.pieces[head.answered]);
    const char* from = sender.empty() ? nullptr : sender.c_str();
    const char* to = addressee.empty() ? nullptr : addressee.c_str();
    int serial = 0;
    if (!clientTerminal_) {
      serial = dialog->SendRelayedText(text.body, text.subtype, from,
                                       PieceRelayId(head.relayId, head.answered, head.pieces.size()));
    } else if (text.codePage) {
      serial = dialog->SendTextTo(to, text.body.c_str());
    } else {
      serial = dialog->SendUnicodeText(text.body, from, to);
    }
    if (serial != 0) inFlight_[serial] = {name, head.id};
    return true;
  }
}

void TInterConnection::ForgetQueued() {
  std::lock_guard lock(queueLock_);
  queues_.clear();
  inFlight_.clear();
  givenUp_.clear();
}

void TInterConnection::OnMessageAck(const std::string& name) {
  std::lock_guard lock(queueLock_);
  auto it = queues_.find(name);
  if (it == queues_.end()) return;
  if (!it->second.empty()) {
    TQueuedMessage& head = it->second.front();
    // The next piece goes once this one is answered.
    if (++head.answered < head.pieces.size()) {
      SendNextQueued(name);
      return;
    }
    if (auto given = givenUp_.find(name); given != givenUp_.end() && given->second.id == head.id)
      givenUp_.erase(given);
    OnMessageDelivered(head.id);
    it->second.erase(it->second.begin());
  }
  if (it->second.empty()) {
    queues_.erase(it);
  } else {
    SendNextQueued(name);
  }
}

void TInterConnection::ServerDialogEndedNow(int32_t reason) {
  serverDialogEnded_ = true;
  serverEndReason_ = reason;
  OnServerDialogEnded(reason);
  DropQueued(kNotSentConnectionEnded, kUnansweredConnectionEnded);
}

namespace {

// How far a message got, as NotSentParts says it.
TMessageParts PartsOf(const TQueuedMessage& message) {
  return message.pieces.size() > 1 ? TMessageParts{message.answered, message.pieces.size()} : TMessageParts{};
}

}  // namespace

void TInterConnection::DropQueued(int32_t why, int32_t unanswered) {
  std::lock_guard lock(queueLock_);
  // Taken out first: a window told of one may queue another meanwhile.
  std::map<std::string, std::vector<TQueuedMessage>> dropped;
  dropped.swap(queues_);
  // A message that went may have been taken: only its answer may be lost.
  std::set<int32_t> went;
  for (const auto& [serial, message] : inFlight_) {
    if (serverDialog_ && serverDialog_->RequestWent(serial)) went.insert(message.second);
  }
  inFlight_.clear();
  for (const auto& [name, queue] : dropped) {
    for (const TQueuedMessage& message : queue) {
      notSentParts_ = PartsOf(message);
      OnMessageNotSent(message.id, name, went.count(message.id) != 0 ? unanswered : why);
    }
  }
}

void TInterConnection::OnMessageRefused(const std::string& name, int32_t code) {
  std::lock_guard lock(queueLock_);
  auto it = queues_.find(name);
  if (it == queues_.end()) return;
  if (!it->second.empty()) {
    // The rest of a message whose piece was refused does not go either.
    const TQueuedMessage head = std::move(it->second.front());
    it->second.erase(it->second.begin());
    notSentParts_ = PartsOf(head);
    OnMessageNotSent(head.id, name, code);
  }
  if (it->second.empty()) {
    queues_.erase(it);
  } else {
    SendNextQueued(name);
  }
}

void TInterConnection::RequestGivenUp(int serial, ISIPDialog* dialog) {
  if (!serverTerminal_ || dialog == nullptr) return;
  const std::string name = codePage_.FromPeer(dialog->GetRemoteUser());
  std::lock_guard lock(queueLock_);
  auto flight = inFlight_.find(serial);
  auto queue = queues_.find(name);
  const bool relay = flight != inFlight_.end() && flight->second.first == name && queue != queues_.end() &&
                     !queue->second.empty() && queue->second.front().id == flight->second.second;
  if (flight != inFlight_.end()) inFlight_.erase(flight);
  if (!relay) {
    // Another request ended his dialog: no relay's row of logins goes on.
    givenUp_.erase(name);
    return;
  }
  TGivenUp& given = givenUp_[name];
  const int32_t id = queue->second.front().id;
  given.logins = given.id == id ? given.logins + 1 : 1;
  given.id = id;
  given.dialog = dialog;
  if (given.logins < kGivenUpLoginsSetAside) return;
  // Sent first at his next login it would end that dialog too, and hold
  // the user list and every message behind it for ever.
  givenUp_.erase(name);
  const TQueuedMessage head = std::move(queue->second.front());
  queue->second.erase(queue->second.begin());
  if (queue->second.empty()) queues_.erase(queue);
  notSentParts_ = PartsOf(head);
  OnMessageNotSent(head.id, name, kNotSentSetAside);
}

// ---- file transfers -----------------------------------------------------

GUID TInterConnection::SendFileTo(const std::string& name, const std::string& path, const std::string& comment) {
  fileRefusal_.clear();
  const std::string fileName = FileNameOfPath(path.c_str());
  // A file that is not offered is never sent, now or later: the log says
  // so, with why, and so does FileRefusal to whoever handed it over.
  const auto notSent = [&](const std::string& why) {
    fileRefusal_ = why;
    OnLog(kLogRefusal, "File '" + fileName + "' not sent to " + name + ": " + why);
    return GUID_NULL;
  };
  auto it = users_.find(name);
  if (it == users_.end()) return notSent(name + " is not a user of this job");
  if (!it->second->dialog) return notSent(name + " is not online");
  // The offer names the file in the code page: a name it cannot hold would
  // arrive as another name, so the file is not offered at all.
  if (!codePage_.Holds(fileName))
    return notSent("its name holds characters the code page " + codePage_.Name() + " cannot hold: " +
                   codePage_.Lacking(fileName));
  const std::optional<TFileIdentity> identity = IdentityOfFile(path);
  if (!identity) return notSent(WhyFileNotOffered(path));
  std::string text;
  {
    std::lock_guard lock(transfersLock_);
    text = sentFiles_.GuidToResend(name, path, *identity, [this](const std::string& guid) {
      auto sent = transfers_.find(guid);
      return sent != transfers_.end() && sent->second.transfer->GetRole() == TSIPFileTransfer::kSender &&
             sent->second.transfer->GetOutcome() == TransferOutcome::kFailed;
    });
  }
  GUID id{};
  if (!text.empty()) {
    id = kv::GuidFromText(text).value_or(GUID_NULL);
  } else {
    if (FAILED(CoCreateGuid(&id))) return notSent("no id could be made for its transfer");
    text = kv::GuidToText(id);
  }
  const std::string peerComment = codePage_.ToPeer(comment);
  auto transfer = ComPtr<ISIPFileTransfer>::Adopt(
      it->second->dialog->SendFile(text.c_str(), path.c_str(), peerComment.c_str(), 1));
  if (!transfer) return notSent(WhyFileNotOffered(path));
  if (!codePage_.Holds(comment))
    OnLog(kLogTextCut, "File '" + fileName + "' offered to " + name + ": its description was sent as '" +
                           codePage_.FromPeer(peerComment) + "': the code page " + codePage_.Name() + " cannot hold " +
                           codePage_.Lacking(comment));
  std::lock_guard lock(transfersLock_);
  AddTransferRecord(text, name, std::move(transfer));
  sentFiles_.Remember(text, name, path, *identity);
  return id;
}

// Says a received file arrived once its receiver is done, on the
// receiver's worker: the terminal that started the receiver may be gone
// (a client's transfers go on after a disconnect, and its end event would
// reach nobody). A receiver that found its file whole was said to have
// arrived when the one before it ended.
class TInterConnection::ReceivedFileWatcher final : public IFileTransferWatcher {
 public:
  ReceivedFileWatcher(std::shared_ptr<TransferEnds> ends, std::string sender)
      : ends_(std::move(ends)), sender_(std::move(sender)) {}
  void TransferEnded(ISIPFileTransfer* transfer) override {
    if (transfer->GetOutcome() != TransferOutcome::kDone || transfer->FoundWhole()) return;
    std::lock_guard lock(ends_->mutex);
    if (ends_->owner != nullptr)
      ends_->owner->PostSync(kSyncFileReceived, 0, ends_->owner->ReceivedFileEvent(sender_, transfer));
  }

 private:
  std::shared_ptr<TransferEnds> ends_;
  std::string sender_;
};

void TInterConnection::KeepTransfer(ISIPDialog* dialog, ISIPFileTransfer* transfer) {
  // Keyed by the registry form, whatever letter case the peer wrote.
  const std::optional<GUID> id = kv::GuidFromText(transfer->GetGuid());
  if (!id) return;
  const std::string user = codePage_.FromPeer(dialog->GetRemoteUser());
  {
    std::lock_guard lock(transfersLock_);
    AddTransferRecord(kv::GuidToText(*id), user, ComPtr<ISIPFileTransfer>(transfer));
  }
  transfer->WatchEnd(std::make_shared<ReceivedFileWatcher>(transferEnds_, user));
}

void TInterConnection::AddTransferRecord(const std::string& guid, const std::string& user,
                                         ComPtr<ISIPFileTransfer> transfer) {
  transfers_[guid] = TransferRecord{std::move(transfer), user, ++transferOrder_};
  std::vector<std::pair<uint64_t, std::string>> ended;  // order, guid
  for (const auto& [key, record] : transfers_) {
    if (record.user == user && record.transfer->GetOutcome() != TransferOutcome::kRunning)
      ended.emplace_back(record.order, key);
  }
  if (ended.size() <= kEndedTransfersKept) return;
  std::sort(ended.begin(), ended.end());
  for (size_t i = 0; i + kEndedTransfersKept < ended.size(); ++i) {
    transfers_.erase(ended[i].second);
    sentFiles_.Forget(ended[i].second);
  }
}

int TInterConnection::GetFileTransferState(const GUID& id, std::string* status, int* percent) {
  ComPtr<ISIPFileTransfer> transfer;
  {
    std::lock_guard lock(transfersLock_);
    auto it = transfers_.find(kv::GuidToText(id));
    if (it == transfers_.end()) return -1;
    transfer = it->second.transfer;
  }
  const TransferOutcome outcome = transfer->GetOutcome();
  if (percent) *percent = transfer->GetProgress();
  if (status) {
    *status = outcome == TransferOutcome::kDone     ? kTransferDone
              : outcome == TransferOutcome::kFailed ? kTransferFailed
                                                    : kTransferInProgress;
  }
  return 1;
}

int TInterConnection::CancelFileTransfer(const GUID& id) {
  ComPtr<ISIPFileTransfer> transfer;
  {
    std::lock_guard lock(transfersLock_);
    auto it = transfers_.find(kv::GuidToText(id));
    if (it == transfers_.end()) return 1;
    transfer = std::move(it->second.transfer);
    transfers_.erase(it);
    // The receiver drops its part: a later send starts afresh.
    sentFiles_.Forget(kv::GuidToText(id));
  }
  transfer->Cancel();
  return 0;
}

}  // namespace TSIP
