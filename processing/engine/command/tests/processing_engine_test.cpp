// The processing engine as the host meets it: its command entries, which
// selections it applies to, the run it makes of a selection (the job, the
// object filter, the options copied and overlaid with run parameters), the
// agents it registers in a project environment and the control window's
// class it keeps.
#include <gtest/gtest.h>

#include "framework/propobj/property_access.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_environment.h"
#include "platform/ui/window.h"
#include "processing/engine/command/engine_ids.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/filter/occup_filter.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/run/processing_group_session.h"
#include "processing/results/agents/vector_creator.h"
#include "processing/results/agents/vector_qa.h"

namespace {

// One engine object seen through three interfaces, beside a small job: occupation a on P1,
// occupation b on P2 and an observation made of the two. The tests pick selections from these
// objects and check what the engine answers or what run it makes.
class ProcessingEngine : public JobTest {
 protected:
  ProcessingEngine() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    // As asks the same object for another interface, so all three pointers share one state and
    // each holds its own reference. An option changed on the engine shows in the runs that engine_
    // makes afterwards.
    engine_ = command_.As<IEngine>();
    options_ = command_.As<IPropertyObject>();
    point_ = Point("P1", std::array<double, 3>{1, 2, 3});
    auto a = Occupation({.name = "a.05o", .point = point_.Get(), .source = Source("a.05o").Get(), .end = 600});
    auto b = Occupation({.name = "b.05o", .point = Point("P2").Get(), .source = Source("b.05o").Get(), .end = 600});
    vector_ = Observation("P1-P2", 1, {a.Get()}, {b.Get()}, point_.Get(), nullptr);
    occupation_ = a;
  }

  // Returned by value, so a set built inside a call's argument list lives until that whole
  // expression ends, long enough for the callee to read the pointer from get().
  TComPropertyObjectSet Selection(std::initializer_list<IPropertyObject*> objects) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* o : objects) set.insert(o, false);
    return set;
  }
  // The run the engine makes of a selection, or null with the answer.
  TProcessingGroupSession* Run(const TComPropertyObjectSet& selection, HRESULT* answer) {
    ComPtr<IEngineSession> session;
    *answer = engine_->CreateEngineSession(selection.get(), env.Get(), 0x12, &session);
    // The fixture keeps the reference, which lets Run hand back a bare pointer that stays valid
    // until the test ends. A refused selection stores a null here and returns null.
    runs_.push_back(session);
    // An unchecked downcast: it relies on the engine making its sessions as
    // TProcessingGroupSession. A second session type in the engine would need a dynamic_cast here.
    return static_cast<TProcessingGroupSession*>(session.Get());
  }
  ComPtr<IPropertyObjectCommand> command_;
  ComPtr<IEngine> engine_;
  ComPtr<IPropertyObject> options_;
  std::vector<ComPtr<IEngineSession>> runs_;
  ComPtr<IPropertyObject> point_, occupation_, vector_;
};

// The first argument of each getter picks the entry, 0 or 1. The texts and numbers are compared
// literally, so a change to any of them in the engine must be made here too.
TEST_F(ProcessingEngine, OffersItsTwoEntriesWithTheirTextsAndNumbers) {
  uint32_t count = 0;
  ASSERT_EQ(command_->get_SubIdCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  YString name, comment;
  command_->get_Name(0, nullptr, &name);
  command_->get_Comment(0, &comment);
  EXPECT_EQ(name, "&Omnisat PostProcessing");
  EXPECT_EQ(comment, "GPS/GLONASS measurements PostProcessing\nOmnisat PostProcessing");
  command_->get_Name(1, nullptr, &name);
  command_->get_Comment(1, &comment);
  EXPECT_EQ(name, "&DGPS PostProcessing");
  EXPECT_EQ(comment, "GPS/GLONASS measurements PostProcessing\nDGPS PostProcessing");
  uint32_t id = 0, priority = 0;
  command_->get_CommandId(0, &id);
  EXPECT_EQ(id, 5001u);
  command_->get_CommandId(1, &id);
  EXPECT_EQ(id, 5003u);
  command_->get_Priority(1, &priority);
  EXPECT_EQ(priority, 6000u);
  // GetEntry belongs to the implementation class, so the interface pointer is cast back to it. The
  // cast is checked before use because a null would end the test program instead of failing one
  // test.
  auto* engine = dynamic_cast<TProcessingEngine*>(command_.Get());
  ASSERT_NE(engine, nullptr);
  const TCommandEntry* main = engine->GetEntry(0);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->group, 0x80u);
  EXPECT_EQ(main->shortcut, 0x76);
  EXPECT_EQ(engine->GetEntry(1)->shortcut, 0x76);
}

