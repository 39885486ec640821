#include <strings.h>

#include <algorithm>
#include <limits>

#include "platform/ui/clock.h"
#include "transport/message/random_tokens.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {

TSIPDialog::TSIPDialog(TSIPTerminal* owner, int dialogRole) : role(dialogRole), link_(owner->Link()) {
  localTag = NewLocalTag().str();
  local = owner->LocalParty();
  local.tag = tsip_string(localTag);
  created = keepAlive = lastTraffic = kvui::ClockNowMs();
}

ULONG TSIPDialog::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

ISIPTerminal* TSIPDialog::GetTerminal() { return Terminal(); }

ComPtr<TSIPTerminal> TSIPDialog::HoldTerminal() {
  std::lock_guard lock(link_->mutex);
  TSIPTerminal* t = link_->terminal.load();
  return t != nullptr && t->TryAddRef() ? ComPtr<TSIPTerminal>::Adopt(t) : ComPtr<TSIPTerminal>();
}

ISIPTerminalNotify* TSIPDialog::GetEventSink() {
  if (ISIPTerminalNotify* sink = eventSink) return sink;
  TSIPTerminal* t = Terminal();
  return t ? t->GetNotify() : nullptr;
}

void TSIPDialog::SetRemoteTag(const std::string& tag) {
  const std::string before = remoteTag;
  remoteTag = tag;
  if (TSIPTerminal* t = Terminal()) t->RemoteTagChanged(this, before);
  remote.tag = tsip_string(tag);
  TSIPParamList kept;
  for (size_t i = 0; i < remote.parameters.Count(); ++i) {
    if (strcasecmp(remote.parameters[i].name.c_str(), "tag") != 0) kept.Append(remote.parameters[i]);
  }
  remote.parameters = kept;
}

ComPtr<TSIPMessage> TSIPDialog::NewRequest(const char* method) { return BuildRequest(method, ++localCSeq); }

ComPtr<TSIPMessage> TSIPDialog::BuildRequest(const char* method, int cseq) {
  auto request = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  request->method = tsip_string(method);
  request->cseq.number = tsip_string(std::to_string(cseq));
  request->cseq.method = tsip_string(method);
  request->requestUri = remote.address;
  request->to = remote;
  request->from = local;
  request->callId = callId;
  TSIPVia via;
  via.version = tsip_string("2.0");
  via.transport = tsip_string("UDP");
  if (TSIPTerminal* t = Terminal()) {
    via.host = t->LocalParty().address.host;
    via.port = t->LocalParty().address.port;
  }
  via.parameters.Append(TSIPParam("branch", NewBranch()));
  request->via.Append(std::move(via));
  return request;
}

int TSIPDialog::StartRequest(TSIPMessage* request, int kind) {
  TSIPTerminal* t = Terminal();
  return t ? t->StartDialogRequest(this, request, kind) : 0;
}

void TSIPDialog::SendMessage(TSIPMessage* message) {
  if (TSIPTerminal* t = Terminal()) t->Send(this, message, false);
}

void TSIPDialog::End(int reason) {
  if (Ended()) return;
  state = role == kRoleInviter ? 9 : 4;
  if (TSIPTerminal* t = Terminal()) {
    t->DropHeldRequests(this);
    t->SayLoginNotTaken(this, reason);
    t->Deliver(this, kEventEnded, nullptr, reason);
  }
  DropTransfers();
}

bool IsRelayId(const std::string& id) {
  if (id.empty() || id.size() > kRelayIdMaxBytes) return false;
  for (const char c : id) {
    const bool letter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '.' && c != '-') return false;
  }
  return true;
}

ComPtr<TSIPMessage> TSIPDialog::ChatRequest(int cseq, const char* subtype, const char* sender, const char* recipient,
                                            const std::string& relayId) {
  ComPtr<TSIPMessage> message = BuildRequest("MESSAGE", cseq);
  if (sender != nullptr && *sender != 0) message->from.address.user = tsip_string(sender);
  if (recipient != nullptr && *recipient != 0) message->to.address.user = tsip_string(recipient);
  message->contentType.type = tsip_string("text");
  message->contentType.subtype = tsip_string(subtype);
  if (IsRelayId(relayId)) message->extensionHeaders.Append(TSIPParam(tsip_string(kRelayIdHeader), tsip_string(relayId)));
  return message;
}

int TSIPDialog::SendMessageRequest(const std::string& body, const char* subtype, const char* sender,
                                   const char* recipient, const std::string& relayId) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::lock_guard lock(t->Lock());
  ComPtr<TSIPMessage> message = ChatRequest(++localCSeq, subtype, sender, recipient, relayId);
  message->bodies.Append(std::make_unique<TSIPSimpleBody>(body.data(), body.size()));
  return StartRequest(message.Get(), 2);
}

int TSIPDialog::MessageRoom(const char* senderUser, const char* recipientUser, const char* subtype) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::string empty;
  {
    std::lock_guard lock(t->Lock());
    // Every other header keeps its length for the dialog's life (tags,
    // branches and Call-IDs are drawn at a fixed length); the sequence
    // number grows, so it is measured at its widest.
    // A server's relay names its message (SendRelayedText); a client's
    // message goes on to its addressee in such a relay, so a client counts
    // the name's room too: what fits its own datagram fits the relay's.
    const std::string relayId(kRelayIdMaxBytes, '0');
    ComPtr<TSIPMessage> message =
        ChatRequest(std::numeric_limits<int>::max(), subtype, senderUser, recipientUser, relayId);
    message->bodies.Append(std::make_unique<TSIPSimpleBody>("", 0));
    const char* printed = nullptr;
    const size_t length = message->Print(&printed);
    if (printed == nullptr) return 0;
    empty.assign(printed, length);
  }
  // The empty body's length is written "0"; a body's own takes its digits.
  const auto fixed = static_cast<long long>(empty.size()) - 1;
  const auto most = static_cast<long long>(kMaxSentDatagram);
  long long room = most - fixed;
  while (room > 0 && fixed + static_cast<long long>(std::to_string(room).size()) + room > most) --room;
  return static_cast<int>(room);
}

