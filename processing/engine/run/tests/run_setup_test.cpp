// A processing run's set-up, watched through recording sessions: which
// sessions it inserts in which order, what each raw-data export is asked
// to write, how many results it waits for, and the import stage before it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/host/common_object_filter.h"
#include "platform/host/trash.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/run/processing_group_session.h"
#include "processing/engine/run/tests/run_test_sessions.h"

namespace {

// Holds one run over the project of the job fixture, not yet started, so that a test can still
// change options, filter or recorder settings before StartSession. The recorder in sessions_ is
// destroyed after the destructor body, so it still exists while the run is released.
class RunSetup : public JobTest {
 protected:
  RunSetup() {
    EXPECT_EQ(TProcessingGroupSession::Create(&run_), S_OK);
    run_->Init(project_.Get(), &index_, true);
    run_->SetFlags(0x21);
  }
  ~RunSetup() override {
    if (run_ == nullptr) return;
    // The folder's path is read from the run, so the folder has to be removed before the reference
    // from Create is given up.
    RemoveRunFolder(run_);
    run_->Release();
  }
  static void RemoveRunFolder(TProcessingGroupSession* run) {
    // A run that was never set up has an empty folder name and nothing to remove.
    if (!run->RunFolder().empty()) std::filesystem::remove_all(run->RunFolder());
  }

  // The sample pair: one static vector between two stations, one file each.
  void SamplePair() {
    p0759_ = Point("0759", kXyz0759);
    p3040_ = Point("3040", kXyz3040);
    o0759_ = Occupation({.name = "07590920.05o", .point = p0759_.Get(), .source = Source("07590920.05o").Get(),
                         .start = 0, .end = 3600, .receiver = "R0759"});
    o3040_ = Occupation({.name = "30400920.05o", .point = p3040_.Get(), .source = Source("30400920.05o").Get(),
                         .start = 0, .end = 3600, .receiver = "R3040"});
    vector_ = Observation("0759-3040", 1, {o0759_.Get()}, {o3040_.Get()}, p0759_.Get(), p3040_.Get());
  }

  // Runs the group as the host does: polls while it works, ends it with
  // commit when it succeeded, and polls on while the end says it goes on.
  // Answers the final end's answer; `steps` takes each end's answer.
  HRESULT RunToEnd(std::vector<HRESULT>* steps = nullptr) {
    // The guard counts polls as well as ends, so a run that never finishes gives E_ABORT after 100
    // rounds and does not hang the test. A run that is finished but still reports working, or
    // reports a failure, is ended without commit.
    for (int guard = 0; guard < 100; ++guard) {
      uint8_t percent = 0;
      const HRESULT state = run_->GetProgressState(&percent);
      if (state == kSessionWorking && run_->IsFinished() != S_OK) continue;
      const HRESULT ended = run_->EndSession(state == S_OK || state == kSessionGoesOn);
      if (steps != nullptr) steps->push_back(ended);
      if (ended != kSessionGoesOn) return ended;
    }
    return E_ABORT;
  }

  std::vector<std::string> Made() const { return sessions_.record.made; }
  bool Logged(const std::string& text, int32_t kind) const {
    for (const TLogLine& line : LogLines())
      if (line.text == text && line.kind == kind) return true;
    return false;
  }
  TRecordingRunSessions sessions_;
  TProcessingGroupSession* run_ = nullptr;
  ComPtr<IPropertyObject> p0759_, p3040_, o0759_, o3040_, vector_;
};

TEST_F(RunSetup, AStaticRunExportsEachFileThenProcessesThenCountsDops) {
  SamplePair();
  // Starts at 50 so that the 0 checked below must have been written by the call.
  uint8_t percent = 50;
  EXPECT_EQ(run_->GetProgressState(&percent), kSessionWorking) << "working until it has children";
  EXPECT_EQ(percent, 0);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_TRUE(run_->IsSetUp());
  // Two files give two exports, and the single static vector gives one processing session of kind
  // 1. Of these four children only the processing and DOP sessions produce results, hence two
  // awaited results.
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "export", "processing:1", "dops"}));
  EXPECT_EQ(run_->AwaitedResults(), 2) << "exports are no results the run waits for";
  EXPECT_EQ(run_->ChildCount(), 4u);

  ASSERT_EQ(sessions_.record.exports.size(), 2u);
  for (const TExportRequest& request : sessions_.record.exports) {
    // A reverse search from position 0 can match only at the start, so an answer of 0 means that
    // the file lies in the run folder.
    EXPECT_EQ(request.file.rfind(run_->RunFolder(), 0), 0u) << request.file;
    EXPECT_EQ(request.navigation, 1u);
    EXPECT_EQ(request.code_only, 0u);
    EXPECT_EQ(request.flags, 0x21u) << "the run's flags reach each export";
    EXPECT_TRUE(request.has_filter);
  }
  // Sorted because the test does not fix which file group is exported first.
  std::vector<std::string> files{sessions_.record.exports[0].file, sessions_.record.exports[1].file};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{run_->RunFolder() + "1.rxd", run_->RunFolder() + "2.rxd"}));
}