TEST_F(ProcessingEngine, AnswersItsCategoriesAndTheOptionsType) {
  auto categories = command_.As<IKorvelToolsClassCategory>();
  ASSERT_TRUE(categories);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelCommand), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelOptions), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelClass), S_OK);
  // S_FALSE is a success code in COM, so a "no" has to be compared exactly; a check with SUCCEEDED
  // would take it for a yes.
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelImportFilter), S_FALSE);
  ASSERT_TRUE(options_);
  EXPECT_EQ(options_->GetMapFactory(), TProcessingOptions::OptionsFactory()) << "its factory is the options factory";
}

TEST_F(ProcessingEngine, AppliesToTheJobAndToGpsObservationsButNeverAsItsSecondEntry) {
  EXPECT_EQ(command_->CmdIsApplicable(Selection({project_.Get()}).get(), env.Get(), 0, 0), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(Selection({vector_.Get()}).get(), env.Get(), 0, 0), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(Selection({point_.Get()}).get(), env.Get(), 0, 0), S_FALSE);
  // One object of the wrong kind spoils the selection here, although CreateEngineSession accepts a
  // point beside an observation, as ObservationsMakeARunOnTheirJobFilteredByTheSelection shows.
  // The two checks follow different rules and must not be merged.
  EXPECT_EQ(command_->CmdIsApplicable(Selection({vector_.Get(), point_.Get()}).get(), env.Get(), 0, 0), S_FALSE);
  // The same two selections that entry 0 accepts above, asked again with entry 1, so the refusal
  // can only come from the entry.
  for (auto* o : {project_.Get(), vector_.Get()})
    EXPECT_EQ(command_->CmdIsApplicable(Selection({o}).get(), env.Get(), 1, 0), S_FALSE);
}

TEST_F(ProcessingEngine, CannotRunWithoutAnObject) {
  uint32_t state = 0;
  EXPECT_EQ(command_->CmdCanExecute(Selection({}).get(), 0, &state, env.Get()), S_FALSE);
  EXPECT_EQ(command_->CmdCanExecute(Selection({vector_.Get()}).get(), 0, &state, env.Get()), S_OK);
}

TEST_F(ProcessingEngine, RefusesMissingArgumentsAndSelectionsWithoutWork) {
  ComPtr<IEngineSession> session;
  EXPECT_EQ(engine_->CreateEngineSession(nullptr, env.Get(), 0, &session), E_POINTER);
  // The selection is empty as well, yet the answer is E_POINTER and not KV_E_NOTHING_TO_PROCESS:
  // the missing output pointer counts before the content of the selection.
  EXPECT_EQ(engine_->CreateEngineSession(Selection({}).get(), env.Get(), 0, nullptr), E_POINTER);
  auto other_job = New(CLSID_HostProject);
  // Three ways to have no work: nothing selected, objects without any observation, and two jobs at
  // once, where no single job could own the run.
  const std::pair<const char*, TComPropertyObjectSet> cases[] = {
      {"empty", Selection({})},
      {"a point and an occupation", Selection({point_.Get(), occupation_.Get()})},
      {"two jobs", Selection({project_.Get(), other_job.Get()})}};
  for (const auto& [what, selection] : cases) {
    ComPtr<IEngineSession> none;
    EXPECT_EQ(engine_->CreateEngineSession(selection.get(), env.Get(), 0, &none), KV_E_NOTHING_TO_PROCESS) << what;
    // A refusal must also leave the output empty, so a caller that looks only at the pointer does
    // not start a run.
    EXPECT_FALSE(none) << what;
  }
}

TEST_F(ProcessingEngine, TheJobAloneMakesAWholeJobRunThatPassesEveryObject) {
  HRESULT answer = E_FAIL;
  TProcessingGroupSession* run = Run(Selection({project_.Get()}), &answer);
  ASSERT_EQ(answer, S_OK);
  EXPECT_EQ(run->Project(), project_.Get());
  EXPECT_TRUE(run->WholeProject());
  // The value Run passes to CreateEngineSession, handed through unchanged.
  EXPECT_EQ(run->Flags(), 0x12u);
  ASSERT_NE(run->ObjectFilter(), nullptr);
  // The point was not selected itself; it passes because the whole job was. In the next test an
  // unselected point is turned away.
  EXPECT_EQ(run->ObjectFilter()->Test(point_.Get()), kFilterAccepts);
}

