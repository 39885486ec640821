#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/thread/engine_session_base.h"
#include "platform/framework/com_object.h"

namespace {

// Counts until told to stop or until it reaches its end; the test decides
// when the work may go on, so nothing depends on timing.
class CountingSession : public TComObjectRoot, public IEngineSessionImplBase {
 public:
  ~CountingSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }
  std::atomic<bool> may_finish{false};
  std::atomic<bool> committed{false};
  std::atomic<bool> reverted{false};
  std::thread::id worker;

 protected:
  HRESULT Execute() override {
    worker = std::this_thread::get_id();
    SetProgress(50);
    SetStatusText("half way");
    while (!may_finish.load() && !ShouldTerminated()) std::this_thread::yield();
    return ShouldTerminated() ? S_FALSE : S_OK;
  }
  HRESULT Commit() override {
    committed = true;
    return S_OK;
  }
  HRESULT Revert() override {
    reverted = true;
    return S_OK;
  }
};

ComPtr<TComObject<CountingSession>> Make() {
  TComObject<CountingSession>* s = nullptr;
  TComObject<CountingSession>::Create(&s);
  return ComPtr<TComObject<CountingSession>>::Adopt(s);
}

HRESULT WaitUntilFinished(IEngineSession* session) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  uint8_t percent = 0;
  return session->GetProgressState(&percent);
}

TEST(EngineSessionOverCThread, RunsItsWorkOnAWorkerAndCommitsAfterIt) {
  auto session = Make();
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), kSessionWorking);
  session->may_finish = true;
  EXPECT_EQ(WaitUntilFinished(session.Get()), S_OK);
  EXPECT_NE(session->worker, std::this_thread::get_id());
  EXPECT_EQ(session->EndSession(1), S_OK);
  EXPECT_TRUE(session->committed);
  BSTR text = nullptr;
  ASSERT_EQ(session->GetFinalText(&text), S_OK);
  EXPECT_EQ(Utf16ToUtf8(text), "half way");
  SysFreeString(text);
}

TEST(EngineSessionOverCThread, ARevertStopsTheWorkFirst) {
  auto session = Make();
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  EXPECT_EQ(session->EndSession(0), S_OK);  // never finishes on its own: the stop ends it
  EXPECT_TRUE(session->reverted);
  EXPECT_FALSE(session->committed);
  EXPECT_EQ(session->IsFinished(), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_FALSE);
}

TEST(EngineSessionOverCThread, TheHostMayLetGoWhileTheWorkerRuns) {
  auto session = Make();
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  auto* raw = session.Get();
  raw->AddRef();  // the test's look at the session after the host let go
  session.Reset();
  raw->may_finish = true;
  EXPECT_EQ(WaitUntilFinished(raw), S_OK);
  raw->Release();  // the last reference, here or on the worker: no join of itself, no leak
}

}  // namespace
