// Runs the engine sessions handed to the host, on the user-interface
// thread: starts each with an environment and a log section of its own,
// polls it on a window timer, and ends it:
// - once it is finished, or its state asks for an end (kSessionGoesOn),
//   EndSession(commit) with commit when the state is S_OK or kSessionGoesOn;
// - while EndSession answers kSessionGoesOn the session goes on and is
//   polled again;
// - otherwise its final text is logged to its section, a failure becomes
//   the section's stream code (other codes stay the session's own), and the
//   session is let go.
// A StartSession answer other than S_OK means nothing runs: the session is
// let go at once the same way, without EndSession.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/framework/engine_session.h"
#include "platform/ui/ui_types.h"

class TSessionRunner final : public IWindowHandler {
 public:
  static constexpr uint32_t kPollMs = 100;
  using Done = std::function<void(HRESULT result)>;
  // Hears that the session's worker is over and EndSession(commit) comes
  // next (each time, for a session that goes on): a host shows that the
  // work has reached its commit, which runs on this thread.
  using Ending = std::function<void(bool commit)>;

  // Makes the runner's hidden window on the calling thread, which must be
  // the user-interface thread for the runner's whole life.
  TSessionRunner();
  ~TSessionRunner();
  TSessionRunner(const TSessionRunner&) = delete;
  TSessionRunner& operator=(const TSessionRunner&) = delete;

  // Starts `session` with a section `name` of `log` (no section without a
  // log); `done` hears the end result. Answers StartSession's answer.
  HRESULT Run(IEngineSession* session, IUnknown* environment, ILogStream* log, const YString& name, Done done = {},
              Ending ending = {});
  size_t RunningCount() const { return running_.size(); }
  // The sessions it runs now, in the order they were started.
  std::vector<ComPtr<IEngineSession>> RunningSessions() const;
  // Ends a running session at once with revert (its worker is asked to
  // stop and waited for); `done` hears E_ABORT. S_FALSE when the runner
  // does not run it (it ended already). Not from inside a session's own
  // calls: a host calls it from its message loop, for instance when the
  // user or a signal asks the process to stop.
  HRESULT Cancel(IEngineSession* session);
  // Hears what a session's own `ending` hears, for every session the runner
  // runs, those that commands and agents handed to the host included: a
  // host that shows their progress ends a line of work there, as it does
  // for the sessions it ran itself. An empty observer stops it.
  using EndingObserver = std::function<void(IEngineSession* session, bool commit)>;
  void SetEndingObserver(EndingObserver observer) { ending_observer_ = std::move(observer); }

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Running {
    ComPtr<IEngineSession> session;
    TComLogStream section;
    Done done;
    Ending ending;
  };

  void Poll();
  static void Finish(Running& running, HRESULT result);
  void UpdateTimer();

  HWND window_ = nullptr;
  bool timer_on_ = false;
  bool polling_ = false;
  std::vector<Running> running_;
  EndingObserver ending_observer_;
};