TEST_F(RunSetup, TheRunFolderIsAPrivateFolderNamedForTheRtkRunIdAndTrashedAfterwards) {
  SamplePair();
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  const std::string folder = run_->RunFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The trailing separator is cut off first, since a path that ends in one has an empty file name.
  // The 11 characters are "SOL", four hexadecimal digits and ".tmp".
  const std::string name = std::filesystem::path(folder.substr(0, folder.size() - 1)).filename().string();
  ASSERT_EQ(name.size(), 11u) << name;
  EXPECT_EQ(name.substr(0, 3), "SOL");
  // The search starts behind "SOL" and must stop at index 7, the dot, so the characters 3 to 6 are
  // all hexadecimal digits.
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEFabcdef", 3), 7u) << name;
  EXPECT_EQ(name.substr(7), ".tmp");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder is on the trash list as soon as the run has started, while it still exists and is
  // in use. The list holds it without the trailing separator.
  const auto trashed = kv::TrashedFiles();
  EXPECT_NE(std::find(trashed.begin(), trashed.end(), folder.substr(0, folder.size() - 1)), trashed.end());
}

TEST_F(RunSetup, TheResultsStepWaitsForTheLastResultAndThenWritesOnce) {
  SamplePair();
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_NE(RunToEnd(), kSessionGoesOn);
  // Two results are awaited, so the step is called twice: the static session's call finds one
  // commit outstanding, and the DOP session's call is the last.
  ASSERT_EQ(sessions_.record.results_steps.size(), 2u);
  EXPECT_EQ(sessions_.record.results_steps[0], kSessionGoesOn) << "the DOP session is still to commit";
  EXPECT_NE(sessions_.record.results_steps[1], kSessionGoesOn);
  EXPECT_EQ(run_->CommittedResults(), 2);
  EXPECT_TRUE(run_->Context().IsReleased()) << "the run's context is released by the last results step";
  // The children run strictly one after another, so both exports have ended before the processing
  // session starts.
  EXPECT_EQ(sessions_.record.events,
            (std::vector<std::string>{"start:export", "end:export", "start:export", "end:export",
                                      "start:processing:1", "end:processing:1", "start:dops", "end:dops"}));
}

// The processing session commits and writes through the run's context, then the DOP session fails.
// The results step has therefore been called only once, with a result still outstanding, and
// ending the run without commit must undo the write.
TEST_F(RunSetup, ARunThatEndsWithoutCommitTakesBackWhatItsSessionsWrote) {
  SamplePair();
  sessions_.record.on_processing_commit = [](TProcessingRun* run) {
    POExecutionContext& context = run->Context();
    context.Open(true);
    EXPECT_EQ(run->Project()->set_Value(16, TStoredBinValue::Text("processed"), 0, 1, &context), S_OK);
    // Reading the text back here proves that the write took place, so the empty text at the end
    // can only come from the rollback.
    EXPECT_EQ(TextAt(run->Project(), 16), "processed");
    context.Close();
  };
  sessions_.record.dops_state = E_FAIL;
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  // S_OK is the answer to an end without commit; it does not mean that the run produced results.
  EXPECT_EQ(RunToEnd(), S_OK);
  EXPECT_TRUE(sessions_.record.results_steps.size() == 1u && sessions_.record.results_steps[0] == kSessionGoesOn);
  EXPECT_TRUE(run_->Context().IsReleased());
  EXPECT_EQ(TextAt(project_.Get(), 16), "") << "the failed run's writes are rolled back";
}

// With DOPs off one result is awaited, so the processing session's call is already the final step.
// A further call must repeat that answer.
TEST_F(RunSetup, TheResultsAreWrittenOnceWhateverCallsTheStepAgain) {
  SamplePair();
  run_->RunOptions().SetDoCountDOPs(0);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  RunToEnd();
  ASSERT_EQ(sessions_.record.results_steps.size(), 1u);
  EXPECT_EQ(run_->ResultsStep(), sessions_.record.results_steps[0]);
}

// Only the processing session is awaited here, so its own commit must complete the results step
// and may not answer that the run goes on.
TEST_F(RunSetup, WithoutDopsTheLastProcessingCommitRunsTheResultsStep) {
  SamplePair();
  run_->RunOptions().SetDoCountDOPs(0);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "export", "processing:1"}));
  RunToEnd();
  ASSERT_EQ(sessions_.record.results_steps.size(), 1u);
  EXPECT_NE(sessions_.record.results_steps[0], kSessionGoesOn);
}

