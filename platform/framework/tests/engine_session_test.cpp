#include <gtest/gtest.h>

#include "platform/framework/tests/test_sessions.h"

namespace {

using Entries = std::vector<std::string>;

YString TakeText(HRESULT (IEngineSession::*get)(BSTR*), IEngineSession* s) {
  BSTR text = nullptr;
  EXPECT_EQ((s->*get)(&text), S_OK);
  YString result = Utf16ToUtf8(text);
  SysFreeString(text);
  return result;
}

TEST(EngineSession, WorksOnItsWorkerThenAnswersExecutesResult) {
  Journal journal;
  Gate gate;
  auto s = MakeSession("s", &journal);
  s->gate = &gate;
  s->execute_result = S_FALSE;
  s->progress_while_working = 140;  // shown as at most 100
  s->status = "Reading";
  EXPECT_EQ(s->IsFinished(), S_FALSE);
  ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(s->GetProgressState(&percent), kSessionWorking);
  EXPECT_EQ(s->IsFinished(), S_FALSE);
  gate.Open();
  EXPECT_EQ(PollUntilEnd(s.Get()), S_FALSE);
  EXPECT_EQ(s->GetProgressState(&percent), S_FALSE);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(TakeText(&IEngineSession::GetStatusText, s.Get()), "Reading");
  EXPECT_EQ(TakeText(&IEngineSession::GetFinalText, s.Get()), "Reading");
  EXPECT_EQ(s->GetProgressState(nullptr), E_POINTER);
  EXPECT_EQ(s->EndSession(true), S_OK);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s executed", "s commit"}));
}

TEST(EngineSession, AFailedPreparationStartsNothing) {
  Journal journal;
  auto s = MakeSession("s", &journal);
  s->prepare_result = E_ACCESSDENIED;
  EXPECT_EQ(s->StartSession(nullptr, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(s->IsFinished(), S_FALSE);
  uint8_t percent = 0;
  EXPECT_EQ(s->GetProgressState(&percent), kSessionWorking);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare"}));
}

TEST(EngineSession, ASessionMayStartItsWorkerLaterThanStartSession) {
  Journal journal;
  auto s = MakeSession("s", &journal);
  s->defer_worker = true;
  ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s deferred"}));
  ASSERT_TRUE(s->StartDeferredWorker());
  EXPECT_EQ(PollUntilEnd(s.Get()), S_OK);
  EXPECT_EQ(s->EndSession(true), S_OK);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s deferred", "s execute", "s executed", "s commit"}));
}

TEST(EngineSession, RevertStopsTheWorkAndRunsAfterIt) {
  Journal journal;
  Gate gate;  // never opened: only the stop request ends Execute
  auto s = MakeSession("s", &journal);
  s->gate = &gate;
  ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
  EXPECT_EQ(s->EndSession(false), S_OK);
  EXPECT_EQ(s->IsFinished(), S_OK);
  EXPECT_TRUE(s->ShouldTerminated());
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s stopped", "s revert"}));
}

TEST(EngineSession, CommitNeverRunsBesideExecute) {
  Journal journal;
  Gate gate;
  auto s = MakeSession("s", &journal);
  s->gate = &gate;
  ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
  std::thread opener([&] {
    // Commit must wait for the worker, whenever the gate opens.
    gate.Open();
  });
  EXPECT_EQ(s->EndSession(true), S_OK);
  opener.join();
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s executed", "s commit"}));
}

TEST(EngineSession, AStepwiseCommitRestartsTheWorker) {
  Journal journal;
  auto s = MakeSession("s", &journal);
  s->commit_results = {kSessionGoesOn, S_OK};
  ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
  ASSERT_EQ(PollUntilEnd(s.Get()), S_OK);
  EXPECT_EQ(s->EndSession(true), kSessionGoesOn);
  // The restarted worker is working or done, never reported as the old end.
  ASSERT_EQ(PollUntilEnd(s.Get()), S_OK);
  EXPECT_EQ(s->EndSession(true), S_OK);
  EXPECT_EQ(journal.Entries(),
            (Entries{"s prepare", "s execute", "s executed", "s commit", "s execute", "s executed", "s commit"}));
}

TEST(EngineSession, TheWorkerKeepsADroppedSessionAlive) {
  // Dropped at once, before its worker could have taken a reference itself.
  {
    Journal early;
    auto s = MakeSession("s", &early);
    ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
    s.Reset();
    WaitForEntries(early, 4);
    EXPECT_EQ(early.Entries(), (Entries{"s prepare", "s execute", "s executed", "s gone"}));
  }
  Journal journal;
  Gate gate;
  {
    auto s = MakeSession("s", &journal);
    s->gate = &gate;
    ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
    WaitForEntries(journal, 2);
  }  // the host lets go while the worker still runs
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute"}));
  gate.Open();
  WaitForEntries(journal, 4);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s executed", "s gone"}));
}

TEST(EngineSession, AnEndedSessionGoesWhenTheHostLetsGoEvenIfItsWorkerIsSlowToLeave) {
  // Ended once, and ended after a step that restarted the worker: either way
  // the host's release is the last, so what the session holds goes on the
  // host's thread and never beside the host's next use of it.
  for (const auto& commits : {std::vector<HRESULT>{}, std::vector<HRESULT>{kSessionGoesOn, S_OK}}) {
    Journal journal;
    auto s = MakeSession("s", &journal);
    s->leaving = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    s->commit_results = commits;
    ASSERT_EQ(s->StartSession(nullptr, nullptr), S_OK);
    HRESULT hr = kSessionGoesOn;
    while (hr == kSessionGoesOn) hr = s->EndSession(true);
    EXPECT_EQ(hr, S_OK);
    s.Reset();
    const auto entries = journal.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "s gone") << commits.size() << " steps";
  }
}

TEST(EngineSession, KeepsTheEnvironmentAndLogItWasStartedWith) {
  Journal journal;
  ComPtr<ILogStream> log;
  ASSERT_EQ(KVCoCreateLog("Host", &log), S_OK);
  auto s = MakeSession("s", &journal);
  ASSERT_EQ(s->StartSession(log.Get(), log.Get()), S_OK);
  EXPECT_EQ(s->Environment(), static_cast<IUnknown*>(log.Get()));
  EXPECT_EQ(s->LogStream().get(), log.Get());
  PollUntilEnd(s.Get());
  s->EndSession(true);
}

}  // namespace
