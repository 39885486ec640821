// The persistent column layout of the epoch lists: a fresh installation,
// stored widths, orders and sort state (outside input, range-checked), a
// hide that rebuilds every list of the same name once, header drags that
// persist after the drag, the sort mark and "Reset Columns".
#include "epochgrid/epoch_grid_options.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/module/module_instance.h"
#include "framework/options/option_readers.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/gdi/image_list.h"
#include "platform/ui/messages.h"

namespace epochgrid {
namespace {

using testing::ShownTitles;

// The position in this table is the column index the tests pass to the list: "Y" is 2, "Z" is 3
// and "Satellites" is 10.
const std::vector<std::string> kAllEpochTitles = {
    "Time", "X", "Y", "Z", "Receiver clock offset (sec)", "Velocity(X), m/sec", "Velocity(Y), m/sec",
    "Velocity(Z), m/sec", "Receiver clock drift", "PDOP", "Satellites", "Solution Type"};

// The parent window is a fixture member, so it outlives the lists, which are locals of the test
// bodies.
struct ColumnLayoutTest : testing::EpochGridTest {
  std::unique_ptr<CEpochListCtrl> NewEpochList() {
    auto list = std::make_unique<CEpochListCtrl>(nullptr, env.Get());
    parent.CreateList(*list, true);
    return list;
  }
  void Store(const std::string& key, const yq_com::bin_value& value) {
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with the
    // value not stored.
    ASSERT_EQ(WriteProperty(env.Get(), key, value, CLSID_Options), S_OK);
  }
  // The stored values as the lists write them (signed and unsigned 32-bit).
  int32_t StoredSigned(const std::string& key) {
    TBinValue<long> v;
    EXPECT_EQ(ReadProperty(env.Get(), key, v, CLSID_Options), S_OK) << key;
    return v.Get();
  }
  uint32_t StoredUnsigned(const std::string& key) {
    TBinValue<unsigned long> v;
    EXPECT_EQ(ReadProperty(env.Get(), key, v, CLSID_Options), S_OK) << key;
    return v.Get();
  }
  int32_t Width(CListControlEx& list, int32_t column) {
    LVCOLUMN c;
    c.mask = LVCF_WIDTH;
    list.GetColumn(column, &c);
    return c.cx;
  }
  testing::PaneParent parent;
};

TEST_F(ColumnLayoutTest, AFreshInstallationShowsEveryColumnInTableOrderWidth100SortedByTheFirstAscending) {
  auto list = NewEpochList();
  list->Rebuild(true);
  EXPECT_EQ(ShownTitles(*list), kAllEpochTitles);
  for (int32_t c = 0; c < 12; ++c) EXPECT_EQ(Width(*list, c), 100) << c;
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_EQ(list->GetSortDirection(), 1);
  // Formats are asked for by column id, not by position: 1301 is at position 1, but 1311 is at
  // position 10. The 1 and 0 are LVCFMT_RIGHT and LVCFMT_LEFT.
  EXPECT_EQ(list->GetColumnFormat(1301), 1) << "X is right-aligned";
  EXPECT_EQ(list->GetColumnFormat(1311), 0) << "Satellites is left-aligned";
}

TEST_F(ColumnLayoutTest, StoredWidthsAndOrdersAreUsedAndOutOfRangeValuesReadAsTheDefaults) {
  // The settings are written before the list is made, so its first rebuild already meets them.
  Store("Epoch list\\Width of X", TBinValue<int>(-5));
  Store("Epoch list\\Width of Y", TBinValue<int>(140));
  Store("Epoch list\\Order of X", TBinValue<int>(2));
  Store("Epoch list\\Order of Y", TBinValue<int>(1));
  Store("Epoch list\\Order of Z", TBinValue<int>(99));  // past the shown columns: its own place
  Store("Epoch list\\Sorted by", TBinValue<int>(99));
  Store("Epoch list\\How to sort", TBinValue<int>(7));
  auto list = NewEpochList();
  list->Rebuild(true);
  EXPECT_EQ(Width(*list, 1), 100) << "a width of -5 shows as 100";
  EXPECT_EQ(Width(*list, 2), 140);
  const auto titles = ShownTitles(*list);
  // Y asks for place 1 and X for place 2, which swaps them. Z's 99 is not below the 12 shown
  // columns, so it falls back to its table place 3.
  EXPECT_EQ((std::vector<std::string>(titles.begin(), titles.begin() + 4)),
            (std::vector<std::string>{"Time", "Y", "X", "Z"}));
  // Sort column 99 lies past the last column, 11, and direction 7 is neither 1 nor -1, so both
  // read as the defaults.
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_EQ(list->GetSortDirection(), 1);
}

TEST_F(ColumnLayoutTest, HidingAColumnRebuildsEveryListOfThatNameOnceAfterTheCurrentMessage) {
  auto first = NewEpochList();
  auto second = NewEpochList();
  CEpochContentsListCtrl contents(env.Get());
  parent.CreateList(contents, false);
  for (CEpochListBase* l : {static_cast<CEpochListBase*>(first.get()), static_cast<CEpochListBase*>(second.get()),
                            static_cast<CEpochListBase*>(&contents)})
    l->Rebuild(true);
  // A placement of 0xFFFF hides the column. The change is made on the first list only, so the
  // second list's pending flag must come from the notice shared under their name.
  first->SetColumnPlacement(1303, 0xFFFF);
  EXPECT_TRUE(first->IsRebuildPending());
  EXPECT_TRUE(second->IsRebuildPending());
  EXPECT_FALSE(contents.IsRebuildPending()) << "another list name";
  EXPECT_EQ(ShownTitles(*second).size(), 12u) << "the rebuild waits for the posted command";
  // Several changes at once still give one rebuild per list.
  first->SetColumnPlacement(1302, 0xFFFF);
  int rebuilds = 0;
  MSG msg;
  // The queue is emptied by hand so that the rebuild commands can be counted before they are
  // dispatched. Two changes heard by two lists would give four commands if each change posted its
  // own; the pending flag holds it to two.
  while (PeekMessage(&msg, PM_REMOVE)) {
    if (msg.message == WM_COMMAND && msg.wParam == kCmdDeferredRebuild) ++rebuilds;
    DispatchMessage(&msg);
  }
  EXPECT_EQ(rebuilds, 2);
  for (CEpochListCtrl* l : {first.get(), second.get()}) {
    const auto titles = ShownTitles(*l);
    // Both hidden columns are gone, 12 - 2 = 10, although the second was hidden after the rebuild
    // had been requested: the rebuild works from the layout at the time it runs.
    EXPECT_EQ(titles.size(), 10u);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Z"), 0);
  }
  EXPECT_EQ(ShownTitles(contents).size(), 9u);
}

TEST_F(ColumnLayoutTest, AHeaderDragIsStoredAfterTheDragAndPersistsWithoutARebuild) {
  auto options = NewOptions();
  auto list = NewEpochList();
  list->SetOptions(options.Get());
  list->Rebuild(true);
  ASSERT_NE(list->GetHeaderCtrl(), nullptr);
  // Moves the header item of column 2 to display place 1, which pushes "X" from place 1 to place
  // 2.
  list->GetHeaderCtrl()->DragItem(2, 1);  // "Y" before "X"
  // This check must stand before Pump: it would fail if the new order were stored from within the
  // drag notification, before the posted work has run.
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropLeftColumns, 2), 2) << "nothing is stored during the drag";
  Pump();
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropLeftColumns, 2), 1);
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropLeftColumns, 1), 2);
  EXPECT_FALSE(list->IsRebuildPending()) << "a drag sends no change notice";
  // The options object was checked above; this reads the settings store, which is what a list
  // built later starts from.
  EXPECT_EQ(StoredUnsigned("Epoch list\\Order of Y"), 1u);
  // A second list of the name built later takes the dragged order.
  auto later = NewEpochList();
  // This list is never given the options object, so it can learn the dragged order only from the
  // stored settings.
  later->Rebuild(true);
  const auto titles = ShownTitles(*later);
  EXPECT_EQ(titles[1], "Y");
  EXPECT_EQ(titles[2], "X");
}

