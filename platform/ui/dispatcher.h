// Driving the calling thread's queue from tests and from the command-line
// host, which have no message loop of their own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/ui_types.h"

namespace kvui {

// What every message loop does with a message it took from the queue, as
// the class library's loop does: PreDispatchMessage, then, unless that took
// it, translation and dispatch. A loop that pumps while a dialog or a view
// is up takes its messages through here, so the windows' accelerators and
// context help work whichever loop runs.
void DispatchTakenMessage(MSG* msg);

// The loop's part before a message reaches its window: a keyboard message
// is offered to the PreTranslateMessage of its window and then of each
// parent (WalkPreTranslateTree, where accelerators are translated); then
// context help has its keys and its click (TakeContextHelpMessage). True
// when one of them took the message. A screen whose drawn controls take
// their own keys and clicks (the GTK dialogs) offers the user's input here
// and lets the control have what nobody took.
bool PreDispatchMessage(MSG* msg);

// Handles everything that is ready on the calling thread now: sent
// messages, posted messages (including those posted meanwhile) and timers
// due at the moment of the call, each through DispatchTakenMessage. WM_QUIT
// is left for the loop that owns it.
// Answers how many messages were handled.
int Pump();

// Pumps until `done` answers true (checked after every round of Pump) or
// `timeout_ms` of real time pass; answers the last `done`. When only future
// timers of this thread are pending, a virtual clock is moved on to the
// earliest of them instead of waiting; otherwise the thread waits for
// messages from other threads. The timeout is real time under any clock: it
// guards a test against hanging, it is not a point in virtual time.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms);

}  // namespace kvui