TEST_F(ProcessingEngine, ObservationsMakeARunOnTheirJobFilteredByTheSelection) {
  HRESULT answer = E_FAIL;
  TProcessingGroupSession* run = Run(Selection({point_.Get(), vector_.Get()}), &answer);
  ASSERT_EQ(answer, S_OK);
  // The selection holds no job object, so the engine has to find the job through the selected
  // objects.
  EXPECT_EQ(run->Project(), project_.Get());
  EXPECT_FALSE(run->WholeProject());
  ASSERT_NE(run->ObjectFilter(), nullptr);
  EXPECT_EQ(run->ObjectFilter()->Test(vector_.Get()), kFilterAccepts);
  auto unselected = Point("elsewhere");
  // Any answer other than acceptance will do, so the test does not tie the filter to one
  // particular form of refusal.
  EXPECT_NE(run->ObjectFilter()->Test(unselected.Get()), kFilterAccepts);
}

TEST_F(ProcessingEngine, TheRunCopiesTheOptionsAndLaterEditsDoNotReachIt) {
  auto* engine = dynamic_cast<TProcessingEngine*>(command_.Get());
  engine->SetElevationMask(22);
  engine->SetStopGoEngine(5);
  HRESULT answer = E_FAIL;
  TProcessingGroupSession* run = Run(Selection({project_.Get()}), &answer);
  ASSERT_EQ(answer, S_OK);
  // Changed only after the run exists. Had the run kept a reference to the engine's options, the
  // mask below would read 5 instead of 22.
  engine->SetElevationMask(5);
  EXPECT_EQ(run->RunOptions().GetElevationMask(), 22);
  EXPECT_EQ(run->RunOptions().GetStopGoEngine(), 5);
}

TEST_F(ProcessingEngine, ExecuteOverlaysTheRunParametersOfItsStorageOnly) {
  auto* engine = dynamic_cast<TProcessingEngine*>(command_.Get());
  engine->SetElevationMask(22);
  ComPtr<IPropStorage> storage;
  ASSERT_EQ(KVCoCreatePropStorage(&storage), S_OK);
  // Both values are stored as text and must be converted on reading: "12" becomes the number 12,
  // and "RTK FIXED" becomes engine mode 8, as the checks below show.
  storage->WriteValue("ElevationMask", TStoredBinValue::Text("12"));
  storage->WriteValue("KinematicEngineMode", TStoredBinValue::Text("RTK FIXED"));

  ComPtr<IUnknown> result;
  // The call passes 1 after the selection, yet the sub-id read back from the run's flags is 0.
  ASSERT_EQ(command_->CmdExecute(Selection({project_.Get()}).get(), 1, 0, env.Get(), nullptr, storage.Get(), &result),
            S_OK);
  // The bare pointer outlives the temporary interface pointer because result still holds a
  // reference to the session; result must therefore stay in scope while run is used.
  auto* run = dynamic_cast<TProcessingGroupSession*>(result.As<IEngineSession>().Get());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->RunOptions().GetElevationMask(), 12);
  EXPECT_EQ(run->RunOptions().GetKinematicEngine(), 8);
  EXPECT_EQ(SubIdOfSessionFlags(run->Flags()), 0) << "every run is made as the main command";
  // The overlay went into the run's copy: 12 there, still 22 in the engine.
  EXPECT_EQ(engine->GetElevationMask(), 22) << "the engine's own settings stay";

  ComPtr<IUnknown> plain;
  ASSERT_EQ(command_->CmdExecute(Selection({project_.Get()}).get(), 0, 0, env.Get(), nullptr, nullptr, &plain), S_OK);
  run = dynamic_cast<TProcessingGroupSession*>(plain.As<IEngineSession>().Get());
  ASSERT_NE(run, nullptr);
  // With no storage the run has the engine's plain settings, 22 and mode 0. A leak from the first
  // execute would show here as 12 and 8.
  EXPECT_EQ(run->RunOptions().GetElevationMask(), 22);
  EXPECT_EQ(run->RunOptions().GetKinematicEngine(), 0);

  // The storage is the execute's only: a run made directly reads none.
  HRESULT answer = E_FAIL;
  EXPECT_EQ(Run(Selection({project_.Get()}), &answer)->RunOptions().GetElevationMask(), 22);
}

