// A server's user whose logins no longer hold (his password changed, or he
// may no longer use the server): everything they opened ends at once, not
// when he next falls silent; a removed user's addresses are no longer a
// user's.
#include "transport/files/user_transfers.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {

int TSIPTerminal::EndDialogsOf(const char* user) {
  const std::string name = user != nullptr ? user : "";
  int ended = 0;
  {
    std::lock_guard lock(mutex_);
    // Every dialog his credentials were accepted on, the one waiting for
    // its ACK too; a login whose check is still to come is checked against
    // what the server's table holds by then. His dialogs end first: an
    // ended dialog takes no offer, so no transfer of his starts after
    // those below were stopped.
    const auto dialogs = dialogs_;
    for (const auto& d : dialogs) {
      if (d->role != kRoleInvited || !d->authenticated || d->Ended() || d->GetRemoteUser() != name) continue;
      d->Bye();
      ++ended;
    }
  }
  // Outside the lock: a transfer's worker may be waiting for it to send a
  // Cancel in its dialog.
  EndTransfersOf(name, FilePortKey());
  if (fileListener_) fileListener_->EndLoginsOf(name);
  return ended;
}

void TSIPTerminal::ForgetUser(const char* user) {
  // What comes from his addresses from now on waits among the others'
  // datagrams, and the usual addresses' file is written without them.
  loginLimiter_.Forget(user != nullptr ? user : "");
}

}  // namespace TSIP
