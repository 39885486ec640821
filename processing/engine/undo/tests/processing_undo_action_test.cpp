// The processing run's undo actions on the host's objects, in a project
// environment with its undo manager: a run is one step; undo puts back
// what the snapshots hold and what the framework recorded, redo brings the
// run's results back, each one step; residuals, which no undo records,
// follow the runs too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/undo_templates.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/host/objects/host_values.h"
#include "platform/host/objects/tests/residual_records.h"
#include "processing/engine/undo/processing_undo_action.h"

namespace {

constexpr int32_t kName = 1, kDX = 19, kDY = 20, kSolution = 60, kMessage = 98;

// Holds an action the way the run does (its own reference).
struct ActionRef {
  explicit ActionRef(TProcessingUndoAction* a) : action(a) { action->AddRefAction(); }
  ~ActionRef() { action->ReleaseAction(); }
  TProcessingUndoAction* operator->() const { return action; }
  TProcessingUndoAction* action;
};

struct PostCounter : TPOPostTarget {
  PostCounter() : events(this) {}
  HRESULT ReceivePostC(const TModifyPost& post) override {
    if (post.GetAction() == -1) ++restored;
    return S_OK;
  }
  TPropertyObjectEventsImpl events;
  int restored = 0;
};

// One residual epoch record: the first-kind and second-kind carrier
// residuals of satellites 1, 2, ... in metres.
std::vector<uint8_t> Epoch(int32_t seconds, std::vector<float> first, std::vector<float> second = {}) {
  std::vector<uint8_t> r(kResidualEpochHeadBytes, 0);
  std::memcpy(&r[0], &seconds, 4);
  r[8] = static_cast<uint8_t>(first.size());
  r[9] = static_cast<uint8_t>(second.size());
  auto entries = [&](const std::vector<float>& values, uint16_t flags) {
    for (size_t i = 0; i < values.size(); ++i) {
      uint8_t e[8] = {};
      std::memcpy(e, &flags, 2);
      e[2] = static_cast<uint8_t>(i + 1);
      std::memcpy(e + 4, &values[i], 4);
      r.insert(r.end(), e, e + 8);
    }
  };
  entries(first, 0);
  entries(second, 0x10);
  return r;
}

using Records = ResidualRecords;

void StoreResiduals(IPropertyObject* o, const Records& records) {
  ComPtr<IResidualStore> store;
  ASSERT_EQ(o->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()), S_OK);
  store->RemoveAll();
  for (const auto& r : records) ASSERT_EQ(store->AddEpoch(r.data(), static_cast<uint32_t>(r.size())), S_OK);
}

struct ProcessingUndoTest : ::testing::Test {
  ProcessingUndoTest() {
    RegisterHostObjectModel();
    EXPECT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
    fixture.Adopt(project.Get());
  }
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  uint32_t Steps(bool redo) { return Manager()->GetStepCount(redo); }

  // A vector of the project, made outside any step.
  ComPtr<IPropertyObject> Vector(const char* name, double dx) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostStaticVector, env.Get(), &o), S_OK);
    fixture.Adopt(o.Get());
    o->set_Object(50, project.Get(), 0, nullptr, 0);
    o->set_Value(kName, TStoredBinValue::Text(name), 0, 0, nullptr);
    o->set_Value(kDX, TStoredBinValue::Of(kBinFloat, dx), 0, 0, nullptr);
    return o;
  }

  // A run: one context of the project's manager holding the run's action
  // (added first, as the run's set-up does) and what `body` writes.
  void Run(const std::function<void(TProcessingUndoAction*, POExecutionContext*)>& body,
           bool send_events = true) {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
    ActionRef action(new TProcessingUndoAction(send_events));
    ComPtr<IOleUndoUnit> unit;
    ASSERT_EQ(KVCoCreateUndoUnit("", ctx.GetUndoManager(), action.action, &unit), S_OK);
    ASSERT_EQ(ctx.GetUndoManager()->Add(unit.Get()), S_OK);
    body(action.action, &ctx);
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }

  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project;
  THostFixture fixture;
};

double DoubleAt(IPropertyObject* o, int32_t id) {
  double d = -1;
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : -999;
}

