// Module undo actions: the unit runs the action's undo step with the
// manager carrying it out; an action that adds its opposite to that manager
// during the step gets it recorded as the redo (and again as the undo)
// step; a rollback hands no manager. Templates rebuild actions by class.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/tests/test_classes.h"
#include "platform/framework/undo_templates.h"

namespace {

constexpr CLSID CLSID_TestToggle = MakeGuid("a0000000-0000-0000-0000-0000000000c1");
constexpr CLSID CLSID_TestOther = MakeGuid("a0000000-0000-0000-0000-0000000000c2");

// Flips a counter's sign and adds its own opposite, as an action that
// keeps state the framework does not record must.
struct Toggle final : TUndoAction {
  Toggle() : TUndoAction(CLSID_TestToggle) {}
  explicit Toggle(int* value, std::vector<IOleUndoManager*>* seen) : TUndoAction(CLSID_TestToggle), value(value), seen(seen) {}
  static const CLSID& ClassId() { return CLSID_TestToggle; }
  HRESULT operator()(IOleUndoManager* manager) override {
    if (seen != nullptr) seen->push_back(manager);
    if (value != nullptr) *value = -*value;
    if (manager != nullptr) {
      ComPtr<IOleUndoUnit> unit;
      KVCoCreateUndoUnit("", manager, new Toggle(value, seen), &unit);
      manager->Add(unit.Get());
    }
    return S_OK;
  }
  int* value = nullptr;
  std::vector<IOleUndoManager*>* seen = nullptr;
};

struct Inverting final : TUndoAction {
  explicit Inverting(int* n) : n(n) {}
  HRESULT Invert() override {
    ++*n;
    return S_OK;
  }
  int* n;
};

struct UndoActions : ::testing::Test {
  UndoActions() { KVCoCreateEnvironment(true, &env); }
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  void Commit(TUndoAction* action, TComPropertyObject* item = nullptr) {
    POExecutionContext ctx;
    ctx.Init("step", env.Get(), true);
    ComPtr<IOleUndoUnit> unit;
    ASSERT_EQ(KVCoCreateUndoUnit("", Manager(), action, &unit), S_OK);
    Manager()->Add(unit.Get());
    if (item != nullptr) item->set_value(2, U32(7), 0, true, &ctx);
    ctx.Release(true, false);
  }
  ComPtr<IUnknown> env;
};

TEST_F(UndoActions, TheStepGetsTheManagerAndItsOppositeBecomesTheRedoStep) {
  int value = 5;
  std::vector<IOleUndoManager*> seen;
  TComPropertyObject item = NewItem("a");
  Commit(new Toggle(&value, &seen), &item);
  ASSERT_EQ(Manager()->GetStepCount(false), 1u);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(value, -5);
  EXPECT_EQ(CountOf(item.get()), 0u) << "the framework's own units undo in the same step";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Manager());
  EXPECT_EQ(Manager()->GetStepCount(false), 0u);
  EXPECT_EQ(Manager()->GetStepCount(true), 1u) << "one redo step holds the opposite";

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(CountOf(item.get()), 7u);
  EXPECT_EQ(Manager()->GetStepCount(false), 1u);
  EXPECT_EQ(Manager()->GetStepCount(true), 0u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(value, -5);
}

TEST_F(UndoActions, ARollbackRunsTheStepWithoutAManagerAndLeavesNoStep) {
  int value = 3;
  std::vector<IOleUndoManager*> seen;
  {
    POExecutionContext ctx;
    ctx.Init("rolled back", env.Get(), true);
    ComPtr<IOleUndoUnit> unit;
    ASSERT_EQ(KVCoCreateUndoUnit("", Manager(), new Toggle(&value, &seen), &unit), S_OK);
    Manager()->Add(unit.Get());
    ctx.Release(false, false);
  }
  EXPECT_EQ(value, -3);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], nullptr);
  EXPECT_EQ(Manager()->GetStepCount(false), 0u);
  EXPECT_EQ(Manager()->GetStepCount(true), 0u);
}

TEST_F(UndoActions, AnActionWithoutAStepOfItsOwnIsInverted) {
  int inverted = 0;
  Commit(new Inverting(&inverted));
  Manager()->UndoTo(nullptr);
  EXPECT_EQ(inverted, 1);
  TUndoAction* plain = new Inverting(&inverted);
  plain->AddRefAction();
  EXPECT_EQ(plain->GetClassId(), GUID_NULL);
  plain->ReleaseAction();
}

struct Failing final : TUndoAction {
  HRESULT Invert() override { return STG_E_DOCFILECORRUPT; }
};

TEST_F(UndoActions, AFailingUnitIsTheStepsAnswerAndTheOtherUnitsStillUndo) {
  TComPropertyObject item = NewItem("a");
  Commit(new Failing, &item);
  EXPECT_EQ(Manager()->UndoTo(nullptr), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(CountOf(item.get()), 0u);
  EXPECT_EQ(Manager()->GetStepCount(true), 1u);
}

TEST(UndoActionTemplates, RegisteredTemplatesMakeEmptyActionsOfTheirClass) {
  static const TUndoActionTemplateImpl<Toggle> toggle;
  struct Other final : TUndoActionTemplate {
    const CLSID& GetClassId() const override { return CLSID_TestToggle; }
    TUndoAction* CreateAction() const override { return nullptr; }
  } same_class;

  EXPECT_EQ(KVCoFindUndoActionTemplate(CLSID_TestToggle), nullptr);
  ASSERT_EQ(KVCoRegisterUndoActionTemplate(&toggle), S_OK);
  EXPECT_EQ(KVCoRegisterUndoActionTemplate(&toggle), S_FALSE);
  EXPECT_EQ(KVCoRegisterUndoActionTemplate(&same_class), E_INVALIDARG) << "one template per class";
  EXPECT_EQ(KVCoFindUndoActionTemplate(CLSID_TestToggle), &toggle);

  TUndoAction* made = nullptr;
  ASSERT_EQ(KVCoCreateUndoAction(CLSID_TestToggle, &made), S_OK);
  EXPECT_EQ(made->GetClassId(), CLSID_TestToggle);
  EXPECT_EQ(static_cast<Toggle*>(made)->value, nullptr);
  made->ReleaseAction();
  EXPECT_EQ(KVCoCreateUndoAction(CLSID_TestOther, &made), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(made, nullptr);

  EXPECT_EQ(KVCoUnregisterUndoActionTemplate(&toggle), S_OK);
  EXPECT_EQ(KVCoUnregisterUndoActionTemplate(&toggle), S_FALSE);
  EXPECT_EQ(KVCoFindUndoActionTemplate(CLSID_TestToggle), nullptr);
}

}  // namespace