TEST_F(ColumnLayoutTest, TheSortMarkFollowsTheSortColumnAndDirection) {
  auto list = NewEpochList();
  list->Rebuild(true);
  auto image_of = [&](int32_t column) {
    LVCOLUMN c;
    c.mask = LVCF_FMT | LVCF_IMAGE;
    list->GetColumn(column, &c);
    // The image index counts only when the format carries LVCFMT_IMAGE, so -1 here means that no
    // mark is shown.
    return (c.fmt & LVCFMT_IMAGE) ? c.iImage : -1;
  };
  // The marks are the last two images of the small image list. Index 1 as "images minus two" means
  // three images, which puts the descending mark at index 2.
  EXPECT_EQ(image_of(0), 1) << "the ascending mark: images minus two";
  // Sorting by the column that is already the sort column flips the direction, here from 1 to -1.
  list->SortByColumn(0);
  EXPECT_EQ(list->GetSortDirection(), -1);
  EXPECT_EQ(image_of(0), 2) << "the descending mark";
  list->SortByColumn(10);
  EXPECT_EQ(list->GetSortDirection(), 1) << "another column sorts ascending";
  // The old sort column must lose its mark when the new one gets it.
  EXPECT_EQ(image_of(0), -1);
  EXPECT_EQ(image_of(10), 1);
  EXPECT_EQ(StoredSigned("Epoch list\\Sorted by"), 10);
  EXPECT_EQ(StoredUnsigned("Epoch list\\How to sort"), 1u);
  // With one image only no mark is drawn.
  HIMAGELIST one = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  HBITMAP picture = KVLoadToolbarBitmap(GetModuleInstance(), kBitmapSortAscending);
  // Index 0 for the added picture shows that the list holds just this one image, so "images minus
  // two" would be -1.
  ASSERT_EQ(ImageList_Add(one, picture, nullptr), 0);
  // ImageList_Add copies the picture, so the bitmap can be deleted at once.
  DeleteObject(picture);
  // SetImageList hands back the list's former images. They are put back before the temporary image
  // list is destroyed, so the control is not left holding a dead handle.
  KVImageList* own = list->SetImageList(one, LVSIL_SMALL);
  list->SortByColumn(3);
  EXPECT_EQ(image_of(3), -1);
  list->SetImageList(own, LVSIL_SMALL);
  ImageList_Destroy(one);
}

