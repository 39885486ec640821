#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "platform/framework/tests/test_classes.h"

namespace {

struct EnvFixture : ::testing::Test {
  EnvFixture() { KVCoCreateEnvironment(true, &env); }
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  ComPtr<IUnknown> env;
};

class TestAgent : public TComObjectRoot, public IEnvironmentAgent {
 public:
  virtual ~TestAgent() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEnvironmentAgent>(this, iid, ppv);
  }
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override {
    log->push_back(tag + std::to_string(pass) + "m" + std::to_string(CurrentContextMode()));
    EXPECT_EQ(CurrentContext(), ctx);
    if (pass == 1 && target) target.set_value(2, U32(CountOf(target.get()) + 100), 0, true, CurrentContext());
    return S_OK;
  }
  HRESULT OnContextClose(POExecutionContext*) override {
    log->push_back(tag + "c");
    return S_OK;
  }
  std::vector<std::string>* log = nullptr;
  std::string tag;
  TComPropertyObject target;
};

ComPtr<IEnvironmentAgent> MakeAgent(std::vector<std::string>* log, const char* tag, TComPropertyObject target = {}) {
  TComObject<TestAgent>* a = nullptr;
  TComObject<TestAgent>::Create(&a);
  a->log = log;
  a->tag = tag;
  a->target = target;
  return ComPtr<IEnvironmentAgent>::Adopt(a);
}

}  // namespace

TEST(EventsMask, BitLayoutAndOperators) {
  TEventsMask m{-7, 25, 184, 185, -8};
  EXPECT_EQ(m.Word(0), 1u);
  EXPECT_EQ(m.Word(1), 1u);
  EXPECT_EQ(m.Word(5), 0x80000000u);
  EXPECT_TRUE(m.IsEvent(184));
  EXPECT_FALSE(m.IsEvent(185));
  EXPECT_TRUE(m & TEventsMask{25});
  EXPECT_FALSE(m & TEventsMask{24});
  EXPECT_EQ(TEventsMask{1} | TEventsMask{2}, (TEventsMask{2, 1}));
}

TEST_F(EnvFixture, CurrentContextIsPerThreadAndScoped) {
  EXPECT_EQ(CurrentContext(), nullptr);
  EXPECT_TRUE(CurrentNotify());
  POExecutionContext outer, inner;
  outer.Init("outer", env.Get(), true);
  inner.Init("inner", env.Get(), true);
  EXPECT_EQ(CurrentContext(), &inner);
  POExecutionContext* seen = &outer;
  std::thread([&] { seen = CurrentContext(); }).join();
  EXPECT_EQ(seen, nullptr);
  {
    CurrentContextState quiet(nullptr, false);
    EXPECT_EQ(CurrentContext(), nullptr);
    EXPECT_FALSE(CurrentNotify());
  }
  EXPECT_EQ(CurrentContext(), &inner);
  inner.Release(true, false);
  EXPECT_EQ(CurrentContext(), &outer);
  outer.Release(true, false);
  EXPECT_EQ(CurrentContext(), nullptr);
}

TEST_F(EnvFixture, DeeplyNestedScopesAndAContextClosedUnderOthersUnwindInOrder) {
  POExecutionContext outer, middle;
  outer.Init("outer", env.Get(), true);
  middle.Init("middle", env.Get(), true);
  {
    // Deeper than any ordinary nesting, so the frames outgrow their first room.
    std::vector<std::unique_ptr<CurrentContextState>> scopes;
    for (int i = 0; i < 300; ++i) {
      scopes.push_back(std::make_unique<CurrentContextState>(i % 2 ? &outer : nullptr, i % 3 != 0));
      ASSERT_EQ(CurrentContext(), i % 2 ? &outer : nullptr);
      ASSERT_EQ(CurrentNotify(), i % 3 != 0);
    }
    // A context closed while scopes above it are open leaves only its own frame.
    middle.Release(true, false);
    EXPECT_EQ(CurrentContext(), &outer);
    for (int i = 299; i >= 0; --i) {
      ASSERT_EQ(CurrentContext(), i % 2 ? &outer : nullptr);
      scopes.pop_back();
    }
  }
  EXPECT_EQ(CurrentContext(), &outer);
  outer.Release(true, false);
  EXPECT_EQ(CurrentContext(), nullptr);
  EXPECT_TRUE(CurrentNotify());
}

