// What became of the files `send-file` lines handed to the message centre,
// as their sending dialogs show it: each file's end is said on standard
// output once, as the dialog lists it among its ended files,
//   send-file TO PATH: sent
//   send-file TO PATH: not sent: WHY
// and at the session's end each file still on its way is said not sent
// ("the session ended").
#pragma once

#include <iosfwd>
#include <string>

#include "platform/ui/ui_types.h"

class CElementDialog;

namespace kvhost {

// From now on the sending dialog `dialog`, opened for the one file `path`
// (as the line wrote it; `shown_path` as the dialog names it) to `to`, is
// watched; what it shows is said on `out`.
void WatchFileSending(std::ostream* out, CElementDialog* dialog, const std::string& to, const std::string& path,
                      const std::string& shown_path);
// Says the end of each watched file whose dialog shows it ended since the
// last look; the loop's pumps look after each round that handled something.
void SayEndedFileSendings();
// The session ends: each watched dialog polls its transfer once more, then
// the files that ended are said as above and every other one "not sent:
// the session ended". Nothing is watched any more.
void SayFileSendingsAtTheEnd();

// A test seam: KV_TEST_HOLD_SENDING_POLL names a path; while a file is
// there, until the session's end, a watched sending dialog's own poll (its
// timer) is held: the loop takes it and runs nothing, so that a transfer
// that ends meanwhile is seen first by the end's poll. True for a message
// so held. Nothing sets it but tests.
bool SendingPollHeld(const MSG& msg);

}  // namespace kvhost
