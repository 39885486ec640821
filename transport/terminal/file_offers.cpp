// File offers and acceptances in a dialog: the dialog starts and keeps the
// transfers of the file data channel, and links them back to itself for
// Cancel and the data-phase event.
#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/text/reader_letters.h"
#include "platform/text/utf8_letters.h"
#include "transport/files/file_channel_seams.h"
#include "transport/files/transfer_guid.h"
#include "transport/message/code_page.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/file_offers.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

// What a transfer holds of its dialog. It keeps the dialog alive while the
// transfer lives; the dialog lets go of its transfers when it ends, so the
// two never keep each other for ever. Its calls from a transfer's worker go
// through the terminal's callout gate.
class TDialogTransferLink final : public IFileTransferDialog {
 public:
  TDialogTransferLink(ISIPDialog* dialog, std::shared_ptr<TCalloutGate> gate, std::string codePage)
      : dialog_(dialog), gate_(std::move(gate)), codePage_(std::move(codePage)) {}
  void SendCancel(const std::string& guid) override { dialog_->SendNotify(CancelBody(guid).c_str()); }
  void DataPhaseStarted(ISIPFileTransfer* transfer) override {
    Tell(kEventTransferStarts, transfer, 0);
  }
  void TransferEnded(ISIPFileTransfer* transfer) override {
    Tell(kEventTransferEnded, transfer, static_cast<int>(transfer->GetOutcome()));
  }
  // The log names what became of a file whose user's logins ended under
  // it. The names came in the peer's code page; the line goes as this
  // machine's text (it names FileTmp).
  void StoppedForItsUser(ISIPFileTransfer* transfer, bool partRemoved, int64_t bytes) override {
    const TCodePage codePage(codePage_.empty() ? kDefaultPeerCodePage : codePage_);
    const bool received = transfer->GetRole() == TSIPFileTransfer::kReceiver;
    std::string line = "File '" + LoggedName(codePage.FromPeer(transfer->GetFileName())) + "' " +
                       transfer->GetGuid() + (received ? " from" : " to") + " user '" +
                       LoggedName(codePage.FromPeer(dialog_->GetRemoteUser())) + "' stopped with the user's dialogs";
    if (partRemoved) line += ": its part (" + std::to_string(bytes) + " bytes received) was removed from FileTmp";
    Tell(kEventLog, line.data(), kLogNote | kLogLocalText);
  }

 private:
  void Tell(int code, void* argument, int extra) {
    gate_->Run([&] {
      if (ISIPTerminalNotify* sink = dialog_->GetEventSink())
        sink->OnTerminalEvent(dialog_.Get(), code, argument, extra);
    });
  }

  ComPtr<ISIPDialog> dialog_;
  std::shared_ptr<TCalloutGate> gate_;
  std::string codePage_;  // the peers' (the terminal's option "CodePage")
};

// Seams of the terminal's options: "FileTimeout" (ms without connection or
// progress before a transfer fails, 30000) and "FileSendRate" (bytes per
// second a sender keeps to; none when unset).
TransferPace PaceOf(TSIPTerminal& terminal) {
  TransferPace pace;
  const std::string timeout = terminal.GetOption("FileTimeout");
  if (!timeout.empty()) pace.idleTimeoutMs = static_cast<int>(std::strtol(timeout.c_str(), nullptr, 10));
  const std::string rate = terminal.GetOption("FileSendRate");
  if (!rate.empty()) pace.sendBytesPerSecond = std::max<int64_t>(0, std::strtoll(rate.c_str(), nullptr, 10));
  return pace;
}

