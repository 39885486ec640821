// File offers and acceptances in a dialog: the dialog starts and keeps the
// transfers of the file data channel, and links them back to itself for
// Cancel and the data-phase event.
#include <arpa/inet.h>
#include <strings.h>

#include "transport/files/transfer_guid.h"
#include "transport/terminal/file_offers.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

// What a transfer holds of its dialog. It keeps the dialog alive while the
// transfer lives; the dialog lets go of its transfers when it ends, so the
// two never keep each other for ever.
class TDialogTransferLink final : public IFileTransferDialog {
 public:
  explicit TDialogTransferLink(ISIPDialog* dialog) : dialog_(dialog) {}
  void SendCancel(const std::string& guid) override { dialog_->SendNotify(CancelBody(guid).c_str()); }
  void DataPhaseStarted(ISIPFileTransfer* transfer) override {
    if (ISIPTerminalNotify* sink = dialog_->GetEventSink())
      sink->OnTerminalEvent(dialog_.Get(), kEventTransferStarts, transfer, 0);
  }

 private:
  ComPtr<ISIPDialog> dialog_;
};

std::string PeerHost(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

ULONG TSendFileMethod::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

int TSendFileMethod::Execute(ISIPDialog* dialog, TSIPMethodBody* body) {
  if (dialog == nullptr || body == nullptr || body->Find("protocol") == nullptr) return 0;
  if (strcasecmp(body->method.c_str(), "SendFile") == 0) {
    TSIPFileOffer offer;
    offer.Read(*body);
    if (offer.valid) static_cast<TSIPDialog*>(dialog)->AcceptOffer(offer);
  }
  return 1;
}

ISIPFileTransfer* TSIPDialog::SendFile(const char* guid, const char* path, const char* comment, int) {
  TSIPTerminal* t = terminal;
  if (t == nullptr || guid == nullptr || path == nullptr) return nullptr;
  TSIPFileTransfer::SendRequest request;
  request.path = path;
  request.guid = guid;
  request.comment = comment ? comment : "";
  request.localUser = GetLocalUser();
  request.password = password;
  request.dialog = std::make_shared<TDialogTransferLink>(this);
  auto transfer = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::StartSending(request));
  if (!transfer) return nullptr;
  {
    std::lock_guard lock(transfersMutex_);
    transfers_.push_back(transfer);
  }
  SendNotify(SendFileBody(request.guid, transfer->OfferFileName(), transfer->GetSize(), request.comment).c_str());
  return transfer.Detach();
}

void TSIPDialog::AcceptOffer(const TSIPFileOffer& offer) {
  TSIPTerminal* t = terminal;
  if (t == nullptr) return;
  TSIPFileTransfer::Offer wanted;
  wanted.guid = offer.guid;
  wanted.fileName = offer.fileName;
  wanted.comment = offer.comments;
  wanted.size = offer.size;
  wanted.remoteUser = GetRemoteUser();
  wanted.dialog = std::make_shared<TDialogTransferLink>(this);
  auto transfer = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::StartReceiving(wanted));
  if (transfer->GetState() == TSIPFileTransfer::kAcceptanceSent) {
    {
      std::lock_guard lock(transfersMutex_);
      transfers_.push_back(transfer);
    }
    const uint16_t filePort = t->FilePort();
    const std::string port = t->IsServer() && filePort != 0 ? std::to_string(filePort) : std::string();
    SendNotify(AcceptFileBody(transfer->AcceptPosition(), offer.guid, port).c_str());
  }
  t->Deliver(this, kEventFileBody, const_cast<TSIPFileOffer*>(&offer), 0);
}

void TSIPDialog::OnAcceptance(const TSIPFileAccept& acceptance) {
  TSIPTerminal* t = terminal;
  if (t == nullptr || !acceptance.valid) return;
  ComPtr<TSIPFileTransfer> sender;
  {
    std::lock_guard lock(transfersMutex_);
    for (auto& transfer : transfers_) {
      if (transfer->GetRole() == TSIPFileTransfer::kSender && SameTransferGuid(transfer->GetGuid(), acceptance.guid))
        sender = transfer;
    }
  }
  if (!sender) return;
  // A server's sender waits for a connection that no receiver opens (the
  // client's acceptance names no port): only a client connects.
  if (t->IsServer()) return sender->OnAcceptance(PeerHost(peer), 0, false);
  if (acceptance.port <= 0 || acceptance.port > 65535) return;
  sender->OnAcceptance(PeerHost(peer), static_cast<uint16_t>(acceptance.port), true);
}

void TSIPDialog::DropTransfers() {
  std::vector<ComPtr<TSIPFileTransfer>> dropped;
  {
    std::lock_guard lock(transfersMutex_);
    dropped.swap(transfers_);
  }
}

}  // namespace TSIP
