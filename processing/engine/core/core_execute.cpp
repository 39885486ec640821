/*
 * Runs the control window's message loop under the engine turn, passing the session's callbacks to
 * both, and lets a stop wake that loop.
 */
#include "processing/engine/core/core_execute.h"

#include "framework/strings/module_string.h"
#include "platform/ui/messages.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/core_strings.h"
#include "processing/engine/core/engine_turn.h"

namespace kvprocessing {

int32_t ExecuteCore(const YString& task_text, const char* title, const YString& status, const TCoreSession& session) {
  // Stands when a stop ends the wait for the turn.
  int32_t result = 1;
  {
    TEngineTurn turn(
        session.stop_requested,
        [&] { session.set_status(WaitingForTurnText()); },
        session.set_progress);
    if (turn.Held()) {
      TControlWindowCallbacks callbacks;
      callbacks.stop_requested = session.stop_requested;
      callbacks.window_made = [&] { session.set_status(status); };
      callbacks.no_window = [&] {
        session.log.Message(LoadModuleString(core_strings::kNoControlWindow), kLogError);
      };
      result = RunCoreInControlWindow(task_text, title, callbacks);
    }
  }
  // The turn is already given back here, so this goes straight to the session, not through the
  // module-wide target.
  session.set_progress(100);
  return result;
}

DWORD TCoreWorkerWake::GetCurrentWorkerThread() { return GetCurrentThreadId(); }

void TCoreWorkerWake::Wake() const {
  // WM_NULL only makes GetMessage return, so the loop asks stop_requested again; 0 means no worker
  // has entered.
  if (const DWORD thread = thread_.load()) PostThreadMessage(thread, WM_NULL, 0, 0);
}

}  // namespace kvprocessing