TEST_F(ProcessingUndoTest, SavingTwiceKeepsTheFirstSnapshotAndRecordingASavedObjectChangesNothing) {
  auto v = Vector("0759-3040", 1.0);
  ActionRef action(new TProcessingUndoAction(true));
  ASSERT_EQ(action->SaveObject(v.Get()), S_OK);
  IStream* first = action->SnapshotOf(v.Get());
  ASSERT_NE(first, nullptr);
  v->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 2.0), 0, 0, nullptr);
  EXPECT_EQ(action->SaveObject(v.Get()), S_FALSE);
  EXPECT_EQ(action->RecordObject(v.Get()), S_FALSE);
  EXPECT_EQ(action->SnapshotOf(v.Get()), first);
  EXPECT_EQ(action->EntryCount(), 1u);
  (*action.action)(nullptr);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 1.0) << "the first snapshot is the one put back";

  auto made = Vector("made", 0);
  ASSERT_EQ(action->RecordObject(made.Get()), S_OK);
  EXPECT_EQ(action->SaveObject(made.Get()), S_FALSE) << "an object noted without snapshot stays so";
  EXPECT_EQ(action->SnapshotOf(made.Get()), nullptr);
  EXPECT_EQ(action->SaveObject(nullptr), E_POINTER);
}

TEST_F(ProcessingUndoTest, ARunIsOneStepThatUndoTakesBackAndRedoBringsBack) {
  auto v = Vector("0759-3040", 1.0);
  v->set_Value(kSolution, TStoredBinValue::Of(kBinUnsigned, uint16_t{4}), 0, 0, nullptr);
  auto w = Vector("0759-0802", 7.0);
  const uint32_t before = Steps(false);
  Run([&](TProcessingUndoAction* action, POExecutionContext* ctx) {
    ASSERT_EQ(action->SaveObject(v.Get()), S_OK);
    ASSERT_EQ(action->SaveObject(w.Get()), S_OK);
    v->set_Value(kDX, TStoredBinValue::Of(kBinFloat, -2022.770), 0, 1, ctx);
    v->set_Value(kSolution, TStoredBinValue::Of(kBinUnsigned, uint16_t{12}), 0, 1, ctx);
    v->set_Value(kMessage, TStoredBinValue::Text("fixed"), 0, 1, ctx);
    // A write the framework does not record: only the snapshot knows it.
    w->set_Value(kDY, TStoredBinValue::Of(kBinFloat, 468.628), 0, 0, nullptr);
  });
  ASSERT_EQ(Steps(false), before + 1);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Steps(false), before);
  EXPECT_EQ(Steps(true), 1u);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 1.0);
  uint16_t solution = 0;
  EXPECT_EQ(v->get_Value_raw(kSolution, &solution, 0), S_OK);
  EXPECT_EQ(solution, 4);
  EXPECT_EQ(TextOf([&] { TStoredBinValue t; v->get_Value(kMessage, &t, 0); return t; }()), "");
  EXPECT_EQ(DoubleAt(w.Get(), kDY), -999) << "the snapshot empties what was empty";

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Steps(false), before + 1);
  EXPECT_EQ(Steps(true), 0u);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), -2022.770);
  EXPECT_EQ(DoubleAt(w.Get(), kDY), 468.628) << "redo brings back what the undo recorded";

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 1.0);
  EXPECT_EQ(DoubleAt(w.Get(), kDY), -999);
  EXPECT_EQ(Steps(true), 1u);
}

TEST_F(ProcessingUndoTest, RestoredObjectsHearEventMinusOneWhenTheActionSendsEvents) {
  auto v = Vector("a", 1.0);
  auto made = Vector("made", 0);
  PostCounter heard_v, heard_made;
  heard_v.events.Attach(v.Get());
  heard_made.events.Attach(made.Get());
  Run([&](TProcessingUndoAction* action, POExecutionContext* ctx) {
    action->SaveObject(v.Get());
    action->RecordObject(made.Get());
    v->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 3.0), 0, 1, ctx);
  });
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(heard_v.restored, 1);
  EXPECT_EQ(heard_made.restored, 0) << "an object without snapshot is not restored";
  Manager()->RedoTo(nullptr);
  EXPECT_EQ(heard_v.restored, 1) << "the redo action holds no snapshot of it";

  Run([&](TProcessingUndoAction* action, POExecutionContext* ctx) {
    action->SaveObject(v.Get());
    v->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 4.0), 0, 1, ctx);
  }, /*send_events=*/false);
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 3.0);
  EXPECT_EQ(heard_v.restored, 1);
  heard_v.events.DetachAll();
  heard_made.events.DetachAll();
}