// The longest start of `comment` (in the peer's code page) that takes at
// most `bytes` there, cut between letters as a reader sees them.
std::string CommentStart(const std::string& comment, size_t bytes, const TCodePage& codePage) {
  const std::string utf8 = codePage.FromPeer(comment);
  const std::vector<size_t> ends = kv::text::ReaderLetterEnds(utf8);
  size_t fit = 0;
  size_t beyond = ends.size() + 1;  // letters: the first `fit` fit, `beyond` do not
  while (beyond - fit > 1) {
    const size_t tried = fit + (beyond - fit) / 2;
    (codePage.ToPeer(utf8.substr(0, ends[tried - 1])).size() <= bytes ? fit : beyond) = tried;
  }
  return fit == 0 ? std::string() : codePage.ToPeer(utf8.substr(0, ends[fit - 1]));
}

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
  const ComPtr<TSIPTerminal> t = HoldTerminal();
  if (!t || guid == nullptr || path == nullptr) return nullptr;
  TSIPFileTransfer::SendRequest request;
  request.path = path;
  request.guid = guid;
  request.comment = comment ? comment : "";
  request.codePage = t->GetOption("CodePage");
  request.localUser = GetLocalUser();
  request.password = password;
  request.remoteUser = GetRemoteUser();
  request.remoteAddress = ntohl(peer.sin_addr.s_addr);
  request.dialog = std::make_shared<TDialogTransferLink>(this, t->Callouts(), request.codePage);
  request.pace = PaceOf(*t);
  // A server's sender waits at its file port, which the offer names, for
  // the addressee to connect and log in.
  const uint16_t filePort = t->IsServer() ? t->FilePort() : 0;
  if (t->IsServer()) request.waitAtFilePort = t->FilePortKey();
  auto transfer = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::StartSending(request));
  if (!transfer) return nullptr;
  {
    std::lock_guard lock(transfersMutex_);
    transfers_.push_back(transfer);
  }
  const std::string port = filePort != 0 ? std::to_string(filePort) : std::string();
  std::string description = request.comment;
  std::lock_guard lock(t->Lock());
  // The offer is one datagram of ours: a description too long for it goes
  // cut, and the log says what went.
  if (const size_t bytes = NotifyBytes(SendFileBody(request.guid, transfer->OfferFileName(), transfer->GetSize(),
                                                     description, port));
      bytes > kMaxSentDatagram && !description.empty()) {
    const TCodePage codePage(request.codePage.empty() ? kDefaultPeerCodePage : request.codePage);
    const size_t excess = bytes - kMaxSentDatagram;
    description =
        CommentStart(description, description.size() > excess ? description.size() - excess : 0, codePage);
    std::string line = "File '" + LoggedName(transfer->OfferFileName()) + "' offered to user '" +
                       LoggedName(GetRemoteUser()) + "': its description went cut to " +
                       GroupedCount(kv::text::CountLetters(codePage.FromPeer(description))) + " of its " +
                       GroupedCount(kv::text::CountLetters(codePage.FromPeer(request.comment))) +
                       " characters, so that the offer fits one datagram (" + GroupedCount(kMaxSentDatagram) +
                       " bytes)";
    t->Deliver(nullptr, kEventLog, line.data(), kLogTextCut);
  }
  SendNotify(SendFileBody(request.guid, transfer->OfferFileName(), transfer->GetSize(), description, port).c_str());
  return transfer.Detach();
}