TEST_F(RunSetup, AnRtkStaticModeGivesRtkSessionsAndNoStaticSession) {
  SamplePair();
  // The static setting holds a mode number, and 11 is "RTK FIXED". The RTK session takes the place
  // of the static one, so two results are still awaited.
  run_->RunOptions().SetStaticEngine(11);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "export", "rtk:0", "dops"}));
  EXPECT_EQ(run_->AwaitedResults(), 2);
}

// Both settings hold list positions: 3 is "PP Code Diff" and 9 is "RTK Code Only", and either
// setting alone is enough. Positions 4 and 8, "PP L1-L2" and "RTK FIXED", leave the exports
// complete.
TEST_F(RunSetup, CodeOnlyKinematicOrStopGoModesExportCodeOnly) {
  const struct {
    uint8_t stop_go, kinematic;
    uint32_t code_only;
  } cases[] = {{0, 3, 1}, {0, 9, 1}, {3, 0, 1}, {9, 0, 1}, {4, 8, 0}, {0, 0, 0}};
  SamplePair();
  for (const auto& c : cases) {
    // Every case needs its own run, because the options have to be set before the start. The
    // fixture's run stays unstarted, and each run made here is ended, cleaned up and released
    // within the loop.
    TProcessingGroupSession* run = nullptr;
    ASSERT_EQ(TProcessingGroupSession::Create(&run), S_OK);
    run->Init(project_.Get(), &index_, true);
    run->RunOptions().SetStopGoEngine(c.stop_go);
    run->RunOptions().SetKinematicEngine(c.kinematic);
    // The recorder is shared by all cases, so the requests of the previous run must go before two
    // are counted again.
    sessions_.record.exports.clear();
    EXPECT_EQ(run->StartSession(env.Get(), log_.Get()), S_OK);
    ASSERT_EQ(sessions_.record.exports.size(), 2u);
    for (const TExportRequest& request : sessions_.record.exports)
      EXPECT_EQ(request.code_only, c.code_only) << int(c.stop_go) << " " << int(c.kinematic);
    run->EndSession(false);
    RemoveRunFolder(run);
    run->Release();
  }
}

// One of the two exports is refused, which costs an error line but neither stops the other export
// nor the sessions after it.
TEST_F(RunSetup, AFailedExportIsLoggedAndTheRunGoesOnWithItsSessions) {
  SamplePair();
  sessions_.record.failing_export = 1;
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK) << "once sessions are inserted the set-up succeeds";
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "processing:1", "dops"}));
  EXPECT_TRUE(Logged("Can not create RXD export session", kLogError));
}

TEST_F(RunSetup, ASessionThatCannotBeMadeIsLoggedAndNotAwaited) {
  SamplePair();
  // The factory refuses the static session, and the log line carries its answer, 0x80004001, which
  // is E_NOTIMPL. With no result awaited, the DOP session is left out too, while the exports
  // inserted earlier remain.
  sessions_.record.failing_processing = true;
  EXPECT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "export"})) << "no DOP session without a result to count";
  EXPECT_EQ(run_->AwaitedResults(), 0);
  EXPECT_TRUE(Logged("The static processing session of the run cannot be made (0x80004001)", kLogError));
}

