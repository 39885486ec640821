#include <strings.h>

#include "platform/ui/clock.h"
#include "transport/message/random_tokens.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {

TSIPDialog::TSIPDialog(TSIPTerminal* owner, int dialogRole) : role(dialogRole), terminal(owner) {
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

ISIPTerminal* TSIPDialog::GetTerminal() { return terminal.load(); }

ISIPTerminalNotify* TSIPDialog::GetEventSink() {
  if (ISIPTerminalNotify* sink = eventSink) return sink;
  TSIPTerminal* t = terminal;
  return t ? t->GetNotify() : nullptr;
}

void TSIPDialog::SetRemoteTag(const std::string& tag) {
  const std::string before = remoteTag;
  remoteTag = tag;
  if (TSIPTerminal* t = terminal) t->RemoteTagChanged(this, before);
  remote.tag = tsip_string(tag);
  TSIPParamList kept;
  for (size_t i = 0; i < remote.parameters.Count(); ++i) {
    if (strcasecmp(remote.parameters[i].name.c_str(), "tag") != 0) kept.Append(remote.parameters[i]);
  }
  remote.parameters = kept;
}

ComPtr<TSIPMessage> TSIPDialog::NewRequest(const char* method) {
  auto request = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  ++localCSeq;
  request->method = tsip_string(method);
  request->cseq.number = tsip_string(std::to_string(localCSeq));
  request->cseq.method = tsip_string(method);
  request->requestUri = remote.address;
  request->to = remote;
  request->from = local;
  request->callId = callId;
  TSIPVia via;
  via.version = tsip_string("2.0");
  via.transport = tsip_string("UDP");
  if (TSIPTerminal* t = terminal) {
    via.host = t->LocalParty().address.host;
    via.port = t->LocalParty().address.port;
  }
  via.parameters.Append(TSIPParam("branch", NewBranch()));
  request->via.Append(std::move(via));
  return request;
}

int TSIPDialog::StartRequest(TSIPMessage* request, int kind) {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return 0;
  const int event = kind == 0 ? kTxSendInvite : kTxSendRequest;
  TSIPTransaction* tx = t->StartTransaction(kind, request, event, this);
  return tx ? tx->serial : 0;
}

void TSIPDialog::SendMessage(TSIPMessage* message) {
  if (TSIPTerminal* t = terminal) t->Send(this, message, false);
}

void TSIPDialog::End(int reason) {
  if (Ended()) return;
  state = role == kRoleInviter ? 9 : 4;
  if (TSIPTerminal* t = terminal) t->Deliver(this, kEventEnded, nullptr, reason);
  DropTransfers();
}

int TSIPDialog::SendMessageRequest(const std::string& body, const char* subtype, const char* sender,
                                   const char* recipient) {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return 0;
  std::lock_guard lock(t->Lock());
  ComPtr<TSIPMessage> message = NewRequest("MESSAGE");
  if (sender != nullptr && *sender != 0) message->from.address.user = tsip_string(sender);
  if (recipient != nullptr && *recipient != 0) message->to.address.user = tsip_string(recipient);
  message->contentType.type = tsip_string("text");
  message->contentType.subtype = tsip_string(subtype);
  message->bodies.Append(std::make_unique<TSIPSimpleBody>(body.data(), body.size()));
  return StartRequest(message.Get(), 2);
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

void TSIPDialog::Bye() {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return;
  std::lock_guard lock(t->Lock());
  if (Ended()) return;
  StartRequest(NewRequest("BYE"), role == kRoleInviter ? 2 : 3);
  End(kEndBye);
}

int TSIPDialog::SendNotify(const char* xmlText) {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return 0;
  std::lock_guard lock(t->Lock());
  ComPtr<TSIPMessage> message = NewRequest("NOTIFY");
  message->contentType.type = tsip_string("text");
  message->contentType.subtype = tsip_string("xml");
  const std::string body = xmlText ? xmlText : "";
  message->bodies.Append(std::make_unique<TSIPSimpleBody>(body.data(), body.size()));
  return StartRequest(message.Get(), 2);
}

int TSIPDialog::SendUserList(const TSIPUserEntry* entries, int count) {
  return SendNotify(UserListBody(entries, count).c_str());
}

int TSIPDialog::SendFileList(const TSIPFileListInfo& info) {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return 0;
  std::lock_guard lock(t->Lock());
  fileList = info;
  fileNonce = (t->Mode() & kModeClient) ? std::string() : NewNonce().str();
  return SendNotify(FileListBody(info, fileNonce).c_str());
}

int TSIPDialog::SendReadyToReceive() {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return 0;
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
