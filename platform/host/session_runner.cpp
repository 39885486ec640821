/*
 * Keeps the started engine sessions in a list and drives them from a timer on a hidden window, so
 * polling and the endings it leads to run on the thread that made the window. Run adds an entry
 * once its session has started, Poll or Cancel moves it out, and Finish does the closing steps for
 * both, as well as for a session that did not start. UpdateTimer follows the changes to the list,
 * so an idle runner gets no ticks.
 */
#include "platform/host/session_runner.h"

#include <algorithm>
#include <utility>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {
constexpr UINT_PTR kPollTimer = 1;
}

TSessionRunner::TSessionRunner() {
  window_ = CreateWindow(nullptr, "SessionRunner", 0, CRect(), nullptr, 0, static_cast<IWindowHandler*>(this));
}

TSessionRunner::~TSessionRunner() {
  if (window_ != nullptr) DestroyWindow(window_);
  // Sessions still running are let go unended; their workers hold them
  // until their work returns.
}

HRESULT TSessionRunner::Run(IEngineSession* session, IUnknown* environment, ILogStream* log, const YString& name,
                            Done done, Ending ending) {
  if (session == nullptr) return E_POINTER;
  Running running{ComPtr<IEngineSession>(session), TComLogStream(log, name, 1), std::move(done), std::move(ending)};
  const HRESULT hr = session->StartSession(environment, running.section.get());
  // S_FALSE lands here too: `done` hears it before Run returns, but the section gets no stream
  // code because it is not a failure.
  if (hr != S_OK) {
    Finish(running, hr);
    return hr;
  }
  running_.push_back(std::move(running));
  UpdateTimer();
  return hr;
}

std::vector<ComPtr<IEngineSession>> TSessionRunner::RunningSessions() const {
  std::vector<ComPtr<IEngineSession>> sessions;
  sessions.reserve(running_.size());
  for (const Running& running : running_) sessions.push_back(running.session);
  return sessions;
}

HRESULT TSessionRunner::Cancel(IEngineSession* session) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [session](const Running& r) { return r.session.Get() == session; });
  if (it == running_.end()) return S_FALSE;
  // Taken out of the list before EndSession, so a poll that runs while EndSession waits cannot
  // reach this session again.
  Running cancelled = std::move(*it);
  running_.erase(it);
  UpdateTimer();
  cancelled.session->EndSession(0);
  Finish(cancelled, E_ABORT);
  return S_OK;
}

LRESULT TSessionRunner::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kPollTimer) {
    Poll();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

void TSessionRunner::Poll() {
  // A session's Commit may pump messages (a message box); the timer must
  // not poll again inside it.
  if (polling_) return;
  polling_ = true;
  for (size_t i = 0; i < running_.size();) {
    IEngineSession* session = running_[i].session.Get();
    // Finished first, then the state: the state read afterwards is final.
    const bool finished = session->IsFinished() == S_OK;
    uint8_t percent = 0;
    const HRESULT state = session->GetProgressState(&percent);
    if (!finished && state != kSessionGoesOn) {
      ++i;
      continue;
    }
    const bool commit = state == S_OK || state == kSessionGoesOn;
    if (running_[i].ending) running_[i].ending(commit);
    if (ending_observer_) ending_observer_(session, commit);
    const HRESULT ended = session->EndSession(commit);
    if (ended == kSessionGoesOn) {
      ++i;
      continue;
    }
    // `i` stays put after the erase, since the next entry moves into its place. The entry leaves
    // the list before Finish, whose `done` may start another session.
    Running done = std::move(running_[i]);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    // A failed EndSession wins; otherwise a reverted session reports its state and a committed one
    // EndSession's answer. With state E_FAIL and EndSession S_OK, `done` hears E_FAIL.
    Finish(done, FAILED(ended) || !commit ? (FAILED(ended) ? ended : state) : ended);
  }
  polling_ = false;
  UpdateTimer();
}

// The final text must be read before the session is let go. `done` comes last, when session and
// section are already released.
void TSessionRunner::Finish(Running& running, HRESULT result) {
  BSTR text = nullptr;
  if (SUCCEEDED(running.session->GetFinalText(&text)) && text != nullptr) {
    if (SysStringLen(text) > 0) running.section.Message(Utf16ToUtf8(text), kLogInfo);
    SysFreeString(text);
  }
  if (FAILED(result)) running.section.SetStreamCode(result);
  running.session.Reset();
  running.section.Release();
  if (running.done) running.done(result);
}

void TSessionRunner::UpdateTimer() {
  if (window_ == nullptr) return;
  if (!running_.empty() && !timer_on_) {
    // If SetTimer fails the flag stays false, and the next call with a session in the list tries
    // again.
    timer_on_ = SetTimer(window_, kPollTimer, kPollMs, nullptr) != 0;
  } else if (running_.empty() && timer_on_) {
    KillTimer(window_, kPollTimer);
    timer_on_ = false;
  }
}