TEST_F(EnvFixture, RollbackUndoesEverythingInReverseAndTellsNobody) {
  TComPropertyObject folder = NewItem("F"), item = NewItem("old"), group = NewItem("g");
  std::vector<std::string> log;
  struct Listener : TPOPostTarget {
    std::vector<std::string>* log;
    HRESULT ReceivePostC(const TModifyPost&) override {
      log->push_back("post");
      return S_OK;
    }
  } listener;
  listener.log = &log;
  TPropertyObjectEventsImpl events(&listener);
  events.Attach(item.get());
  {
    POExecutionContext ctx;
    ctx.Init("edit", env.Get(), true);
    item.set_value(1, TStoredBinValue::Text("mid"), 0, false, &ctx);
    item.set_value(1, TStoredBinValue::Text("new"), 0, false, &ctx);
    item.set_object(50, folder.get(), false, &ctx);
    TComPropertyObjectSet(item.get(), 20, nullptr).insert_ex(group.get(), false, &ctx, -1);
    ctx.Release(false, false);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(NameOf(item.get()), "old");
  EXPECT_FALSE(item.get_object(50));
  EXPECT_EQ(TComPropertyObjectSet(group.get(), 20, nullptr).count(), 0u);
  EXPECT_EQ(Manager()->GetStepCount(false), 0u);
}

TEST_F(EnvFixture, CommitMakesOneNamedStepThatUndoesAndRedoes) {
  TComPropertyObject folder = NewItem("F"), item = NewItem("old");
  POExecutionContext ctx;
  ctx.Init("Rename", env.Get(), true);
  item.set_value(1, TStoredBinValue::Text("new"), 0, true, CurrentContext());
  item.set_object(50, folder.get(), true, CurrentContext());
  ctx.Release(true, false);
  ASSERT_EQ(Manager()->GetStepCount(false), 1u);
  YString name;
  Manager()->GetStepName(false, 0, &name);
  EXPECT_EQ(name, "Rename");
  EXPECT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(NameOf(item.get()), "old");
  EXPECT_FALSE(item.get_object(50));
  EXPECT_EQ(Manager()->GetStepCount(true), 1u);
  EXPECT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(NameOf(item.get()), "new");
  EXPECT_EQ(item.get_object(50).get(), folder.get());
  EXPECT_EQ(Manager()->GetStepCount(false), 1u);
  EXPECT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(NameOf(item.get()), "old");
}

TEST(Contexts, WithoutUndoManagerEventsAreKeptButNoStepIsMade) {
  ComPtr<IUnknown> env;
  KVCoCreateEnvironment(false, &env);
  TComPropertyObject item = NewItem("a");
  POExecutionContext ctx;
  ctx.Init("no undo", env.Get(), true);
  EXPECT_EQ(ctx.GetUndoManager(), nullptr);
  item.set_value(2, U32(3), 0, true, &ctx);
  ComPtr<IObjectSetEventsMap> map;
  ASSERT_EQ(KVCoGetEventsMap(env.Get(), &CLSID_TestItem, &map), S_OK);
  EXPECT_EQ(map->Count(), 1u);
  EXPECT_EQ(ctx.Release(true, false), S_OK);
  EXPECT_EQ(CountOf(item.get()), 3u);
}

TEST_F(EnvFixture, EventsMapListsObjectsInFirstTouchOrderByClass) {
  TComPropertyObject a = NewItem("a"), s = NewSpecial("s"), r1 = NewItem("r1"), r2 = NewItem("r2");
  POExecutionContext ctx;
  ctx.Init("touch", env.Get(), true);
  s.set_value(2, U32(1), 0, true, &ctx);
  a.set_object(3, r1.get(), true, &ctx);
  a.set_object(3, r2.get(), true, &ctx);
  s.set_value(7, U32(1), 0, true, &ctx);
  s->SendEvent(-1, 1, 0, nullptr, 0);
  ComPtr<IObjectSetEventsMap> all, specials;
  ctx.GetEventsMap(&CLSID_TestItem, &all);
  ctx.GetEventsMap(&CLSID_TestSpecial, &specials);
  ASSERT_EQ(all->Count(), 2u);
  EXPECT_EQ(all->CurrentObject(), s.get());
  EXPECT_EQ(*all->CurrentMask(), (TEventsMask{2, 7, -1}));
  all->Next();
  EXPECT_EQ(all->CurrentObject(), a.get());
  EXPECT_EQ(all->CurrentOldObject(3), nullptr);  // first change started from none
  EXPECT_EQ(specials->Count(), 1u);
  int32_t codes[] = {3, 99};
  EXPECT_EQ(all->HasAnyEvent(codes, 2), S_OK);
  EXPECT_EQ(specials->HasAnyEvent(codes, 2), S_FALSE);
  all->Next();
  EXPECT_FALSE(all->IsValid());
  ctx.Release(true, false);
}

TEST_F(EnvFixture, AnObjectThatGetsItsFirstOwnerInAContextIsRecordedAsInserted) {
  TComPropertyObject folder = NewItem("F"), other = NewItem("G");
  TComPropertyObject settled = NewItem("s", folder.get());  // owned before the context
  TComPropertyObject fresh = NewItem("n"), loose = NewItem("l");
  POExecutionContext ctx;
  ctx.Init("Insert", env.Get(), true);
  ASSERT_EQ(fresh.set_object(50, folder.get(), true, &ctx), S_OK);
  ASSERT_EQ(settled.set_object(50, other.get(), true, &ctx), S_OK);  // moved, not inserted
  loose.set_value(2, U32(4), 0, true, &ctx);                        // touched, never owned
  ComPtr<IObjectSetEventsMap> map;
  ASSERT_EQ(KVCoGetEventsMap(env.Get(), &CLSID_TestItem, &map), S_OK);
  std::map<IPropertyObject*, TEventsMask> masks;
  for (map->Reset(); map->IsValid(); map->Next()) masks[map->CurrentObject()] = *map->CurrentMask();
  EXPECT_EQ(masks[fresh.get()], (TEventsMask{kActionInserted, 50}));
  EXPECT_EQ(masks[settled.get()], (TEventsMask{50}));
  EXPECT_EQ(masks[loose.get()], (TEventsMask{2}));
  EXPECT_FALSE(masks.contains(folder.get())) << "the owner's members view is not a change of the owner";
  ctx.Release(false, false);
  EXPECT_FALSE(fresh.get_object(50));
  settled.set_object(50, nullptr, false, nullptr);
}

TEST_F(EnvFixture, AgentsRunInPassesAndTheirWritesJoinTheStep) {
  std::vector<std::string> log;
  TComPropertyObject item = NewItem("a");
  auto first = MakeAgent(&log, "A", item);
  auto second = MakeAgent(&log, "B");
  KVCoRegisterAgent(env.Get(), first.Get());
  KVCoRegisterAgent(env.Get(), second.Get());
  {
    POExecutionContext ctx;
    ctx.Init("step", env.Get(), true);
    item.set_value(2, U32(1), 0, true, &ctx);
    ctx.Release(false, false);  // rollback: nobody told
  }
  EXPECT_TRUE(log.empty());
  POExecutionContext ctx;
  ctx.Init("step", env.Get(), true);
  item.set_value(2, U32(1), 0, true, &ctx);
  ctx.Release(true, false);
  EXPECT_EQ(log, (std::vector<std::string>{"A0m1", "B0m1", "A1m1", "B1m1", "Ac", "Bc"}));
  EXPECT_EQ(CurrentContextMode(), 0);
  EXPECT_EQ(CountOf(item.get()), 101u);
  EXPECT_EQ(Manager()->GetStepCount(false), 1u);
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(CountOf(item.get()), 0u);
  KVCoUnregisterAgent(env.Get(), first.Get());
  KVCoUnregisterAgent(env.Get(), second.Get());
}

namespace {
struct CountingAction : TUndoAction {
  explicit CountingAction(int* inverted) : inverted(inverted) {}
  HRESULT Invert() override {
    ++*inverted;
    return S_OK;
  }
  int* inverted;
};
}  // namespace

TEST_F(EnvFixture, ModuleUndoActionsJoinTheContextStep) {
  int inverted = 0;
  POExecutionContext ctx;
  ctx.Init("module", env.Get(), true);
  ComPtr<IOleUndoUnit> unit;
  ASSERT_EQ(KVCoCreateUndoUnit("", ctx.GetUndoManager(), new CountingAction(&inverted), &unit), S_OK);
  ctx.GetUndoManager()->Add(unit.Get());
  unit.Reset();
  EXPECT_EQ(ctx.UnitCount(), 1u);
  ctx.Release(true, false);
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(inverted, 1);
}

TEST_F(EnvFixture, DestroyDetachesEverythingAndUndoBringsItBack) {
  TComPropertyObject folder = NewItem("F"), group = NewItem("g"), referrer = NewItem("r");
  TComPropertyObject item = NewItem("x", folder.get());
  TComPropertyObjectSet(item.get(), 20, nullptr).insert(group.get(), false);
  referrer.set_object(3, item.get(), false, nullptr);
  POExecutionContext ctx;
  ctx.Init("Delete", env.Get(), true);
  EXPECT_EQ(item.destroy(true, &ctx), S_OK);
  EXPECT_TRUE(item->GetMapObject()->IsDestroyed());
  EXPECT_EQ(TComPropertyObjectSet(folder.get(), 50, nullptr).count(), 0u);
  EXPECT_EQ(TComPropertyObjectSet(group.get(), 20, nullptr).count(), 0u);
  EXPECT_FALSE(referrer.get_object(3));
  ctx.Release(true, false);
  Manager()->UndoTo(nullptr);
  EXPECT_FALSE(item->GetMapObject()->IsDestroyed());
  EXPECT_EQ(item.get_object(50).get(), folder.get());
  EXPECT_EQ(referrer.get_object(3).get(), item.get());
  EXPECT_EQ(TComPropertyObjectSet(group.get(), 20, nullptr).count(), 1u);
  TComPropertyObjectSet(group.get(), 20, nullptr).flush(false, nullptr);
  item.set_object(50, nullptr, false, nullptr);
}

TEST(Contexts, AnObjectLetGoAfterMainEndsStillFindsNoContext) {
  // Let go while the program's statics go, after the thread's own
  // objects are gone; its links are dropped under a context frame of its own.
  static TComPropertyObject kept = NewItem("kept until the end");
  TComPropertyObject member = NewItem("member", kept.get());
  EXPECT_EQ(CurrentContext(), nullptr);
}

TEST_F(EnvFixture, UndoingADestroyedOwnerGivesBackItsMembersInTheirOrder) {
  TComPropertyObject folder = NewItem("F");
  TComPropertyObject a = NewItem("a", folder.get()), b = NewItem("b", folder.get()), c = NewItem("c", folder.get());
  POExecutionContext ctx;
  ctx.Init("Delete", env.Get(), true);
  EXPECT_EQ(folder.destroy(true, &ctx), S_OK);
  EXPECT_EQ(TComPropertyObjectSet(folder.get(), 50, nullptr).count(), 0u);
  EXPECT_FALSE(b.get_object(50));
  ctx.Release(true, false);
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(Names(TComPropertyObjectSet(folder.get(), 50, nullptr).get()), (std::vector<YString>{"a", "b", "c"}));
  for (auto* o : {&a, &b, &c}) o->set_object(50, nullptr, false, nullptr);
}

namespace {
class HandlerFactory : public TestFactory {
 public:
  HandlerFactory() : TestFactory(CLSID_TestUnused, [](IPropertyObject**, IUnknown*) { return E_NOTIMPL; }) {}
  HRESULT OnEnvironOpen(POExecutionContext*) override { return Note("open"); }
  HRESULT OnAnyContextClose(POExecutionContext*) override { return Note("any"); }
  HRESULT OnContextCloseOnly(POExecutionContext*) override { return Note("close"); }
  HRESULT Note(const char* what) {
    calls.push_back(what);
    return S_OK;
  }
  std::vector<std::string> calls;
};
}  // namespace

TEST_F(EnvFixture, FactoryAgentFaceDispatchesByContextMode) {
  TComObject<HandlerFactory>* f = nullptr;
  ASSERT_EQ(TComObject<HandlerFactory>::Create(&f), S_OK);
  ComPtr<IEnvironmentAgent> agent = ComPtr<IEnvironmentAgent>::Adopt(f);
  KVCoRegisterAgent(env.Get(), agent.Get());
  TEnvironment::From(env.Get())->NotifyOpen();
  POExecutionContext ctx;
  ctx.Init("x", env.Get(), true);
  ctx.Release(true, false);
  f->OnContextCloseAction(nullptr, 0);  // outside any closing: mode 0
  EXPECT_EQ(f->calls, (std::vector<std::string>{"open", "any", "any", "any", "close"}));
  EXPECT_EQ(agent->OnContextClose(nullptr), E_NOTIMPL);
  TEnvironment::From(env.Get())->Close();
}
