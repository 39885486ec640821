// What a processing run relies on from the sessions of the import stage
// and the DOP count, from the settings dialog and from the event positions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/framework/environment.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "processing/results/autoimport/net_import_session.h"
#include "processing/results/autoimport/settings_page.h"
#include "processing/results/autoimport/tests/loopback_soap_service.h"
#include "processing/results/dops/count_dops_session.h"
#include "processing/results/events/event_positions.h"
#include "processing/results/tests/support/stand_in_run.h"

namespace {

// Starts a session and ends it as the host does once it has finished;
// answers the end's answer (E_ABORT when it never finishes).
HRESULT RunSession(IEngineSession* session, HRESULT* state) {
  if (session->StartSession(nullptr, nullptr) != S_OK) return E_FAIL;
  for (int i = 0; i < 2500 && session->IsFinished() != S_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (session->IsFinished() != S_OK) return E_ABORT;
  uint8_t percent = 0;
  *state = session->GetProgressState(&percent);
  return session->EndSession(*state == S_OK);
}

TEST(ImportStageSession, KeepsItsRunAndWantedOccupationsAndCommits) {
  // The service of the "ServiceAddress" setting names no file: the stage
  // then imports nothing and the run goes on.
  setenv("no_proxy", "*", 1);
  kvresults::testing::TLoopbackSoapService service(R"({"answer": {"kind": "files", "files": []}})");
  ASSERT_TRUE(service.Started()) << service.Problem();
  RegisterHostObjectModel();
  ComPtr<IUnknown> root;
  ASSERT_EQ(KVCoGetRootEnvironment(&root), S_OK);
  ASSERT_EQ(WriteProperty(root.Get(), "ServiceAddress", TStoredBinValue::Text(service.Address()), CLSID_Options),
            S_OK);
  ComPtr<IPropertyObject> project;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostProject, nullptr, &project), S_OK);
  TStandInRun run(project.Get());
  TComPropertyObjectSet wanted = TComPropertyObjectSet::NewObj(1, false);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateNetImportSession(&run, wanted.get(), &session), S_OK);
  auto* import = dynamic_cast<CNetImportSession*>(session.Get());
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->OwningRun(), &run);
  EXPECT_EQ(import->Wanted(), wanted.get());
  uint8_t percent = 50;
  EXPECT_EQ(session->GetProgressState(&percent), kSessionWorking);
  EXPECT_EQ(percent, 0);
  HRESULT state = E_FAIL;
  EXPECT_EQ(RunSession(session.Get(), &state), S_OK);
  EXPECT_EQ(state, S_OK) << "the stage ends with commit, so the run goes on";
  EXPECT_EQ(run.commits, 0) << "the import is no result the run waits for";
  EXPECT_TRUE(import->FileAddress().empty());
  project->DestroyObject(0, nullptr);
}

using DopSessionOfAJob = HostModelTest;

TEST_F(DopSessionOfAJob, IsInitialisedWithItsGroupAndTheGroupsProject) {
  const ComPtr<IPropertyObject> project = New(CLSID_HostJob);
  TStandInRun run(project.Get(), 1);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
  auto* dops = dynamic_cast<TCountDOPsSession*>(session.Get());
  ASSERT_NE(dops, nullptr);
  EXPECT_EQ(dops->Group(), &run);
  EXPECT_EQ(dops->Project(), project.Get());
  uint8_t percent = 50;
  EXPECT_EQ(session->GetProgressState(&percent), kSessionWorking);
  EXPECT_EQ(percent, 0);
}

TEST(DopSession, CountsItsCommitAndReachesTheResultsStep) {
  TStandInRun run(nullptr, 1);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
  HRESULT state = E_FAIL;
  EXPECT_EQ(RunSession(session.Get(), &state), S_OK);
  EXPECT_EQ(run.commits, 1);
  EXPECT_EQ(run.results_steps, 1);
}

TEST(DopSession, AResultsStepThatGoesOnIsNoFailureOfTheSession) {
  TStandInRun run(nullptr, 2);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
  HRESULT state = E_FAIL;
  EXPECT_EQ(RunSession(session.Get(), &state), S_OK) << "an end that goes on would keep the host polling it";
  EXPECT_EQ(run.results_steps, 1);
}

TEST(AutoImportSettings, TheSetupRunnerShowsTheDialogOnceForItsEnvironmentAndClosesIt) {
  // No browser in this binary: the dialog runs without its page.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  kvui::ResetPromptScript();
  ComPtr<IUnknown> environment;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &environment), S_OK);
  kvui::AddScriptedAnswer({"", CNetImportDlg::kHelpId, "Cancel"});
  RunNetImportSettings(environment.Get());
  int shown = 0;
  for (const kvui::PromptRecord& prompt : kvui::PromptTranscript())
    shown += prompt.kind == "Dialog" && prompt.id == CNetImportDlg::kHelpId ? 1 : 0;
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_EQ(FindWindow("ElementDialog", nullptr), nullptr) << "the dialog's window is gone";
  TStoredBinValue rect;
  EXPECT_EQ(ReadProperty(environment.Get(), "Processing\\Autoimpot options dialog size", rect, CLSID_Options), S_OK)
      << "it closed storing its rectangle in its environment's settings";
  kvui::ResetPromptScript();
}

// The calls the event positions saw: the fan, the run and whether an
// execution context was current.
struct TEventPositionsCall {
  const TProcFan* fan = nullptr;
  TProcessingRun* run = nullptr;
  bool inside_context = false;
};
std::vector<TEventPositionsCall> event_position_calls;

void RecordEventPositionsCall(const TProcFan& fan, TProcessingRun* run) {
  event_position_calls.push_back({&fan, run, CurrentContext() != nullptr});
}

TEST(EventPositions, EachCallNamesItsFanAndRunAndWhetherAContextWasCurrent) {
  event_position_calls.clear();
  const TEventPositionsObserver before = SetEventPositionsObserver(&RecordEventPositionsCall);
  TStandInRun run;
  TProcFan first, second;
  ComputeEventPositions(first, &run);
  {
    POExecutionContext context;
    ASSERT_EQ(context.Init("Process", nullptr, nullptr, true), S_OK);
    ComputeEventPositions(second, &run);
    context.Release(true, false);
  }
  SetEventPositionsObserver(before);
  const auto calls = event_position_calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].fan, &first);
  EXPECT_EQ(calls[0].run, &run);
  EXPECT_FALSE(calls[0].inside_context);
  EXPECT_EQ(calls[1].fan, &second);
  EXPECT_TRUE(calls[1].inside_context);
  event_position_calls.clear();
}

}  // namespace
