// The Execute of a session that runs the processing core (the processing
// session and the occupation filter's session): wait for the module's
// engine turn, run the core through the control window, progress 100 at
// the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/framework/log_stream.h"
#include "platform/framework/ystring.h"
#include "platform/ui/ui_types.h"

namespace kvprocessing {

struct TCoreSession {
  std::function<bool()> stop_requested;
  std::function<void(const YString&)> set_status;
  std::function<void(int32_t)> set_progress;
  TComLogStream log;
};

// Waits for the turn (saying so in the status text; a stop while waiting
// ends at once with 1), then runs the core on `task_text` in a control
// window titled `title` with `status` as the status text. 0 when the core
// ended by itself, 1 when no window could be made (logged, kind 4) or a
// stop was requested. The progress is 100 when it returns.
int32_t ExecuteCore(const YString& task_text, const char* title, const YString& status, const TCoreSession& session);

// A session's stop must reach a worker that waits for messages: the stop
// flag alone wakes nobody while the core is not polled. The worker notes
// its thread here; the session's Stop wakes it.
class TCoreWorkerWake {
 public:
  void Enter() { thread_.store(GetCurrentWorkerThread()); }
  void Leave() { thread_.store(0); }
  void Wake() const;

 private:
  static DWORD GetCurrentWorkerThread();
  std::atomic<DWORD> thread_{0};
};

// The Execute of a session that runs the core (an engine session of the
// framework with a worker wake): the worker can be woken by a stop while it
// runs, and the answer is S_OK when the core ended by itself, else S_FALSE.
template <class Session>
HRESULT ExecuteCoreSession(Session& self, TCoreWorkerWake& wake, const YString& task_text, const char* title,
                           const YString& status) {
  wake.Enter();
  TCoreSession session;
  session.stop_requested = [&self] { return self.ShouldTerminated(); };
  session.set_status = [&self](const YString& text) { self.SetStatusText(text); };
  session.set_progress = [&self](int32_t percent) { self.SetProgress(percent); };
  session.log = self.LogStream();
  const int32_t result = ExecuteCore(task_text, title, status, session);
  wake.Leave();
  return result == 0 ? S_OK : S_FALSE;
}

}  // namespace kvprocessing
