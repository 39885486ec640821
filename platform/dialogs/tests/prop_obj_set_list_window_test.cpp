// The framework's list window over a set of property objects: one column
// per property the class shows, texts through its property classes, rows
// that pass the filter hook and follow the set, a selection read and
// written as sets, and print, copy and delete of the selected rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/clipboard.h"
#include "platform/dialogs/print_sink.h"
#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/dialogs/tests/test_options.h"
#include "platform/framework/stored_value.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using namespace kvdlg::testing;

// SetObject gets this class id together with the set, so it has to equal the id that the
// TestOptions factory reports.
const CLSID kTestOptionsClass = MakeGuid("a0000000-0000-0000-0000-0000000000e1");

// Shows names and elevation masks, and hides objects named "Hidden".
class NamesList : public TPropObjSetListWindow {
 public:
  // Passing true still asks the base class for the full count; only the visible count is narrowed,
  // and it must agree with the columns ColumnToPropertyId maps.
  int32_t GetColumnCount(bool all) override { return all ? TPropObjSetListWindow::GetColumnCount(true) : 2; }
  // Returns -1 for a column past the two shown, so no property is taken for it.
  int32_t ColumnToPropertyId(int32_t column) override {
    return column == 0 ? kName : column == 1 ? kElevationMask : -1;
  }
  // The name is read from the object on each call, so renaming an object changes the answer. The
  // row test relies on that in both directions.
  bool Filter(IPropertyObject* object) override { return TextOf(object, kName) != "Hidden"; }
};

// Builds a list over three named objects, of which the middle one is filtered out. Set positions
// and row numbers therefore differ: "South" is objects_[2] but row 1. The frame handler is a
// member declared before the list, so it outlives the list object.
class PropObjSetListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Printed documents outlive a single test, so they are cleared before and after; otherwise the
    // count of printed jobs would include those of an earlier test.
    KVResetPrintedDocuments();
    for (const char* name : {"North", "Hidden", "South"}) {
      ComPtr<IPropertyObject> o = NewOptions();
      SetName(o.Get(), name);
      objects_.push_back(o);
    }
    set_ = SetOf({objects_[0].Get(), objects_[1].Get(), objects_[2].Get()});
    parent_ = CreateWindow("Frame", "frame", WS_CHILD, CRect(0, 0, 300, 300), nullptr, 0, &frame_);
    ASSERT_TRUE(list_.Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 200, 200), parent_, 7));
    // The caption given here comes back as the title of the printed document.
    ASSERT_EQ(list_.SetObject(set_.Get(), kTestOptionsClass, "Stations"), S_OK);
  }
  void TearDown() override {
    // Destroying the parent also destroys its child, the list window, while list_ and frame_,
    // which handle their messages, still exist.
    DestroyWindow(parent_);
    OleSetClipboard(nullptr);
    KVResetPrintedDocuments();
  }
  // Goes through set_Value and thus the property's own check. The result is dropped, so a name the
  // check refuses, such as an empty one, would leave the old name in place without a failure here.
  static void SetName(IPropertyObject* o, const char* name) {
    o->set_Value(kName, TStoredBinValue::Text(name), 0, 1, nullptr);
  }
  // Reads column 0 from top to bottom, so comparing the result checks the order of the rows as
  // well as their presence.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t r = 0; r < list_.GetItemCount(); ++r) names.push_back(list_.GetItemText(r, 0));
    return names;
  }

  std::vector<ComPtr<IPropertyObject>> objects_;
  ComPtr<IPropertyObjectSet> set_;
  struct Frame : IWindowHandler {
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
      return DefWindowProc(hwnd, msg, wparam, lparam);
    }
  } frame_;
  HWND parent_ = nullptr;
  NamesList list_;
};

