// Engine sessions: the long work a command or engine hands to the host.
// The host starts a session with an environment and a log section, polls
// its progress on the user-interface thread and ends it with commit or
// revert (see platform/host/session_runner.h).
//
// `IEngineSessionImpl<ThreadBase>` runs the work on one worker thread of
// its thread base. The base is module code (the module framework's
// `CThread`), so this implementation is a header-only template over it and
// the platform never links module code. A thread base provides: `Start()`
// (0 when no thread could be made), virtual `Stop()`, `IsStopRequested()`,
// `Wait(ms)` with `kInfinite`, protected virtual `Run()`, `LockThread()`,
// `UnlockThread()` and `StopAndJoin()`.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/com/com.h"
#include "platform/com/memory.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/ystring.h"

// Session state codes.
inline constexpr HRESULT kSessionWorking = MakeHResult(0x000400A1u);
// A step is over and the session goes on: the host ends it with commit
// and keeps polling while EndSession answers this.
inline constexpr HRESULT kSessionGoesOn = MakeHResult(0x000400A0u);
// Done with nothing to commit (a picture item without its view).
inline constexpr HRESULT kSessionNothingToCommit = MakeHResult(0x000400A2u);

struct IEngineSession : IUnknown {
  // Prepares the work and starts it; any answer but S_OK means nothing
  // runs (a failure, or a success with nothing to commit).
  virtual HRESULT StartSession(IUnknown* environment, ILogStream* log) = 0;
  // The state (kSessionWorking while working, then the work's result) and
  // the progress in per cent.
  virtual HRESULT GetProgressState(uint8_t* percent) = 0;
  // Texts in a BSTR the caller frees.
  virtual HRESULT GetStatusText(BSTR* text) = 0;
  virtual HRESULT GetFinalText(BSTR* text) = 0;
  // S_OK once the work has ended, else S_FALSE.
  virtual HRESULT IsFinished() = 0;
  // Commits or reverts the work; kSessionGoesOn when more work follows.
  virtual HRESULT EndSession(BOOL commit) = 0;
};
KV_DEFINE_IID(IEngineSession, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1050");

namespace kv {
inline HRESULT TextToBstr(const YString& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocString(Utf8ToUtf16(text).c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace kv

// The session of one worker thread. A module's session derives from it and
// a COM object root, overrides PrepareSession (on the host's thread),
// Execute (on the worker; polls ShouldTerminated), Commit and Revert (on the
// host's thread, after the worker has left Execute).
template <class ThreadBase>
class IEngineSessionImpl : public IEngineSession, public ThreadBase {
 public:
  IEngineSessionImpl() = default;
  // The worker holds a reference while it runs, so here it is gone or this
  // is its last step (UnlockThread); the thread base detaches in that case,
  // which happens only when the host let go without ending the session.
  ~IEngineSessionImpl() override { this->StopAndJoin(); }

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override {
    environment_ = environment;
    log_ = log;
    // Any other answer than S_OK, a failure or a success with nothing to
    // do (kSessionNothingToCommit), is returned and nothing runs.
    HRESULT hr = PrepareSession();
    if (hr != S_OK) return hr;
    return StartThread() ? S_OK : current_state_.load();
  }

  HRESULT GetProgressState(uint8_t* percent) override {
    if (percent == nullptr) return E_POINTER;
    *percent = static_cast<uint8_t>(std::clamp(progress_.load(), 0, 100));
    return current_state_.load();
  }

  HRESULT GetStatusText(BSTR* text) override { return kv::TextToBstr(StatusText(), text); }
  // Without a text of its own the last status text is the final word.
  HRESULT GetFinalText(BSTR* text) override { return kv::TextToBstr(StatusText(), text); }
  HRESULT IsFinished() override { return finished_.load() ? S_OK : S_FALSE; }

  // Waits for the worker first (a revert asks it to stop), so Commit and
  // Revert never run beside Execute. The worker's reference is then the
  // host's to drop: were it dropped on the worker after the host let go,
  // the session and the objects it holds (a filter's target set) would be
  // released on the worker while the host goes on using those objects.
  HRESULT EndSession(BOOL commit) override {
    if (!commit) this->Stop();
    this->Wait(ThreadBase::kInfinite);
    // Seen done, the worker still makes its last call on this object
    // (UnlockThread, through the vtable): what the commit releases may be
    // the session itself, so the worker is let out of the thread first.
    this->Join();
    const bool adopted = TakeWorkerReference();
    const HRESULT hr = commit ? Commit() : Revert();
    if (adopted) Release();
    return hr;
  }

  HRESULT GetCurrentState() const { return current_state_.load(); }
  void SetCurrentState(HRESULT state) { current_state_.store(state); }
  void SetProgress(int32_t percent) { progress_.store(percent); }
  int32_t GetProgress() const { return progress_.load(); }
  void SetStatusText(const YString& text) {
    std::lock_guard lock(text_mutex_);
    status_text_ = text;
  }
  YString StatusText() const {
    std::lock_guard lock(text_mutex_);
    return status_text_;
  }
  bool ShouldTerminated() const { return this->IsStopRequested(); }

  IUnknown* Environment() const { return environment_.Get(); }
  const TComLogStream& LogStream() const { return log_; }

  // Starts (or restarts, from Commit) the worker on Execute; the state is
  // kSessionWorking until Execute answers. False when no thread could be
  // made: the state is then E_OUTOFMEMORY and the session counts as ended.
  // The worker's reference is taken here, before the thread exists: taken
  // on the worker, it would come too late when the host lets go at once.
  // Call it from the host's thread, not from Execute. StartSession calls it
  // through this slot, so a session that starts its worker later (from its
  // commit, say) overrides it and calls this one when the time comes.
  virtual bool StartThread() {
    this->Wait(ThreadBase::kInfinite);  // a previous run ends first: one reference per worker
    current_state_.store(kSessionWorking);
    finished_.store(false);
    AddRef();
    if (this->Start() != 0) return true;
    Release();
    current_state_.store(E_OUTOFMEMORY);
    finished_.store(true);
    return false;
  }

 protected:
  virtual HRESULT PrepareSession() { return S_OK; }
  virtual HRESULT Execute() { return S_OK; }
  virtual HRESULT Commit() { return S_OK; }
  virtual HRESULT Revert() { return S_OK; }

  // The reference StartThread took belongs to the worker from here on
  // (a worker begins only once the previous one has left UnlockThread).
  void LockThread() override {
    std::lock_guard lock(reference_mutex_);
    worker_holds_reference_ = true;
  }
  // Drops that reference unless EndSession took it over; the object may go
  // here, on its worker, and the thread base then detaches the thread.
  void UnlockThread() override {
    if (TakeWorkerReference()) Release();
  }
  uint32_t Run() override {
    const HRESULT result = Execute();
    current_state_.store(result);
    finished_.store(true);
    return static_cast<uint32_t>(result);
  }

 private:
  bool TakeWorkerReference() {
    std::lock_guard lock(reference_mutex_);
    return std::exchange(worker_holds_reference_, false);
  }

  std::mutex reference_mutex_;
  bool worker_holds_reference_ = false;
  ComPtr<IUnknown> environment_;
  TComLogStream log_;
  std::atomic<int32_t> progress_{0};
  std::atomic<HRESULT> current_state_{kSessionWorking};
  std::atomic<bool> finished_{false};
  mutable std::mutex text_mutex_;
  YString status_text_;
};
