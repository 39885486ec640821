// Sessions for tests: each step is recorded in a shared journal, the work
// can be held at a gate until the test opens it, and every answer can be
// chosen.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/group_session.h"
#include "platform/framework/tests/test_thread.h"

// The order in which sessions did things, written from any thread. A
// session's last reference may go on its worker just after the host let
// go of it, so the journal waits for every session to be gone before it
// goes itself.
class Journal {
 public:
  ~Journal() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return alive_ == 0; });
  }
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  void SessionMade() {
    std::lock_guard lock(mutex_);
    ++alive_;
  }
  void SessionGone(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    --alive_;
    changed_.notify_all();
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int alive_ = 0;
  std::vector<std::string> entries_;
};

// Holds a worker until opened; never times out on its own.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until open or until `stop` answers true (checked whenever woken
  // and after each short wait, so a stop request is seen).
  void Pass(const std::function<bool()>& stop = {}) {
    std::unique_lock lock(mutex_);
    while (!open_ && !(stop && stop())) changed_.wait_for(lock, std::chrono::milliseconds(1));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class TestSession : public TComObjectRoot, public IEngineSessionImpl<TestThreadBase> {
 public:
  TestSession(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {
    journal_->SessionMade();
  }
  ~TestSession() override {
    StopAndJoin();
    journal_->SessionGone(name_ + " gone");
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }

  HRESULT prepare_result = S_OK;
  HRESULT execute_result = S_OK;
  // Commit answers these in turn, then S_OK; kSessionGoesOn restarts the
  // worker before answering, the way stepwise sessions do.
  std::vector<HRESULT> commit_results;
  Gate* gate = nullptr;  // Execute waits here (a stop request also ends the wait)
  std::function<void()> on_commit;
  int32_t progress_while_working = 0;
  YString status = "";
  bool defer_worker = false;  // StartSession starts nothing; the test starts the worker

  bool StartThread() override {
    if (!defer_worker) return IEngineSessionImpl::StartThread();
    journal_->Add(name_ + " deferred");
    return true;
  }
  bool StartDeferredWorker() { return IEngineSessionImpl::StartThread(); }

 protected:
  HRESULT PrepareSession() override {
    journal_->Add(name_ + " prepare");
    return prepare_result;
  }
  HRESULT Execute() override {
    journal_->Add(name_ + " execute");
    SetProgress(progress_while_working);
    if (!status.empty()) SetStatusText(status);
    if (gate) gate->Pass([this] { return ShouldTerminated(); });
    journal_->Add(name_ + (ShouldTerminated() ? " stopped" : " executed"));
    return ShouldTerminated() ? S_FALSE : execute_result;
  }
  HRESULT Commit() override {
    journal_->Add(name_ + " commit");
    if (on_commit) on_commit();
    if (commit_results.empty()) return S_OK;
    HRESULT hr = commit_results.front();
    commit_results.erase(commit_results.begin());
    if (hr == kSessionGoesOn) StartThread();
    return hr;
  }
  HRESULT Revert() override {
    journal_->Add(name_ + " revert");
    return S_OK;
  }

 private:
  std::string name_;
  Journal* journal_;
};

inline ComPtr<TComObject<TestSession>> MakeSession(std::string name, Journal* journal) {
  TComObject<TestSession>* s = nullptr;
  TComObject<TestSession>::Create(&s, std::move(name), journal);
  return ComPtr<TComObject<TestSession>>::Adopt(s);
}

class TestGroup : public TComObjectRoot, public TGroupEngineSessionImpl {
 public:
  explicit TestGroup(Journal* journal) : journal_(journal) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }
  std::function<HRESULT()> on_commit;
  std::function<void(IEngineSession* child, bool committed, bool failed)> on_child_ended;

 protected:
  void ChildEnded(IEngineSession* child, bool committed, bool failed) override {
    if (on_child_ended) on_child_ended(child, committed, failed);
  }
  void Lock() override { TComObjectRoot::Lock(); }
  void Unlock() override { TComObjectRoot::Unlock(); }
  HRESULT Commit() override {
    journal_->Add("group commit");
    return on_commit ? on_commit() : S_OK;
  }
  HRESULT Revert() override {
    journal_->Add("group revert");
    return S_OK;
  }

 private:
  Journal* journal_;
};

inline ComPtr<TComObject<TestGroup>> MakeGroup(Journal* journal) {
  TComObject<TestGroup>* g = nullptr;
  TComObject<TestGroup>::Create(&g, journal);
  return ComPtr<TComObject<TestGroup>>::Adopt(g);
}

// Waits until the journal holds `count` entries (a guard of real time
// keeps a broken test from hanging).
inline void WaitForEntries(const Journal& journal, size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (journal.Entries().size() < count && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
}

// Polls like the host until the session says it is finished or the state
// asks for an end; a guard of real time keeps a broken test from hanging.
inline HRESULT PollUntilEnd(IEngineSession* session) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const bool finished = session->IsFinished() == S_OK;
    uint8_t percent = 0;
    HRESULT state = session->GetProgressState(&percent);
    if (state == kSessionGoesOn || finished) return state;
    if (std::chrono::steady_clock::now() > give_up) return E_ABORT;
    std::this_thread::yield();
  }
}