TEST_F(PropObjSetListWindow, ShowsTheFilteredMembersInTheirColumns) {
  EXPECT_EQ(list_.GetColumnCount(false), 2);
  // The class has nine properties, but kNoSheet has no sheet entry, which leaves eight.
  EXPECT_EQ(list_.GetColumnCount(true), 8);  // every property the class shows
  EXPECT_EQ(list_.GetColumnText(0), "Name");
  EXPECT_EQ(list_.GetColumnText(1), "Elevation Mask");
  EXPECT_EQ(list_.PropertyIdToColumn(kElevationMask), 1);
  // The comment is a shown property of the class, yet it is not one of the two visible columns,
  // hence -1.
  EXPECT_EQ(list_.PropertyIdToColumn(kComment), -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South"}));
  EXPECT_EQ(list_.GetItemText(0, 1), "10");
  ComPtr<IPropertyObjectSet> all;
  ASSERT_EQ(list_.GetCollection(&all), S_OK);
  // The collection is the very set that was passed in, with the hidden object still in it;
  // filtering affects rows only.
  EXPECT_EQ(all.Get(), set_.Get());
}

TEST_F(PropObjSetListWindow, RowsFollowTheSet) {
  ComPtr<IPropertyObject> added = NewOptions();
  SetName(added.Get(), "East");
  // The new member goes to the end of the set, and its row appears without the list being told.
  ASSERT_EQ(set_->insert(added.Get(), 1, nullptr, -1), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South", "East"}));
  SetName(added.Get(), "Hidden");  // no longer passes the filter
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South"}));
  // The object sits between North and South in the set, but a row that appears later is added at
  // the end, so West comes third.
  SetName(objects_[1].Get(), "West");  // now it does
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South", "West"}));
  ASSERT_EQ(set_->erase(objects_[0].Get(), 1, nullptr), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"South", "West"}));
}

TEST_F(PropObjSetListWindow, SelectionIsReadAndWrittenAsSets) {
  // Starts at a value that is neither a row nor -1, so the check below proves that the call wrote
  // it.
  int32_t first = -2;
  // The hidden object has no row and is passed over.
  ASSERT_EQ(list_.SetSelItems(SetOf({objects_[2].Get(), objects_[1].Get()}).Get(), 1, true, &first), S_OK);
  // South is row 1 because the hidden object takes up no row.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(list_.GetItemState(1, LVIS_FOCUSED), LVIS_FOCUSED);
  // With false the rows are added to the selection: South stays selected and North joins it,
  // giving two. The later call with true replaces the selection and leaves one.
  ASSERT_EQ(list_.SetSelItems(SetOf({objects_[0].Get()}).Get(), 0, false, nullptr), S_OK);
  ComPtr<IPropertyObjectSet> selected;
  ASSERT_EQ(list_.GetSelItems(&selected), S_OK);
  ASSERT_EQ(selected->count(), 2u);
  ComPtr<IPropertyObject> o;
  selected->get_at(0, &o);
  EXPECT_EQ(o.Get(), objects_[0].Get());  // in row order
  ASSERT_EQ(list_.SetSelItems(SetOf({objects_[2].Get()}).Get(), 0, true, nullptr), S_OK);
  ASSERT_EQ(list_.GetSelItems(&selected), S_OK);
  EXPECT_EQ(selected->count(), 1u);
}

TEST_F(PropObjSetListWindow, PrintsCopiesAndDeletesTheSelectedRows) {
  // Commands are sent to the list's own window, so the test covers its command handling and not
  // just its methods.
  SendMessage(list_.GetSafeHwnd(), WM_COMMAND, ID_FILE_PRINT_COMMAND, 0);  // nothing selected: every row
  list_.SetSelItems(SetOf({objects_[2].Get()}).Get(), 0, true, nullptr);
  SendMessage(list_.GetSafeHwnd(), WM_COMMAND, ID_FILE_PRINT_COMMAND, 0);
  const auto printed = KVPrintedDocuments();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].title, "Stations");
  // The first line holds the column captions, and cells are separated by tabs. The hidden object
  // is absent even though every row is printed.
  EXPECT_EQ(printed[0].lines, (std::vector<std::string>{"Name\tElevation Mask", "North\t10", "South\t10"}));
  EXPECT_EQ(printed[1].lines, (std::vector<std::string>{"Name\tElevation Mask", "South\t10"}));

  SendMessage(list_.GetSafeHwnd(), WM_COMMAND, ID_EDIT_COPY_COMMAND, 0);
  // The clipboard text has the same lines as the printout, each ended by CR LF, the last one
  // included.
  EXPECT_EQ(KVGetClipboardText(), std::optional<std::string>("Name\tElevation Mask\r\nSouth\t10\r\n"));

  SendMessage(list_.GetSafeHwnd(), WM_COMMAND, ID_EDIT_CLEAR_COMMAND, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"North"});
  // Deleting takes the object out of the set itself; the row goes because the list follows the
  // set.
  EXPECT_EQ(set_->contains(objects_[2].Get()), S_FALSE);
  // Nothing selected: nothing to copy or delete.
  EXPECT_EQ(list_.CopySelected(), S_FALSE);
  // The deleted row took the selection with it, so a second delete reports S_FALSE and North
  // remains.
  EXPECT_EQ(list_.DeleteSelected(), S_FALSE);
}

}  // namespace