TEST_F(ProcessingEngine, KeepsTheControlWindowClassWhileItLives) {
  // Registering a class name that is already taken fails, so a false answer proves that the engine
  // holds the name.
  EXPECT_FALSE(RegisterClass(kvprocessing::kControlWindowClass, &DefWindowProc)) << "the engine registered it";
  // All three pointers must go, since each holds a reference to the same object; with one left,
  // the engine would live on and keep the class registered.
  command_.Reset();
  engine_.Reset();
  options_.Reset();
  EXPECT_TRUE(RegisterClass(kvprocessing::kControlWindowClass, &DefWindowProc)) << "the engine's end unregistered it";
  // The line above registered the name for the test itself. Left in place, it would still be taken
  // when the next engine in this process is created.
  UnregisterClass(kvprocessing::kControlWindowClass);
}

// Here the engine is not added to the host environment, so the test tells it of an environment by
// calling NotifyEnvironment itself.
class ProcessingEngineEnvironment : public ProcessingEngine {
 protected:
  ProcessingEngineEnvironment() {
    EXPECT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root_.Get(), project_.Get(), &job_env_), S_OK);
  }
  std::vector<ComPtr<IEnvironmentAgent>> Agents() { return TEnvironment::From(job_env_.Get())->Agents(); }
  ComPtr<IUnknown> root_, job_env_;
};

TEST_F(ProcessingEngineEnvironment, AnEnvironmentWithoutAJobGetsNoAgents) {
  // Compared with a count taken beforehand, since the environment may hold agents of its own.
  const size_t before = TEnvironment::From(root_.Get())->Agents().size();
  EXPECT_EQ(command_->NotifyEnvironment(root_.Get(), 0), S_OK);
  EXPECT_EQ(TEnvironment::From(root_.Get())->Agents().size(), before);
  EXPECT_EQ(command_->NotifyEnvironment(env.Get(), 0), S_FALSE) << "no service provider";
}

// Jobs opened the way the host opens them: the host keeps the engine as a
// command of its root environment and tells it of every project
// environment made below that root.
class EngineInOpenJobs : public ProcessingEngine {
 protected:
  // The engine has to be in the root before the first Open, because it learns of a project
  // environment when that environment is made.
  EngineInOpenJobs() {
    EXPECT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    EXPECT_EQ(THostEnvironment::From(root_.Get())->AddHostObject(CLSID_ProcessingEngine, command_.Get()), S_OK);
  }
  // A destructor body runs before any member or base is destroyed, so the environments close while
  // the engine, its index and the jobs still exist.
  ~EngineInOpenJobs() override {
    for (auto& env : envs_)
      if (TEnvironment* framework = TEnvironment::From(env.Get())) framework->Close();
  }
  // The bare pointer is owned by envs_, so callers need not keep it. The local env hides the
  // fixture member of the same name.
  IUnknown* Open(IPropertyObject* project) {
    ComPtr<IUnknown> env;
    EXPECT_EQ(KVCoCreateProjectEnvironment(root_.Get(), project, &env), S_OK);
    envs_.push_back(env);
    return env.Get();
  }
  // One index serves every job the engine knows, which is why opening one job could disturb the
  // groups of another.
  TOccupIndex& Index() { return dynamic_cast<TProcessingEngine*>(command_.Get())->OccupationIndex(); }
  // An occupation of the job's file group "S" of receiver "R1", on the
  // point or moving, made in the context.
  ComPtr<IPropertyObject> GroupMember(IPropertyObject* job, IPropertyObject* point, POExecutionContext* ctx) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    // Members share the receiver, the group name and the same two hours, so only the job and the
    // point tell them apart.
    const TGPSTimeNS from(kDay, 0), to(kDay + 7200, 0);
    o->set_Value_raw(6, &from, 0, 0, nullptr);
    o->set_Value_raw(7, &to, 0, 0, nullptr);
    o->set_Value(53, Text("R1"), 0, 0, nullptr);
    o->set_Value(51, Text("S"), 0, 0, nullptr);
    // Without a point the occupation counts as moving; this is the only difference between the two
    // sorts the tests mix.
    if (point != nullptr) o->set_Object(2, point, 0, nullptr, -1);
    // The owner is set last, so the occupation joins its job with times, receiver, group and point
    // already in place.
    o->set_Object(kPropOwner, job, ctx != nullptr, ctx, -1);
    return o;
  }
  template <class F>
  void InContext(IUnknown* env, F change) {
    // A failed ASSERT returns from this helper only: the change is skipped and the failure
    // recorded, but the calling test goes on.
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", env, true), S_OK);
    change(&ctx);
    ctx.Release(true, false);
  }
  // Property 15 is the kind the occupation filter assigns; the results keep the order of the list
  // passed in.
  static std::vector<int> Kinds(const std::vector<ComPtr<IPropertyObject>>& occupations) {
    std::vector<int> kinds;
    for (const auto& o : occupations) kinds.push_back(GetPropertyByte(o.Get(), 15));
    return kinds;
  }

  ComPtr<IUnknown> root_;
  std::vector<ComPtr<IUnknown>> envs_;
};