TEST_F(ColumnLayoutTest, ResetColumnsShowsEveryColumnAgainInTableOrderWithWidth100) {
  auto options = NewOptions();
  auto list = NewEpochList();
  list->SetOptions(options.Get());
  list->Rebuild(true);
  const uint16_t hidden = 0xFFFF;
  // Element 3 of the left columns is "Z"; hiding it leaves 11 of the 12 titles once the posted
  // rebuild has run.
  SetPropertyRaw(options.Get(), kPropLeftColumns, &hidden, true, 3);
  list->ApplyColumnOptions();
  Pump();
  ASSERT_EQ(ShownTitles(*list).size(), 11u);
  LVCOLUMN narrow;
  narrow.mask = LVCF_WIDTH;
  // Gives the first column a width other than the default, so that the final check for 100 proves
  // a reset.
  narrow.cx = 30;
  list->SetColumn(0, narrow);
  // What the command does, with the view's re-application of the options
  // (their change notices) in between.
  ResetColumnsToDefault(options.Get(), true);
  // The order matters: the options already show every column, applying them asks for a rebuild,
  // and RunPendingRebuild does it at once without the message queue. ResetColumnLayout then works
  // on the full set of columns.
  list->ApplyColumnOptions();
  list->RunPendingRebuild();
  list->ResetColumnLayout();
  EXPECT_EQ(ShownTitles(*list), kAllEpochTitles);
  EXPECT_EQ(Width(*list, 0), 100);
}

}  // namespace
}  // namespace epochgrid

namespace epochgrid {
namespace {

TEST_F(ColumnLayoutTest, WidthsAndTheSortStateOutliveTheList) {
  {
    // The inner scope destroys the first list before the stored width is read, since widths are
    // saved only as its window goes.
    auto list = NewEpochList();
    list->Rebuild(true);
    LVCOLUMN wide;
    wide.mask = LVCF_WIDTH;
    wide.cx = 230;
    list->SetColumn(3, wide);
    list->SortByColumn(10);
    // The first call selects column 10 ascending, the second flips it to -1. As an unsigned 32-bit
    // value that is 4294967295, which the later list must read back as -1.
    list->SortByColumn(10);  // descending, stored as an unsigned -1
  }  // the window goes: its widths are saved
  EXPECT_EQ(StoredUnsigned("Epoch list\\Width of Z"), 230u);
  auto later = NewEpochList();
  later->Rebuild(true);
  EXPECT_EQ(Width(*later, 3), 230);
  EXPECT_EQ(later->GetSortColumn(), 10);
  EXPECT_EQ(later->GetSortDirection(), -1);
}

}  // namespace
}  // namespace epochgrid
