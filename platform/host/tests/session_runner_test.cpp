/*
 * Tests the path of a session from start to end: the runner starts it, polls it on the clock, has
 * it commit or revert, and reports the result to a callback and a log section. The test sessions
 * write their steps into a journal, so the exact order can be compared. The clock is virtual: with
 * idle advance runs end without real delay, while the last test moves the time by hand. Work on
 * other threads still takes real time, which is why some tests wait for it before they go on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/framework/tests/test_sessions.h"
#include "platform/host/session_runner.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"

namespace {

using Entries = std::vector<std::string>;

// The runner on a virtual clock. With `idle_advance` the clock jumps to the
// next poll whenever the thread would wait, so runs end without real delay.
struct RunnerTest : ::testing::Test {
  explicit RunnerTest(bool idle_advance = true) {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, idle_advance));
    KVCoCreateLog("Host", &log);
    runner = std::make_unique<TSessionRunner>();
  }
  ~RunnerTest() override {
    // Member destructors run after this body, so the runner is dropped here by hand, while the
    // virtual clock it polls on is still set.
    runner.reset();
    kvui::SetClock(nullptr);
  }
  // Runs a session and pumps until the end callback fires. If Run answers anything but S_OK there
  // is nothing to pump for, so the callback must have come already, from inside Run; without a
  // callback the result stays E_UNEXPECTED.
  HRESULT RunToEnd(IEngineSession* session, const char* name = "Run") {
    bool ended = false;
    HRESULT result = E_UNEXPECTED;
    HRESULT started = runner->Run(session, nullptr, log.Get(), name, [&](HRESULT hr) {
      ended = true;
      result = hr;
    });
    if (started == S_OK) {
      EXPECT_TRUE(kvui::PumpUntil([&] { return ended; }, 20000));
    }
    EXPECT_TRUE(ended);
    return result;
  }
  TLogSection Section(size_t i) {
    TLogSection root;
    KVCoGetLogSection(log.Get(), &root);
    return i < root.sections.size() ? root.sections[i] : TLogSection{};
  }

  Journal journal;
  ComPtr<ILogStream> log;
  std::unique_ptr<TSessionRunner> runner;
};

TEST_F(RunnerTest, CommitsAFinishedSessionAndLogsItsFinalText) {
  auto s = MakeSession("s", &journal);
  s->status = "12 points imported";
  EXPECT_EQ(RunToEnd(s.Get(), "Import"), S_OK);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s executed", "s commit"}));
  s.Reset();
  EXPECT_EQ(journal.Entries().back(), "s gone");  // on this thread: the ended session's worker holds nothing
  TLogSection section = Section(0);
  EXPECT_EQ(section.name, "Import");
  EXPECT_EQ(section.flags, 1);
  EXPECT_EQ(section.lines, (std::vector<TLogLine>{{kLogInfo, "12 points imported", 0}}));
  EXPECT_EQ(section.stream_code, 0);
  EXPECT_TRUE(section.closed);  // the runner kept no reference to it
  EXPECT_EQ(runner->RunningCount(), 0u);
}

TEST_F(RunnerTest, RevertsAFailedOrStoppedSessionAndMarksItsSection) {
  struct Case {
    HRESULT execute_result;
    // E_FAIL is written to the section, while S_FALSE and kSessionNothingToCommit also revert but
    // leave 0: a run that was stopped or had nothing to commit is not shown as an error.
    int32_t stream_code;
  } cases[] = {{E_FAIL, E_FAIL}, {S_FALSE, 0}, {kSessionNothingToCommit, 0}};
  for (const Case& c : cases) {
    Journal local;
    auto s = MakeSession("s", &local);
    s->execute_result = c.execute_result;
    EXPECT_EQ(RunToEnd(s.Get()), c.execute_result);
    EXPECT_EQ(local.Entries().back(), "s revert");
    TLogSection root;
    KVCoGetLogSection(log.Get(), &root);
    EXPECT_EQ(root.sections.back().stream_code, c.stream_code);
    s.Reset();
  }
}

TEST_F(RunnerTest, KeepsPollingWhileEndSessionSaysTheSessionGoesOn) {
  auto s = MakeSession("s", &journal);
  // Two answers to go on and then S_OK: the work is executed and committed three times but
  // prepared once, which gives 1 + 3 * 3 = 10 entries.
  s->commit_results = {kSessionGoesOn, kSessionGoesOn, S_OK};
  EXPECT_EQ(RunToEnd(s.Get()), S_OK);
  Entries expected{"s prepare"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {"s execute", "s executed", "s commit"});
  EXPECT_EQ(journal.Entries(), expected);
}

TEST_F(RunnerTest, TellsTheHostBeforeEachEndWhetherItCommits) {
  struct Case {
    HRESULT execute_result;
    std::vector<HRESULT> commit_results;
    Entries expected;
  } cases[] = {
      {S_OK, {}, {"s prepare", "s execute", "s executed", "ending: commit", "s commit"}},
      {E_FAIL, {}, {"s prepare", "s execute", "s executed", "ending: revert", "s revert"}},
      {S_OK,
       {kSessionGoesOn, S_OK},
       {"s prepare", "s execute", "s executed", "ending: commit", "s commit", "s execute", "s executed",
        "ending: commit", "s commit"}},
  };
  for (const Case& c : cases) {
    Journal local;
    auto s = MakeSession("s", &local);
    s->execute_result = c.execute_result;
    s->commit_results = c.commit_results;
    bool ended = false;
    // The second callback writes to the same journal as the session, so its place just before the
    // commit or revert can be checked in each round.
    ASSERT_EQ(runner->Run(
                  s.Get(), nullptr, log.Get(), "Run", [&](HRESULT) { ended = true; },
                  [&](bool commit) { local.Add(commit ? "ending: commit" : "ending: revert"); }),
              S_OK);
    EXPECT_TRUE(kvui::PumpUntil([&] { return ended; }, 20000));
    Entries steps;
    for (auto& e : local.Entries())
      if (e.find(" gone") == std::string::npos) steps.push_back(e);
    EXPECT_EQ(steps, c.expected);
    s.Reset();
  }
}

TEST_F(RunnerTest, ASessionThatDoesNotStartIsLetGoWithoutEnding) {
  auto failing = MakeSession("f", &journal);
  failing->prepare_result = E_ACCESSDENIED;
  auto idle = MakeSession("i", &journal);
  idle->prepare_result = kSessionNothingToCommit;
  EXPECT_EQ(RunToEnd(failing.Get()), E_ACCESSDENIED);
  EXPECT_EQ(RunToEnd(idle.Get()), kSessionNothingToCommit);
  // Neither commit nor revert follows, as no work was started. Both sessions are still held here,
  // so no entry for their release appears either.
  EXPECT_EQ(journal.Entries(), (Entries{"f prepare", "i prepare"}));
  EXPECT_EQ(Section(0).stream_code, E_ACCESSDENIED);
  EXPECT_EQ(Section(1).stream_code, 0);
  EXPECT_EQ(runner->RunningCount(), 0u);
}

TEST_F(RunnerTest, ACancelledSessionIsStoppedRevertedAndEndsAborted) {
  Gate gate;  // never opened: the worker leaves only when asked to stop
  auto s = MakeSession("s", &journal);
  s->gate = &gate;
  // Empty until the callback runs, so a callback that did not come differs from any result code.
  std::optional<HRESULT> result;
  ASSERT_EQ(runner->Run(s.Get(), nullptr, log.Get(), "Run", [&](HRESULT hr) { result = hr; }), S_OK);
  // Without this wait Cancel could arrive before Execute, and the journal would differ from run to
  // run.
  WaitForEntries(journal, 2);  // the worker is inside Execute
  EXPECT_EQ(runner->Cancel(s.Get()), S_OK);
  // Read without pumping: Cancel has to stop the worker, revert and report before it returns.
  EXPECT_EQ(result, E_ABORT);
  EXPECT_EQ(journal.Entries(), (Entries{"s prepare", "s execute", "s stopped", "s revert"}));
  EXPECT_EQ(Section(0).stream_code, E_ABORT);
  EXPECT_EQ(runner->RunningCount(), 0u);
  EXPECT_EQ(runner->Cancel(s.Get()), S_FALSE);  // ended already
}

TEST_F(RunnerTest, RunsAGroupChildByChild) {
  auto group = MakeGroup(&journal);
  for (const char* name : {"export", "process", "dops"}) {
    auto child = MakeSession(name, &journal);
    group->InsertSession(child.Get(), false);
  }
  group->SetFinalText("Processing finished");
  EXPECT_EQ(RunToEnd(group.Get(), "Processing"), S_OK);
  Entries steps;
  for (auto& e : journal.Entries())
    if (e.find(" gone") == std::string::npos) steps.push_back(e);
  // A child commits before the next one prepares, so the children do not overlap; the group itself
  // commits once, after the last of them.
  EXPECT_EQ(steps, (Entries{"export prepare", "export execute", "export executed", "export commit",
                            "process prepare", "process execute", "process executed", "process commit",
                            "dops prepare", "dops execute", "dops executed", "dops commit", "group commit"}));
  EXPECT_EQ(Section(0).lines.back(), (TLogLine{kLogInfo, "Processing finished", 0}));
}

// A session whose worker ends exactly between two reads of the host: the
// first read of the state still finds it working, and from then on it is
// finished with S_OK.
class EndsBetweenReadsSession : public TComObjectRoot, public IEngineSession {
 public:
  explicit EndsBetweenReadsSession(Journal* journal) : journal_(journal) {}
  virtual ~EndsBetweenReadsSession() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }
  HRESULT StartSession(IUnknown*, ILogStream*) override { return S_OK; }
  // The exchange returns the old flag, so the first read says working and sets the flag, and later
  // reads say S_OK. No thread is involved: the read itself makes the change, so the timing is the
  // same in every run.
  HRESULT GetProgressState(uint8_t* percent) override {
    *percent = 100;
    return std::exchange(ended_, true) ? S_OK : kSessionWorking;
  }
  HRESULT GetStatusText(BSTR* text) override { return kv::TextToBstr("", text); }
  HRESULT GetFinalText(BSTR* text) override { return kv::TextToBstr("", text); }
  // Reads the flag without changing it. After the first state read it says finished, while the
  // state the runner holds still says working, so that state has to be read again.
  HRESULT IsFinished() override { return ended_ ? S_OK : S_FALSE; }
  HRESULT EndSession(BOOL commit) override {
    journal_->Add(commit ? "commit" : "revert");
    return S_OK;
  }

 private:
  Journal* journal_;
  bool ended_ = false;
};

TEST_F(RunnerTest, ASessionWhoseWorkerEndsBetweenTheTwoReadsIsCommitted) {
  TComObject<EndsBetweenReadsSession>* made = nullptr;
  ASSERT_EQ(TComObject<EndsBetweenReadsSession>::Create(&made, &journal), S_OK);
  auto s = ComPtr<TComObject<EndsBetweenReadsSession>>::Adopt(made);
  EXPECT_EQ(RunToEnd(s.Get()), S_OK) << "the state read after \"finished\" is final";
  EXPECT_EQ(journal.Entries(), (Entries{"commit"}));
  EXPECT_EQ(Section(0).stream_code, 0);
}

struct StrictClockRunnerTest : RunnerTest {
  StrictClockRunnerTest() : RunnerTest(false) {}
};

TEST_F(StrictClockRunnerTest, PollsOnlyWhenThePollTimeHasCome) {
  auto s = MakeSession("s", &journal);
  // No end callback is passed, so the test follows the run through RunningCount and the journal.
  ASSERT_EQ(runner->Run(s.Get(), nullptr, log.Get(), "Run"), S_OK);
  // Let the work end first, so only the clock decides when it is noticed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  kvui::Pump();
  // One millisecond short of the poll time: the work is done but must stay unnoticed. The single
  // step further down completes the interval, and the pump after it then commits.
  kvui::AdvanceClock(TSessionRunner::kPollMs - 1);
  kvui::Pump();
  EXPECT_EQ(runner->RunningCount(), 1u);
  EXPECT_EQ(journal.Entries().back(), "s executed");
  kvui::AdvanceClock(1);
  kvui::Pump();
  EXPECT_EQ(runner->RunningCount(), 0u);
  EXPECT_EQ(journal.Entries().back(), "s commit");
}

}  // namespace