TEST_F(EngineInOpenJobs, AJobsEnvironmentGetsTheVectorCreatorTheOccupationFilterAndTheQualityCheckInThatOrder) {
  IUnknown* env = Open(project_.Get());
  const auto agents = TEnvironment::From(env)->Agents();
  // Must be an ASSERT, because the next lines index the list.
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_NE(dynamic_cast<TVectorCreator*>(agents[0].Get()), nullptr) << "first the vector creator";
  EXPECT_NE(dynamic_cast<TOccupFilter*>(agents[1].Get()), nullptr) << "then the occupation filter";
  EXPECT_NE(dynamic_cast<TVectorQA*>(agents[2].Get()), nullptr) << "last the quality check";
}

TEST_F(EngineInOpenJobs, OpeningAJobForgetsWhatTheIndexKnewOfThatJobOnly) {
  // An occupation of the second job entered in the index, which then left
  // its job while no environment of the job was open to tell the index.
  const ComPtr<IPropertyObject> second = New(CLSID_HostProject);
  const auto gone = GroupMember(second.Get(), nullptr, nullptr);
  const auto kept = GroupMember(second.Get(), nullptr, nullptr);
  // Both gone and kept are in the job by now, yet the count is 1: with no environment open, only
  // the occupation asked about is entered. Asking is therefore a needed step here, not just a
  // check.
  ASSERT_EQ(Index().GetGroup(gone.Get())->count(), 1u);
  gone->set_Object(kPropOwner, nullptr, 0, nullptr, -1);

  const auto first_member = GroupMember(project_.Get(), nullptr, nullptr);
  Open(project_.Get());
  // Held, so a group the index dropped can still be asked.
  const ComPtr<IPropertyObjectSet> first_group(Index().GetGroup(first_member.Get()));
  ASSERT_TRUE(first_group);
  ASSERT_EQ(first_group->count(), 1u);

  // The step under test. If the index kept its old knowledge of this job, the group asked for next
  // would hold gone as well as kept, 2 instead of 1.
  Open(second.Get());
  IPropertyObjectSet* second_group = Index().GetGroup(kept.Get());
  ASSERT_NE(second_group, nullptr);
  EXPECT_EQ(second_group->count(), 1u) << "the opened job's group holds its own occupation only";
  // Compares the set objects themselves, not their contents: a group dropped and built anew would
  // also count 1. The reference in first_group keeps the old address from being reused, so equal
  // pointers do mean the same group.
  EXPECT_EQ(Index().GetGroup(first_member.Get()), first_group.Get()) << "the other open job keeps its groups";
  EXPECT_EQ(first_group->count(), 1u);
}

TEST_F(EngineInOpenJobs, ADeletionInAJobOpenedBeforeAnotherStillReclassifiesItsFileGroup) {
  IUnknown* first_env = Open(project_.Get());
  auto p1 = Point("P1"), p2 = Point("P2");
  std::vector<ComPtr<IPropertyObject>> group;
  // All four join within one context, and the kinds are read only after it has been released.
  InContext(first_env, [&](POExecutionContext* ctx) {
    group.push_back(GroupMember(project_.Get(), p1.Get(), ctx));
    group.push_back(GroupMember(project_.Get(), nullptr, ctx));
    group.push_back(GroupMember(project_.Get(), nullptr, ctx));
    group.push_back(GroupMember(project_.Get(), p2.Get(), ctx));
  });
  ASSERT_EQ(Kinds(group), (std::vector<int>{5, 6, 6, 5})) << "two on points and two moving: stop-and-go";

  const ComPtr<IPropertyObject> second = New(CLSID_HostProject);
  // Opening another job must not take the first one's changes away from the engine; the deletion
  // below tests exactly that.
  Open(second.Get());
  InContext(first_env, [&](POExecutionContext* ctx) { group[2]->DestroyObject(1, ctx); });
  // The deleted member is left out of the list. With one of two moving occupations gone, the kinds
  // fall from 5 to 3 on the points and from 6 to 4 for the moving one; a missed deletion would
  // leave 5, 6, 5.
  EXPECT_EQ(Kinds({group[0], group[1], group[3]}), (std::vector<int>{3, 4, 3}))
      << "one moving occupation left: static and kinematic again";
}

}  // namespace