size_t TSIPDialog::NotifyBytes(const std::string& body) {
  ComPtr<TSIPMessage> message = BuildRequest("NOTIFY", std::numeric_limits<int>::max());
  message->contentType.type = tsip_string("text");
  message->contentType.subtype = tsip_string("xml");
  message->bodies.Append(std::make_unique<TSIPSimpleBody>(body.data(), body.size()));
  const char* printed = nullptr;
  const size_t length = message->Print(&printed);
  message->ForgetPrinted();
  return length;
}

int TSIPDialog::SendText(const char* text, const char* senderUser) {
  return SendMessageRequest(text ? text : "", "ascii", senderUser, nullptr);
}

int TSIPDialog::SendTextTo(const char* recipientUser, const char* text) {
  return SendMessageRequest(text ? text : "", "ascii", nullptr, recipientUser);
}

// Subtype "unicode" is what receivers read as UTF-16 (zero bytes and all:
// the body is printed by its length).
int TSIPDialog::SendUnicodeText(const std::string& utf16, const char* senderUser, const char* recipientUser) {
  return SendMessageRequest(utf16, "unicode", senderUser, recipientUser);
}

int TSIPDialog::SendRelayedText(const std::string& body, const char* subtype, const char* senderUser,
                                const std::string& relayId) {
  return SendMessageRequest(body, subtype != nullptr ? subtype : "ascii", senderUser, nullptr, relayId);
}

bool TSIPDialog::RequestWent(int serial) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return serial != 0 && serial <= lastWent;
  std::lock_guard lock(t->Lock());
  return serial != 0 && serial <= lastWent;
}

void TSIPDialog::Bye() {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return;
  std::lock_guard lock(t->Lock());
  if (Ended()) return;
  saidBye = true;
  StartRequest(NewRequest("BYE"), role == kRoleInviter ? 2 : 3);
  End(kEndBye);
}

int TSIPDialog::SendNotify(const char* xmlText) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::lock_guard lock(t->Lock());
  ComPtr<TSIPMessage> message = NewRequest("NOTIFY");
  message->contentType.type = tsip_string("text");
  message->contentType.subtype = tsip_string("xml");
  const std::string body = xmlText ? xmlText : "";
  message->bodies.Append(std::make_unique<TSIPSimpleBody>(body.data(), body.size()));
  return StartRequest(message.Get(), 2);
}

int TSIPDialog::SendUserList(const TSIPUserEntry* entries, int count) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::lock_guard lock(t->Lock());
  // The headers' share of a NOTIFY, measured once with no entry: a body's
  // length is written in its own digits.
  const std::string none = UserListBody(nullptr, 0);
  const size_t fixed = NotifyBytes(none) - none.size() - std::to_string(none.size()).size();
  const auto fits = [&](size_t body) { return fixed + body + std::to_string(body).size() <= kMaxSentDatagram; };
  // As many whole entries to a NOTIFY as fit: a receiver takes each list as
  // news of the users it names. One that does not fit alone goes alone (and
  // is refused as too long, in words).
  int serial = 0;
  int first = 0;
  do {
    size_t body = none.size() + (first < count ? UserListEntry(entries[first]).size() : 0);
    int last = std::min(first + 1, count);
    while (last < count && fits(body + UserListEntry(entries[last]).size()))
      body += UserListEntry(entries[last++]).size();
    if (const int sent = SendNotify(UserListBody(entries + first, last - first).c_str()); sent != 0) serial = sent;
    first = last;
  } while (first < count);
  return serial;
}

int TSIPDialog::SendFileList(const TSIPFileListInfo& info) {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::lock_guard lock(t->Lock());
  fileList = info;
  fileNonce = (t->Mode() & kModeClient) ? std::string() : NewNonce().str();
  return SendNotify(FileListBody(info, fileNonce).c_str());
}

int TSIPDialog::SendReadyToReceive() {
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t) return 0;
  std::lock_guard lock(t->Lock());
  fileNonce = (t->Mode() & kModeClient) ? std::string() : NewNonce().str();
  return SendNotify(ReadyToReceiveBody(fileNonce).c_str());
}

const char* TSIPDialog::GetRemoteAddress() {
  printed_ = remote.ToString().str();
  return printed_.c_str();
}

const char* TSIPDialog::GetLocalAddress() {
  printed_ = local.ToString().str();
  return printed_.c_str();
}

void TSIPDialog::SetSignal() {
  std::lock_guard lock(signalMutex_);
  signalled_ = true;
  signalCv_.notify_one();
}

void TSIPDialog::ResetSignal() {
  std::lock_guard lock(signalMutex_);
  signalled_ = false;
}

uint32_t TSIPDialog::WaitSignal(uint32_t milliseconds) {
  std::unique_lock lock(signalMutex_);
  if (!signalCv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled_; })) return 258;
  signalled_ = false;
  return 0;
}

}  // namespace TSIP
