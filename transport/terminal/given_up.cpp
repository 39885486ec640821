// A request of ours that never got an answer. Its dialog ends after the
// last resend (a peer that answers nothing is gone), and whatever the cause
// (the peer gone, a path that drops datagrams of its length, a peer that
// cannot take it) the log says which request it was, how long and how often
// it went: a crew whose dialog ends again and again learns why. The layer
// above hears which request it was: a server that relayed a message sends
// it first again at the addressee's next login, and sets aside one that
// ended her dialogs at two logins in a row.
#include <string>

#include "transport/message/text_functions.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

// What the request was, as a reader names it.
std::string RequestWords(const std::string& method) {
  if (method == "MESSAGE") return "message";
  if (method == "NOTIFY") return "notification";
  if (method == "PING") return "keep-alive PING";
  return method;
}

}  // namespace

void TSIPTerminal::SayGivenUp(const TSIPTransaction& given) {
  TSIPDialog* dialog = given.dialog.Get();
  const std::string sent = GroupedCount(static_cast<uint64_t>(given.retransmissions) + 1);
  const std::string what =
      "a " + GroupedCount(given.lastSentBytes) + "-byte " + RequestWords(given.method);
  std::string line;
  if (dialog->role == kRoleInvited) {
    const std::string user = LoggedName(dialog->GetRemoteUser());
    line = user + "'s dialog ended: " + what + " to " + user + " went unanswered " + sent + " times";
  } else {
    line = "The dialog with the server " + LoggedName(dialog->GetRemoteUser()) + " ended: " + what +
           " to the server went unanswered " + sent + " times";
  }
  // Not the dialog's own line: it would begin with the peer's From, as long
  // as the peer made it.
  Deliver(nullptr, kEventLog, line.data(), kLogRefusal);
  Deliver(dialog, kEventRequestGivenUp, reinterpret_cast<void*>(static_cast<intptr_t>(given.serial)), 0);
}

}  // namespace TSIP
