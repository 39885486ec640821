#include <gtest/gtest.h>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/tests/test_value.h"
#include "platform/ui/ui.h"

namespace {

using kvdlg::testing::TestValue;

// Counts its own destruction, to show who deletes an element.
class CountedElem : public CDialogElement {
 public:
  CountedElem(const char* name, int32_t id, int* deleted) : CDialogElement(name, id, 0, nullptr), deleted_(deleted) {}
  ~CountedElem() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(ElementTreeTest, ContainerOwnsWhatItTakesAndRefusesAnElementHeldElsewhere) {
  int deleted = 0;
  {
    CContainerDialogElem outer("outer", 10, 0, 0, nullptr);
    CContainerDialogElem other("other", 11, 0, 0, nullptr);
    auto* a = new CountedElem("a", 1, &deleted);
    auto* b = new CountedElem("b", 2, &deleted);
    ASSERT_TRUE(outer.AddItem(a, 0, 1.0, true));
    ASSERT_TRUE(outer.AddItem(b, 0, 0.5, false));
    // A second owner would delete it twice.
    EXPECT_FALSE(other.AddItem(a, 0, 1.0, true));
    EXPECT_FALSE(outer.AddItem(&outer, 0, 1.0, true));
    EXPECT_FALSE(outer.AddItem(nullptr, 0, 1.0, true));

    EXPECT_TRUE(outer.DeleteElement(b));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(other.DeleteElement(a));
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 1 + 1);
}

TEST(ElementTreeTest, RowsPercentagesWeightsAndPositionsAreKept) {
  CContainerDialogElem box("box", 1, 0x300, 1, nullptr);
  auto* first = new CStaticDialogElem("first", -1, 0, nullptr);
  auto* second = new CStaticDialogElem("second", -1, 0, nullptr);
  auto* front = new CCheckDialogElem("front", 1203, false, 0, nullptr);
  ASSERT_TRUE(box.AddItem(first, 0, 1.0, true));
  ASSERT_TRUE(box.AddItem(second, 2, 0.0, false));  // rows grow to fit
  ASSERT_TRUE(box.AddItemAt(front, 0, 0, 0.4, true));

  EXPECT_EQ(box.GetRowsCount(), 3);
  EXPECT_EQ(box.GetItem(0, 0), front);
  EXPECT_EQ(box.GetItem(0, 1), first);
  EXPECT_EQ(box.GetItem(2, 0), second);
  EXPECT_EQ(box.GetItem(1, 0), nullptr);
  EXPECT_DOUBLE_EQ(box.GetItemWeight(front), 0.4);
  EXPECT_FALSE(box.GetItemFlag(second));
  EXPECT_EQ(box.GetOptions(), 1u);

  EXPECT_TRUE(box.SetRowPerCent(2, 25.0));
  EXPECT_DOUBLE_EQ(box.GetRowPerCent(2), 25.0);
  EXPECT_FALSE(box.SetRowPerCent(3, 10.0));
  EXPECT_FALSE(box.SetRowPerCent(-1, 10.0));
  CStaticDialogElem loose("loose", -1, 0, nullptr);
  EXPECT_FALSE(box.AddItem(&loose, -1, 1.0, true));
  EXPECT_EQ(loose.GetParentElem(), nullptr);
}

TEST(ElementTreeTest, NamesIdsFlagsAndKinds) {
  CContainerDialogElem box("box", 1, 0, 0, nullptr);
  auto* inner = new CContainerDialogElem("inner", 2, 0, 0, nullptr);
  box.AddItem(inner, 0, 1, true);
  inner->AddItem(new CCheckDialogElem("Use auto import", 1210, true, 0, nullptr), 0, 1, true);
  box.AddItem(new CButtonDialogElem("Use auto import", 1211, 0, nullptr), 1, 1, true);

  CDialogElement* found = box.FindElement("Use auto import");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetCtrlId(), 1210);  // earlier rows first, depth first
  EXPECT_EQ(box.FindElementById(1211)->GetName(), "Use auto import");
  EXPECT_EQ(box.FindElement("missing"), nullptr);

  found->SetElemFlag(128, true);
  found->SetElemFlag(0x300, true);
  found->SetElemFlag(0x100, false);
  EXPECT_EQ(found->GetElemFlags(), 128u | 0x200u);
  EXPECT_TRUE(found->GetElemFlag(128));
  EXPECT_FALSE(found->GetElemFlag(0x300));