TEST_F(ProcessingUndoTest, AnObjectTheRunMadeGoesWithUndoAndComesBackWithRedo) {
  ComPtr<IPropertyObject> made;
  Run([&](TProcessingUndoAction* action, POExecutionContext* ctx) {
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostStaticVector, env.Get(), &made), S_OK);
    fixture.Adopt(made.Get());
    made->set_Object(50, project.Get(), 1, ctx, 0);
    made->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 5.5), 0, 1, ctx);
    ASSERT_EQ(action->RecordObject(made.Get()), S_OK);
  });
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_FALSE([&] { ComPtr<IPropertyObject> owner; made->get_Object(50, &owner, 0); return bool(owner); }());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  ComPtr<IPropertyObject> owner;
  made->get_Object(50, &owner, 0);
  EXPECT_EQ(owner.Get(), project.Get());
  EXPECT_EQ(DoubleAt(made.Get(), kDX), 5.5);
}

TEST_F(ProcessingUndoTest, AFailingRestoreEndsTheStepWithItsCodeAndKeepsWhatWasRestored) {
  auto a = Vector("a", 1.0), b = Vector("b", 2.0), c = Vector("c", 3.0);
  ActionRef action(new TProcessingUndoAction(true));
  for (auto* o : {a.Get(), b.Get(), c.Get()}) ASSERT_EQ(action->SaveObject(o), S_OK);
  for (auto* o : {a.Get(), b.Get(), c.Get()}) o->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 9.0), 0, 0, nullptr);
  // b's snapshot is damaged.
  IStream* damaged = action->SnapshotOf(b.Get());
  damaged->Seek(0, STREAM_SEEK_SET, nullptr);
  const uint8_t garbage[4] = {'X', 'X', 'X', 'X'};
  ULONG written = 0;
  damaged->Write(garbage, 4, &written);

  const uint32_t before = Steps(false);
  EXPECT_EQ((*action.action)(nullptr), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(DoubleAt(a.Get(), kDX), 1.0) << "entries before the failure stay restored";
  EXPECT_EQ(DoubleAt(b.Get(), kDX), 9.0);
  EXPECT_EQ(DoubleAt(c.Get(), kDX), 9.0) << "entries after it are not restored";
  EXPECT_EQ(Steps(false), before);

  // Through the manager the failure is the undo's answer.
  ComPtr<IOleUndoUnit> unit;
  ASSERT_EQ(KVCoCreateUndoUnit("Process", Manager(), action.action, &unit), S_OK);
  ASSERT_EQ(Manager()->Add(unit.Get()), S_OK);
  EXPECT_EQ(Manager()->UndoTo(nullptr), STG_E_DOCFILECORRUPT);
}

TEST_F(ProcessingUndoTest, ResidualsNoSnapshotCanHoldAreNotRemovedByTheUndo) {
  auto v = Vector("v", 1.0);
  Run([&](TProcessingUndoAction* action, POExecutionContext*) {
    // A record a damaged job file left: no snapshot can read it back.
    v->set_Value(kPropResiduals, TStoredBinValue::Text("not base64!"), 0, 0, nullptr);
    action->RecordObject(v.Get());
  });
  EXPECT_EQ(Manager()->UndoTo(nullptr), STG_E_DOCFILECORRUPT);
  uint32_t count = 0;
  ComPtr<IResidualStore> store;
  ASSERT_EQ(v->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()), S_OK);
  store->GetEpochCount(&count);
  EXPECT_EQ(count, 1u) << "nothing is removed that redo could not bring back";
}

TEST_F(ProcessingUndoTest, WithoutAManagerTheStepRestoresAndClearsButBuildsNoRedo) {
  auto v = Vector("v", 1.0);
  auto fresh = Vector("fresh", 0);
  StoreResiduals(v.Get(), {Epoch(100, {0.01f, -0.02f})});
  PostCounter heard;
  heard.events.Attach(v.Get());
  ActionRef action(new TProcessingUndoAction(true));
  ASSERT_EQ(action->SaveObject(v.Get()), S_OK);
  ASSERT_EQ(action->RecordObject(fresh.Get()), S_OK);
  v->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 8.0), 0, 0, nullptr);
  StoreResiduals(v.Get(), {Epoch(200, {0.5f})});
  StoreResiduals(fresh.Get(), {Epoch(300, {0.25f}, {0.125f})});

  const uint32_t undo_steps = Steps(false), redo_steps = Steps(true);
  ASSERT_EQ((*action.action)(nullptr), S_OK);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 1.0);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), (Records{Epoch(100, {0.01f, -0.02f})}));
  EXPECT_TRUE(AuxiliaryRecordsOf(fresh.Get()).empty()) << "the store of a recorded object is cleared";
  EXPECT_EQ(heard.restored, 1);
  EXPECT_EQ(Steps(false), undo_steps);
  EXPECT_EQ(Steps(true), redo_steps);
  heard.events.DetachAll();
}