void TSIPDialog::AcceptOffer(const TSIPFileOffer& offer) {
  TSIPTerminal* t = Terminal();  // in the pass that heard the offer
  if (t == nullptr) return;
  // An offer repeated under the same guid (the sender tries again after a
  // broken connection) replaces the receiver still waiting for it: two
  // receivers never append to one file.
  std::vector<ComPtr<TSIPFileTransfer>> superseded;
  {
    std::lock_guard lock(transfersMutex_);
    for (auto& transfer : transfers_) {
      if (transfer->GetRole() == TSIPFileTransfer::kReceiver && SameTransferGuid(transfer->GetGuid(), offer.guid) &&
          transfer->GetOutcome() == TransferOutcome::kRunning)
        superseded.push_back(transfer);
    }
  }
  for (auto& transfer : superseded) {
    transfer->Stop();
    transfer->WaitUntilEnded(5000);
  }
  TSIPFileTransfer::Offer wanted;
  wanted.guid = offer.guid;
  wanted.fileName = offer.fileName;
  wanted.comment = offer.comments;
  wanted.size = offer.size;
  wanted.remoteUser = GetRemoteUser();
  wanted.remoteAddress = ntohl(peer.sin_addr.s_addr);
  wanted.dialog = std::make_shared<TDialogTransferLink>(this, t->Callouts(), t->GetOption("CodePage"));
  wanted.pace = PaceOf(*t);
  if (t->IsServer()) {
    wanted.route.filePort = t->FilePortKey();  // the client's sender connects to our file port
  } else {
    // A client connects to the server's file port, named in the offer by
    // servers that send files; without it, the port of its own option.
    wanted.route.connectHost = PeerHost(peer);
    wanted.route.connectPort = offer.port > 0 ? static_cast<uint16_t>(offer.port)
                                              : FilePortOfOption(t->GetOption("FilePort")).value_or(kDefaultFilePort);
    wanted.route.localUser = GetLocalUser();
    wanted.route.password = password;
  }
  auto transfer = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::StartReceiving(wanted));
  if (!transfer) {
    // Beyond what one user may have on its way to this server: the sender
    // is told, so that it does not wait for an acceptance.
    SendNotify(CancelBody(offer.guid).c_str());
  } else if (transfer->GetState() == TSIPFileTransfer::kReceiveFailed) {
    // Refused as it stands (another user's guid, a FileTmp that is not
    // ours, ...): the sender is told at once, and learns nothing else. A
    // user offers as often as he likes: logged within the refusal log's
    // bound, without the dialog's URI, which is as long as its From.
    SendNotify(CancelBody(offer.guid).c_str());
    const std::string guid = IsTransferGuid(offer.guid) ? offer.guid + " " : std::string();
    // The refusal may name FileTmp as this machine writes its paths
    // (UTF-8), the user's name came in the peer's code page: the line goes
    // as this machine's text, the name made so first.
    const std::string codePage = t->GetOption("CodePage");
    const std::string user = TCodePage(codePage.empty() ? kDefaultPeerCodePage : codePage).FromPeer(GetRemoteUser());
    t->OfferRefused(peer.sin_addr.s_addr,
                    "File offer " + guid + "of user '" + LoggedName(user) + "' refused: " + transfer->Refusal());
  } else {
    {
      std::lock_guard lock(transfersMutex_);
      transfers_.push_back(transfer);
    }
    const uint16_t filePort = t->FilePort();
    const std::string port = t->IsServer() && filePort != 0 ? std::to_string(filePort) : std::string();
    SendNotify(AcceptFileBody(transfer->AcceptPosition(), offer.guid, port).c_str());
    TraceAcceptance(true, offer.guid, transfer->AcceptPosition());
    t->Deliver(this, kEventTransferReceiving, transfer.Get(), 0);
  }
  t->Deliver(this, kEventFileBody, const_cast<TSIPFileOffer*>(&offer), 0);
}

void TSIPDialog::OnAcceptance(const TSIPFileAccept& acceptance) {
  TSIPTerminal* t = Terminal();  // in the pass that heard the acceptance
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
  TraceAcceptance(false, acceptance.guid, acceptance.position);
  // A server's sender already waits for the addressee's connection; a
  // client's connects to the port the server's acceptance names.
  if (t->IsServer()) return sender->OnAcceptance(PeerHost(peer), 0, false, acceptance.position);
  // A receiver that holds the whole file needs no connection, whatever
  // port it names.
  if (acceptance.position == sender->GetSize()) return sender->OnAcceptance(PeerHost(peer), 0, true, acceptance.position);
  if (acceptance.port <= 0 || acceptance.port > 65535) return;
  sender->OnAcceptance(PeerHost(peer), static_cast<uint16_t>(acceptance.port), true, acceptance.position);
}

void TSIPDialog::OnCancel(const std::string& guid) {
  std::vector<ComPtr<TSIPFileTransfer>> cancelled;
  {
    std::lock_guard lock(transfersMutex_);
    for (auto& transfer : transfers_) {
      if (SameTransferGuid(transfer->GetGuid(), guid)) cancelled.push_back(transfer);
    }
  }
  for (auto& transfer : cancelled) transfer->Abort();
}

void TSIPDialog::DropTransfers() {
  std::vector<ComPtr<TSIPFileTransfer>> dropped;
  {
    std::lock_guard lock(transfersMutex_);
    dropped.swap(transfers_);
  }
  for (auto& transfer : dropped) transfer->PeerDialogEnded();
}

}  // namespace TSIP
