// One request of ours in flight per dialog. A peer refuses a request whose
// CSeq is below the last one it took (500; an older one dropped it): had a
// request gone while an earlier one was lost, every resend of the earlier
// one would be refused. So a request waits,
// made and numbered (its serial handed to the caller), until the one
// before it was answered or ran out of resends; a BYE never waits. The
// keep-alive PING does not go while a request is in flight or waiting.
#include <strings.h>

#include <string>

#include "platform/ui/clock.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {

int TSIPTerminal::StartDialogRequest(TSIPDialog* dialog, TSIPMessage* request, int kind) {
  const bool bye = strcasecmp(request->method.c_str(), "BYE") == 0;
  // A request longer than a datagram of ours may be would never pass a path
  // that carries no more, and would hold the dialog until it gave up: it
  // does not go (its writers cut what they write to fit; only addresses as
  // long as a peer likes to make them leave no room).
  const char* printed = nullptr;
  const size_t bytes = request->Print(&printed);
  request->ForgetPrinted();
  if (bytes > kMaxSentDatagram) {
    if (!dialog->oversizeSaid) {
      dialog->oversizeSaid = true;
      std::string line = "A " + request->method.str() + " of " + GroupedCount(bytes) + " bytes to " +
                         (dialog->role == kRoleInvited ? "user '" + LoggedName(dialog->GetRemoteUser()) + "'"
                                                       : std::string("the server")) +
                         " was not sent: no datagram this side writes is longer than " +
                         GroupedCount(kMaxSentDatagram) + " bytes (said once for the dialog)";
      Deliver(nullptr, kEventLog, line.data(), kLogRefusal);
    }
    return 0;
  }
  if (kind == 0 || bye) {
    TSIPTransaction* t = StartTransaction(kind, request, kind == 0 ? kTxSendInvite : kTxSendRequest, dialog);
    return t ? t->serial : 0;
  }
  if (!dialog->Busy()) {
    TSIPTransaction* t = StartTransaction(kind, request, kTxSendRequest, dialog);
    if (t == nullptr) return 0;
    dialog->lastWent = t->serial;
    if (!t->Completed() && !t->Terminated()) dialog->inFlight = t->serial;
    return t->serial;
  }
  if (request->via.Empty() || request->callId.identifier.empty()) return 0;
  if (dialog->heldBytes + bytes > kHeldBytesPerDialog) {
    if (!dialog->heldFullSaid) {
      dialog->heldFullSaid = true;
      std::string line = "Requests to " +
                         (dialog->role == kRoleInvited ? "user '" + LoggedName(dialog->GetRemoteUser()) + "'"
                                                       : std::string("the server")) +
                         " are not sent while " + std::to_string(kHeldBytesPerDialog / 1024) +
                         " KB of them wait for the answers of its side";
      LogRefusal(dialog->peer.sin_addr.s_addr, line, {}, "", kvui::ClockNowMs(), TRefusalLog::kChecked);
    }
    return 0;
  }
  TSIPTransaction* t = transactions_.Add(std::make_unique<TSIPTransaction>(this, dialog, kind, request));
  dialog->held.emplace_back(t->serial, bytes);
  dialog->heldBytes += bytes;
  Reschedule(t, kvui::ClockNowMs());
  return t->serial;
}

void TSIPTerminal::RequestDone(TSIPTransaction* done) {
  TSIPDialog* dialog = done->dialog.Get();
  if (dialog->inFlight != done->serial) return;
  dialog->inFlight = 0;
  const uint64_t now = kvui::ClockNowMs();
  while (!dialog->held.empty() && !dialog->Ended()) {
    TSIPTransaction* next = transactions_.Find(dialog->held.front().first);
    dialog->heldBytes -= dialog->held.front().second;
    dialog->held.pop_front();
    if (dialog->held.empty()) dialog->heldFullSaid = false;
    if (next == nullptr) continue;
    next->start = now;  // its answer is timed from when it went
    dialog->inFlight = next->serial;
    dialog->lastWent = next->serial;
    next->Feed(kTxSendRequest, next->request.Get());
    Reschedule(next, now);
    return;
  }
}

void TSIPTerminal::DropHeldRequests(TSIPDialog* dialog) {
  const uint64_t now = kvui::ClockNowMs();
  for (const auto& [serial, bytes] : dialog->held) {
    if (TSIPTransaction* t = transactions_.Find(serial)) {
      t->Terminate();
      Reschedule(t, now);
    }
  }
  dialog->held.clear();
  dialog->heldBytes = 0;
}

}  // namespace TSIP