TEST_F(ProcessingUndoTest, TwoRunsWithResidualsUndoUndoRedoGiveTheFirstRunsThenNoneThenTheFirstRunsAgain) {
  auto v = Vector("0759-3040", 0);
  const Records first = {Epoch(1000, {0.003f, -0.004f}, {0.005f}), Epoch(1030, {0.001f})};
  const Records second = {Epoch(1000, {0.006f})};
  // Run 1: the observation held none, so it is noted after storing.
  Run([&](TProcessingUndoAction* action, POExecutionContext*) {
    StoreResiduals(v.Get(), first);
    action->RecordObject(v.Get());
  });
  // Run 2: replacing them takes a snapshot first.
  Run([&](TProcessingUndoAction* action, POExecutionContext*) {
    action->SaveObject(v.Get());
    StoreResiduals(v.Get(), second);
  });
  ASSERT_EQ(AuxiliaryRecordsOf(v.Get()), second);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), first);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(AuxiliaryRecordsOf(v.Get()).empty());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), first);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), second);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), first);
}

TEST_F(ProcessingUndoTest, KinematicActionsLetTheObjectHearUndoAndRedo) {
  auto ray = Vector("ray", 0);
  PostCounter heard;
  heard.events.Attach(ray.Get());
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("RTK", env.Get(), true), S_OK);
  ray->set_Value(kDX, TStoredBinValue::Of(kBinFloat, 1.25), 0, 1, &ctx);
  auto* action = new TKinematicProcessingUndoAction(ray.Get());
  ComPtr<IOleUndoUnit> unit;
  ASSERT_EQ(KVCoCreateUndoUnit("", Manager(), action, &unit), S_OK);
  Manager()->Add(unit.Get());
  unit.Reset();
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  const uint32_t steps = Steps(false);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(heard.restored, 1);
  EXPECT_EQ(DoubleAt(ray.Get(), kDX), 0.0);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(heard.restored, 2);
  EXPECT_EQ(DoubleAt(ray.Get(), kDX), 1.25);
  EXPECT_EQ(Steps(false), steps);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(heard.restored, 3);
  heard.events.DetachAll();
}

TEST(ProcessingUndoTemplates, MakeEmptyActionsOfBothClassesWhileRegistered) {
  ASSERT_EQ(RegisterProcessingUndoActionTemplates(), S_OK);
  EXPECT_EQ(RegisterProcessingUndoActionTemplates(), S_FALSE);
  TUndoAction* made = nullptr;
  ASSERT_EQ(KVCoCreateUndoAction(CLSID_ProcessingUndoAction, &made), S_OK);
  EXPECT_EQ(made->GetClassId(), CLSID_ProcessingUndoAction);
  auto* run = static_cast<TProcessingUndoAction*>(made);
  EXPECT_TRUE(run->SendsEvents());
  EXPECT_EQ(run->EntryCount(), 0u);
  made->ReleaseAction();
  ASSERT_EQ(KVCoCreateUndoAction(CLSID_KinematicProcessingUndoAction, &made), S_OK);
  EXPECT_EQ(made->GetClassId(), CLSID_KinematicProcessingUndoAction);
  EXPECT_EQ(static_cast<TKinematicProcessingUndoAction*>(made)->Object(), nullptr);
  EXPECT_EQ((*made)(nullptr), S_OK) << "an empty action does nothing";
  made->ReleaseAction();

  UnregisterProcessingUndoActionTemplates();
  EXPECT_EQ(KVCoFindUndoActionTemplate(CLSID_ProcessingUndoAction), nullptr);
  EXPECT_EQ(KVCoCreateUndoAction(CLSID_KinematicProcessingUndoAction, &made), REGDB_E_CLASSNOTREG);
}

}  // namespace
