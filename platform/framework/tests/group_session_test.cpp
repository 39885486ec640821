#include <gtest/gtest.h>

#include "platform/framework/tests/test_sessions.h"

namespace {

using Entries = std::vector<std::string>;

struct GroupTest : ::testing::Test {
  GroupTest() {
    group = MakeGroup(&journal);
    KVCoCreateLog("Host", &log);
  }
  ComPtr<TComObject<TestSession>> Add(const std::string& name) {
    auto s = MakeSession(name, &journal);
    EXPECT_EQ(group->InsertSession(s.Get(), false), S_OK);
    return s;
  }
  HRESULT Run() {
    EXPECT_EQ(group->StartSession(nullptr, log.Get()), S_OK);
    return PollUntilEnd(group.Get());
  }
  // Only the steps, not when each session object went away.
  Entries Steps() const {
    Entries steps;
    for (auto& e : journal.Entries())
      if (e.find(" gone") == std::string::npos) steps.push_back(e);
    return steps;
  }

  Journal journal;
  ComPtr<TComObject<TestGroup>> group;
  ComPtr<ILogStream> log;
};

TEST_F(GroupTest, ChildrenRunOneAfterAnotherAndACommitMayInsertTheNext) {
  auto a = Add("a");
  auto b = Add("b");
  a->on_commit = [&] {
    auto c = MakeSession("c", &journal);
    group->InsertSession(c.Get(), false);
  };
  a.Reset();
  b.Reset();
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(group->EndSession(true), S_OK);
  EXPECT_EQ(Steps(), (Entries{"a prepare", "a execute", "a executed", "a commit", "b prepare", "b execute",
                              "b executed", "b commit", "c prepare", "c execute", "c executed", "c commit",
                              "group commit"}));
}

TEST_F(GroupTest, ProgressCountsEndedChildrenAndTheCurrentOnesShare) {
  Gate gate;
  Add("a");
  auto b = Add("b");
  Add("c");
  b->gate = &gate;
  b->progress_while_working = 50;
  ASSERT_EQ(group->StartSession(nullptr, log.Get()), S_OK);
  // Poll until b works; a has ended by then.
  uint8_t percent = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (percent != 50 && std::chrono::steady_clock::now() < give_up) {
    EXPECT_EQ(group->GetProgressState(&percent), kSessionWorking);
    std::this_thread::yield();
  }
  EXPECT_EQ(percent, 50);  // (1 × 100 + 50) / 3
  EXPECT_EQ(group->IsFinished(), S_FALSE);
  gate.Open();
  EXPECT_EQ(PollUntilEnd(group.Get()), S_OK);
  EXPECT_EQ(group->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
}

TEST_F(GroupTest, ByDefaultTheFirstFailureStopsTheGroupAndRevertRevertsTheRest) {
  Add("a");
  auto b = Add("b");
  Add("c");
  b->execute_result = E_FAIL;
  EXPECT_EQ(Run(), E_FAIL);
  EXPECT_EQ(group->EndSession(false), S_OK);
  EXPECT_EQ(Steps(), (Entries{"a prepare", "a execute", "a executed", "a commit", "b prepare", "b execute",
                              "b executed", "b revert", "c revert", "group revert"}));
}

TEST_F(GroupTest, InModeOneEveryChildRuns) {
  ASSERT_EQ(group->Init(TGroupEngineSessionImpl::kRunEveryChild), S_OK);
  auto a = Add("a");
  auto b = Add("b");
  a->prepare_result = E_ACCESSDENIED;  // a child that cannot start has failed
  b->execute_result = E_FAIL;
  auto c = Add("c");
  c->prepare_result = kSessionNothingToCommit;  // ended at once, not a failure
  Add("d");
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(Steps(), (Entries{"a prepare", "b prepare", "b execute", "b executed", "b revert", "c prepare",
                              "d prepare", "d execute", "d executed", "d commit"}));
  EXPECT_EQ(group->Init(7), E_INVALIDARG);
}

// The group tells how each child ended as it lets it go: a commit, a
// failure, or neither for a child that would not start and failed not.
TEST_F(GroupTest, EachChildsEndIsToldWithHowItEnded) {
  ASSERT_EQ(group->Init(TGroupEngineSessionImpl::kRunEveryChild), S_OK);
  auto a = Add("a");
  auto b = Add("b");
  auto c = Add("c");
  auto d = Add("d");
  b->execute_result = E_FAIL;
  c->prepare_result = kSessionNothingToCommit;
  d->prepare_result = E_ACCESSDENIED;
  Entries told;
  group->on_child_ended = [&](IEngineSession* child, bool committed, bool failed) {
    const char* name = child == a.Get() ? "a" : child == b.Get() ? "b" : child == c.Get() ? "c" : "d";
    told.push_back(std::string(name) + (committed ? " committed" : "") + (failed ? " failed" : ""));
  };
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(told, (Entries{"a committed", "b failed", "c", "d failed"}));
}

TEST_F(GroupTest, RevertStopsTheRunningChild) {
  Gate gate;  // never opened
  auto a = Add("a");
  a->gate = &gate;
  Add("b");
  ASSERT_EQ(group->StartSession(nullptr, log.Get()), S_OK);
  EXPECT_EQ(group->EndSession(false), S_OK);
  EXPECT_EQ(group->IsFinished(), S_OK);
  EXPECT_EQ(Steps(), (Entries{"a prepare", "a execute", "a stopped", "a revert", "b revert", "group revert"}));
}

TEST_F(GroupTest, AGroupCommitThatAddsAStageGoesOn) {
  Add("import");
  int stage = 0;
  group->on_commit = [&]() -> HRESULT {
    if (stage++ > 0) return S_OK;
    auto next = MakeSession("process", &journal);
    group->InsertSession(next.Get(), false);
    return S_OK;
  };
  EXPECT_EQ(Run(), S_OK);
  EXPECT_EQ(group->EndSession(true), kSessionGoesOn);
  EXPECT_EQ(PollUntilEnd(group.Get()), S_OK);
  EXPECT_EQ(group->EndSession(true), S_OK);
  EXPECT_EQ(Steps(), (Entries{"import prepare", "import execute", "import executed", "import commit", "group commit",
                              "process prepare", "process execute", "process executed", "process commit",
                              "group commit"}));
}

TEST_F(GroupTest, ChildFinalTextsGoToTheGroupsLogAndTheGroupHasItsOwn) {
  auto a = Add("a");
  a->status = "3 vectors processed";
  group->SetFinalText("Processing done");
  EXPECT_EQ(Run(), S_OK);
  TLogSection section;
  KVCoGetLogSection(log.Get(), &section);
  EXPECT_EQ(section.lines, (std::vector<TLogLine>{{kLogInfo, "3 vectors processed", 0}}));
  BSTR text = nullptr;
  ASSERT_EQ(group->GetFinalText(&text), S_OK);
  EXPECT_EQ(Utf16ToUtf8(text), "Processing done");
  SysFreeString(text);
}

TEST_F(GroupTest, AnEmptyGroupEndsAtOnce) {
  EXPECT_EQ(Run(), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(group->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
}

}  // namespace