TEST_F(RunSetup, WithoutTheExportFilterTheRunSaysWhyAndInsertsNothing) {
  SamplePair();
  sessions_.record.without_export_filter = true;
  // A missing filter stops the set-up before the first child, unlike a single refused export.
  // S_FALSE still passes a SUCCEEDED check, so a caller has to compare the value to notice it.
  EXPECT_EQ(run_->StartSession(env.Get(), log_.Get()), S_FALSE);
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(run_->ChildCount(), 0u);
  bool said = false;
  for (const TLogLine& line : LogLines())
    said |= line.kind == kLogError && line.text.find("export filter") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(RunSetup, AJobWithoutVectorsHasNothingToProcess) {
  Point("lonely", kXyz0759);
  // This answer is a success code too, and the log entry is a report and not an error: an empty
  // job is no failure.
  EXPECT_EQ(run_->StartSession(env.Get(), log_.Get()), KV_S_RUN_NOTHING_TO_PROCESS);
  EXPECT_TRUE(Made().empty());
  EXPECT_TRUE(Logged("There are no vectors for processing", kLogReport));
}

// Both occupations of the sample pair belong to its vector, so none is wanted and the run goes
// straight to the processing stage.
TEST_F(RunSetup, AutoImportWithoutWantedOccupationsRunsAsWithout) {
  SamplePair();
  run_->RunOptions().SetUseAutoImport(1);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_FALSE(run_->ImportStageStarted());
  EXPECT_EQ(Made(), (std::vector<std::string>{"export", "export", "processing:1", "dops"}));
}

class RunImportStage : public RunSetup {
 protected:
  // Adds an occupation that no vector uses, which makes it a candidate for import, and switches
  // automatic import on. It must be called before StartSession, where the choice of the first
  // stage is made.
  void LoneOccupation() {
    lone_ = Occupation({.name = "lone.05o", .point = Point("lone", kXyz0759).Get(),
                        .source = Source("lone.05o").Get(), .start = 0, .end = 600, .receiver = "RL"});
    run_->RunOptions().SetUseAutoImport(1);
  }
  ComPtr<IPropertyObject> lone_;
};

TEST_F(RunImportStage, OccupationsWithoutObservationsAreImportedForFirstAndThenTheRunIsSetUp) {
  SamplePair();
  LoneOccupation();
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_TRUE(run_->ImportStageStarted());
  EXPECT_FALSE(run_->IsSetUp());
  // Until the import has ended it is the only child; the exports and processing sessions are made
  // later, when the run has been set up.
  EXPECT_EQ(Made(), std::vector<std::string>{"import"});
  EXPECT_EQ(sessions_.record.wanted, std::vector<IPropertyObject*>{lone_.Get()})
      << "occupations of a vector have their observation already";

  std::vector<HRESULT> ends;
  RunToEnd(&ends);
  ASSERT_GE(ends.size(), 2u);
  // Here the end of a stage is not the end of the run: this answer tells the host to keep polling,
  // and by then the children of the processing stage are in place.
  EXPECT_EQ(ends[0], kSessionGoesOn) << "the end of the import stage goes on with the processing stage";
  EXPECT_TRUE(run_->IsSetUp());
  EXPECT_EQ(Made(), (std::vector<std::string>{"import", "export", "export", "processing:1", "dops"}));
  EXPECT_EQ(run_->AwaitedResults(), 2) << "the import session is no result the run waits for";
  ASSERT_EQ(sessions_.record.results_steps.size(), 2u);
  EXPECT_NE(sessions_.record.results_steps[1], kSessionGoesOn);
}

TEST_F(RunImportStage, KinematicAndStopGoOccupationsAreWantedOnlyWhenTheirWorkIsOn) {
  SamplePair();
  LoneOccupation();
  // The two occupations differ in kind, 4 for kinematic and 6 for stop-and-go, and only the
  // kinematic work is switched on below.
  auto kinematic = Occupation({.name = "kin.05o", .source = Source("kin.05o").Get(), .start = 0, .end = 600,
                               .kind = 4, .receiver = "RK"});
  auto stop_go = Occupation({.name = "sg.05o", .source = Source("sg.05o").Get(), .start = 0, .end = 600, .kind = 6,
                             .receiver = "RS"});
  run_->RunOptions().SetEnableKinematic(1);
  run_->RunOptions().SetEnableGo(0);
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  const auto& wanted = sessions_.record.wanted;
  // Single members are looked up because the lone occupation is in the set as well.
  EXPECT_NE(std::find(wanted.begin(), wanted.end(), kinematic.Get()), wanted.end());
  EXPECT_EQ(std::find(wanted.begin(), wanted.end(), stop_go.Get()), wanted.end());
}

TEST_F(RunImportStage, AnImportThatEndsWithoutCommitSetsNothingUp) {
  SamplePair();
  LoneOccupation();
  sessions_.record.import_state = E_FAIL;
  // The start itself succeeds; the import's failure shows only when the run is polled, and
  // RunToEnd then ends it without commit.
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  RunToEnd();
  EXPECT_FALSE(run_->IsSetUp());
  EXPECT_EQ(Made(), std::vector<std::string>{"import"});
}

TEST_F(RunImportStage, TheObjectFilterKeepsRejectedOccupationsOutOfTheImport) {
  SamplePair();
  LoneOccupation();
  ComPtr<IObjectFilter> filter;
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  // The selection holds the vector alone, so the filter rejects the lone occupation, which would
  // otherwise start the import stage. The filter has to be set before the start, where the wanted
  // occupations are collected.
  selection.insert(vector_.Get(), false);
  ASSERT_EQ(KVCoCreateCommonObjectFilter(&filter, selection.get(), true, true, false, nullptr), S_OK);
  run_->SetObjectFilter(filter.Get());
  ASSERT_EQ(run_->StartSession(env.Get(), log_.Get()), S_OK);
  EXPECT_FALSE(run_->ImportStageStarted()) << "the lone occupation is no part of the selection";
}

}  // namespace
