// The ACK that completes a login, on a link that loses datagrams. A client
// that got its 200 never sends its INVITE again, so a server that resent
// its 200 only to a resent INVITE would wait for a lost ACK for ever while
// the client thinks itself connected. The server resends the 200 to a
// credentialed INVITE on the retransmission clock until the ACK comes,
// and gives up with a BYE, saying so, after its last resend went
// unanswered; it takes the dialog's ACK whatever its CSeq meanwhile (a
// PING or a chat of the client's may have come first). The client answers
// every 2xx to its INVITE with its ACK for as long as the dialog lives,
// and says so when a dialog the server never took ends.
#include <arpa/inet.h>
#include <strings.h>

#include <string>

#include "platform/ui/clock.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {

bool TSIPTransaction::AwaitsAck() const {
  return kind == 1 && state == 7 && response && response->statusCode >= 200 && response->statusCode <= 299 &&
         dialog->role == kRoleInvited && dialog->state == 2;
}

void TSIPTransaction::AwaitAck(uint64_t now) {
  if (now <= lastSend + kResendMs) return;
  if (okResends < kAckResends) {
    ++okResends;
    Send(response.Get(), true);
    return;
  }
  Terminate();
  const std::string text = "Login of user '" + LoggedName(dialog->GetRemoteUser()) +
                           "' did not complete: no ACK came for its 200, sent " + std::to_string(okResends + 1) +
                           " times in " + std::to_string((now - start) / 1000) + " s; the dialog ends (from " +
                           AddressText(dialog->peer.sin_addr.s_addr) + ")";
  terminal->Deliver(nullptr, kEventLog, const_cast<char*>(text.c_str()), kLogRefusal);
  dialog->Bye();
}

void TSIPTerminal::InviteAnswered(TSIPDialog* dialog, const TSIPMessage& response) {
  if (dialog->role != kRoleInviter || response.statusCode < 200 || response.statusCode > 299 ||
      strcasecmp(response.cseq.method.c_str(), "INVITE") != 0)
    return;
  const uint64_t now = kvui::ClockNowMs();
  if (dialog->invite2xx++ == 0) dialog->firstInvite2xx = now;
  dialog->lastInvite2xx = now;
}

void TSIPTerminal::AckAgain(TSIPDialog* dialog) {
  if (dialog->role == kRoleInviter && dialog->Confirmed() && dialog->ack) Send(dialog, dialog->ack.Get(), true);
}

void TSIPTerminal::SayLoginNotTaken(TSIPDialog* dialog, int reason) {
  // Its 200 came more than once (the server had not had an ACK) and the
  // server never asked anything of it. The server sends its 200 again
  // every 1.5 s until it takes the ACK, and gives up with a BYE 1.5 s after
  // its tenth resend: a dialog that ends while the 200s still come, late
  // enough for that BYE, ends a login the server never took. Once they
  // stopped coming the server took the ACK as far as this side can tell,
  // and a dialog that ends later (an outage, the server's BYE for another
  // reason, its user list or chat lost on the way) ended a login that
  // completed: the client says that the connection ended, and why.
  if (dialog->role != kRoleInviter || dialog->invite2xx < 2 || dialog->peerRequested || dialog->saidBye) return;
  const uint64_t now = kvui::ClockNowMs();
  const uint64_t resend = TSIPTransaction::kResendMs;
  // One of the last 200s may have been lost, or come late.
  const bool stillComing = now - dialog->lastInvite2xx <= 2 * resend + resend / 2;
  const bool lateEnough = now - dialog->firstInvite2xx >= TSIPTransaction::kAckResends * resend;
  if (!stillComing || !lateEnough) return;
  std::string text = "The login did not complete: the server ";
  text += reason == kEndBye ? "ended the dialog" : "stopped answering";
  text += " before it took our ACK (its 200 came " + std::to_string(dialog->invite2xx) + " times)";
  Deliver(dialog, kEventLog, text.data(), kLogRefusal);
}

}  // namespace TSIP