  struct KindCase {
    CDialogElement* elem;
    const char* name;
    bool is;
  };
  CWindowDialogElem window(nullptr, "view", CSize{10, 20}, CSize{100, 200}, nullptr);
  const KindCase kinds[] = {
      {found, "CCheckDialogElem", true},    {found, "CDialogElement", true},
      {found, "CButtonDialogElem", false},  {inner, "CContainerDialogElem", true},
      {&window, "CWindowDialogElem", true}, {&window, "CContainerDialogElem", false},
      {&box, "ccontainerdialogelem", false},
  };
  for (const KindCase& k : kinds) EXPECT_EQ(k.elem->IsClassOf(k.name), k.is) << k.name;
  EXPECT_EQ(window.GetMinSize(), (CSize{10, 20}));
  EXPECT_EQ(window.GetNormalSize(), (CSize{100, 200}));
}

TEST(ElementTreeTest, ControlDataReachesTheElementOnlyWhenSaved) {
  CDialogElement field("Name", 5, 0, nullptr);
  ASSERT_TRUE(field.SetBinValue(TestValue::Text("old")));
  EXPECT_EQ(field.ControlValue().AsText(), "old");

  ASSERT_TRUE(field.PutInput("new"));
  TestValue out;
  ASSERT_TRUE(field.GetBinValue(out));
  EXPECT_EQ(out.AsText(), "old");

  field.TransferElemData(false);  // reload: the typing is lost
  EXPECT_EQ(field.ControlValue().AsText(), "old");
  field.PutInput("new");
  field.TransferElemData(true);
  ASSERT_TRUE(field.GetBinValue(out));
  EXPECT_EQ(out.AsText(), "new");

  CCheckDialogElem check("Check", 6, false, 0, nullptr);
  EXPECT_TRUE(check.SetBinValue(TestValue::Of<uint32_t>(kBinUnsigned, 7)));
  EXPECT_TRUE(check.IsChecked());
  EXPECT_FALSE(check.SetBinValue(TestValue::Text("1")));
  ASSERT_TRUE(check.GetBinValue(out));
  EXPECT_EQ(out.GetDescr(), (_bin_value_descr{kBinUnsigned, 1, 1}));
}

TEST(ElementTreeTest, ReachableOnlyWhenEveryHolderIsEnabledAndShown) {
  CContainerDialogElem box("box", 1, 0, 0, nullptr);
  auto* button = new CButtonDialogElem("Go", 2, 0, nullptr);
  box.AddItem(button, 0, 1, true);
  EXPECT_TRUE(button->IsReachable());
  box.EnableElem(false);
  EXPECT_TRUE(button->IsElemEnabled());
  EXPECT_FALSE(button->IsReachable());
  box.EnableElem(true);
  box.Show(false);
  EXPECT_FALSE(button->IsReachable());
}

TEST(ElementTreeTest, CreatedElementsAreChildWindowsWithTheirControlIds) {
  HWND parent = CreateWindow("Test", "parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0,
                             static_cast<WNDPROC>(DefWindowProc));
  ASSERT_NE(parent, nullptr);
  {
    CContainerDialogElem box("box", 100, 0, 0, nullptr);
    auto* check = new CCheckDialogElem("Use", 1203, false, 0, nullptr);
    check->SetWindowRect(CRect(10, 10, 110, 30));
    box.AddItem(check, 0, 1, true);
    ASSERT_TRUE(box.CreateElem(parent));

    HWND check_window = check->GetSafeHwnd();
    ASSERT_NE(check_window, nullptr);
    EXPECT_EQ(GetDlgCtrlID(check_window), 1203);
    EXPECT_EQ(GetParent(check_window), box.GetSafeHwnd());
    EXPECT_EQ(GetParent(box.GetSafeHwnd()), parent);
    CRect rect;
    GetWindowRect(check_window, &rect);
    EXPECT_EQ(rect, CRect(10, 10, 110, 30));

    // An element added to a created container gets its window at once.
    auto* late = new CButtonDialogElem("Late", 7, 0, nullptr);
    box.AddItem(late, 1, 1, true);
    EXPECT_EQ(GetParent(late->GetSafeHwnd()), box.GetSafeHwnd());

    box.Show(false);
    EXPECT_FALSE(IsWindowVisible(check_window));
    box.DestroyElem();
    EXPECT_FALSE(IsWindow(check_window));
    EXPECT_EQ(check->GetSafeHwnd(), nullptr);
  }
  // The wrapped window of a window element is the module's and survives it.
  HWND own = CreateWindow("Test", "own", WS_CHILD, CRect(), parent, 9, static_cast<WNDPROC>(DefWindowProc));
  {
    CWindowDialogElem wrapper(own, "list", CSize{}, CSize{}, nullptr);
    EXPECT_TRUE(wrapper.CreateElem(parent));
    EXPECT_EQ(wrapper.GetWindow(true), own);
  }
  EXPECT_TRUE(IsWindow(own));
  DestroyWindow(parent);
  CWindowDialogElem stale(own, "list", CSize{}, CSize{}, nullptr);
  EXPECT_EQ(stale.GetWindow(true), nullptr);
  EXPECT_EQ(stale.GetWindow(), own);
}

}  // namespace
