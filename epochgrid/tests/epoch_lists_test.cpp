// The two epoch lists over a GPS occupation imported from the sample RINEX
// file of station 0759: one row per epoch, the signals of the chosen
// epochs, sorting by the column id of the sorted position, grey rows for
// disabled satellites, Enable and Disable in one undo step, Copy, context
// help, and records that claim more satellites than they hold.
#include "epochgrid/epoch_cells.h"
#include "epochgrid/epoch_grid_options.h"
#include "platform/com/clipboard.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/messages.h"

namespace epochgrid {
namespace {

using testing::MakeRecord;
using testing::ShownRows;
using testing::ShownTitles;

// Puts an epoch list and a contents list side by side on one parent and drives them without the
// view around them. The epoch rows carry TEpochItem pointers as item data; ShowSelectedEpochs
// collects those of the selected rows and hands them to the contents list, a step a test has to
// take itself after changing the selection. Both lists share one options object, and commands run
// on a list write to the occupation, where the tests read the result back. A second fixture feeds
// the contents list records built by hand.
struct EpochListsTest : testing::EpochGridTest {
  void SetUp() override {
    occupation = ImportOccupation("07590920.05o");
    ASSERT_TRUE(occupation);
    options = NewOptions();
    epochs = std::make_unique<CEpochListCtrl>(occupation.Get(), env.Get());
    contents = std::make_unique<CEpochContentsListCtrl>(env.Get());
    epochs->SetContentsList(contents.get());
    parent.CreateList(*epochs, true);
    parent.CreateList(*contents, false);
    epochs->SetOptions(options.Get());
    contents->SetOptions(options.Get());
    epochs->Rebuild(true);
    contents->Rebuild(true);
  }
  // What the view does when the selection timer fires.
  void ShowSelectedEpochs() {
    std::vector<TEpochItem*> chosen;
    // The search starts before the first row with -1 and gets a negative row when no selected one
    // is left, so an empty selection yields an empty vector.
    for (int32_t r = epochs->GetNextItem(-1, LVNI_SELECTED); r >= 0; r = epochs->GetNextItem(r, LVNI_SELECTED))
      chosen.push_back(reinterpret_cast<TEpochItem*>(epochs->GetItemData(r)));
    // The epoch count goes along with the items because the satellite flags are addressed by epoch
    // and count together.
    contents->SetEpochs(occupation.Get(), std::move(chosen), static_cast<uint32_t>(epochs->GetItemCount()));
    contents->Rebuild(true);
  }
  // The display position of a title.
  int32_t Position(CEpochListBase& list, const std::string& title) {
    // Finds where the title stands on screen, which is also its index in a row from ShownRows. It
    // gives -1 when the title is not shown.
    const auto titles = ShownTitles(list);
    for (size_t k = 0; k < titles.size(); ++k)
      if (titles[k] == title) return static_cast<int32_t>(k);
    return -1;
  }
  // The list column (sub-item) of a title.
  int32_t Column(CEpochListBase& list, const std::string& title) {
    // Titles come in display order, so the k-th title belongs to sub-item order[k]. SortByColumn
    // takes this number, while ShownRows is indexed by Position.
    const auto titles = ShownTitles(list);
    const auto order = list.GetColumnOrderArray();
    for (size_t k = 0; k < titles.size(); ++k)
      if (titles[k] == title) return order[k];
    return -1;
  }

  // Members are destroyed in reverse order, so both lists go before the parent window, the options
  // and the occupation they were built on.
  ComPtr<IPropertyObject> occupation;
  ComPtr<IPropertyObject> options;
  testing::PaneParent parent;
  std::unique_ptr<CEpochListCtrl> epochs;
  std::unique_ptr<CEpochContentsListCtrl> contents;
};

TEST_F(EpochListsTest, EveryObservationEpochIsARowAndTheFirstIsSelected) {
  ASSERT_EQ(epochs->GetItemCount(), 120) << "the three event records are no epochs";
  EXPECT_EQ(epochs->GetItemState(0, LVIS_SELECTED), LVIS_SELECTED);
  EXPECT_EQ(epochs->GetSelectedCount(), 1);
  const auto rows = ShownRows(*epochs);
  EXPECT_EQ(rows[0][0], "2005-04-02 00:00:00.000");
  EXPECT_EQ(rows[0][1], "") << "X: a RINEX file carries no receiver solution";
  EXPECT_EQ(rows[0][10], "8");
  EXPECT_EQ(rows[0][11], "No solution");
  int32_t satellites = 0;
  // Cell 10 is the satellite count. The sum of 948 over the 120 epochs comes back in the next test
  // as the number of CA rows.
  for (const auto& row : rows) satellites += std::stoi(row[10]);
  EXPECT_EQ(satellites, 948);
}

TEST_F(EpochListsTest, TheChosenEpochsListEverySignalOfTheirSatellites) {
  epochs->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  ShowSelectedEpochs();
  // 948 CA rows plus 924 L2P rows make 1872, so 24 satellite entries have no L2P signal.
  EXPECT_EQ(contents->GetItemCount(), 1872);
  const auto rows = ShownRows(*contents);
  EXPECT_EQ(ShownTitles(*contents),
            (std::vector<std::string>{"Time", "Satellite number", "Slot type", "Elevation angle", "DLL S/N",
                                      "Pseudo range, m.", "Carrier phase", "Doppler, Hz", "Smoothing, m."}));
  int ca = 0, l2p = 0;
  for (const auto& row : rows) {
    ca += row[2] == "CA";
    l2p += row[2] == "L2P";
    EXPECT_EQ(row[3], "") << "no elevation without a navigation solution";
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[7], "");
    EXPECT_EQ(row[8], "");
  }
  EXPECT_EQ(ca, 948);
  EXPECT_EQ(l2p, 924);
  EXPECT_EQ(rows[0][1].substr(0, 4), "GPS ");
}

TEST_F(EpochListsTest, ReloadingTheEpochsEmptiesTheContentsPaneFirst) {
  epochs->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  ShowSelectedEpochs();
  ASSERT_GT(contents->GetItemCount(), 0);
  // The contents list was given pointers taken from the epoch rows, so it must hold none of them
  // once those rows are reloaded.
  epochs->Rebuild(false);
  EXPECT_EQ(contents->GetItemCount(), 0);
  EXPECT_EQ(contents->EpochCount(), 0u);
  EXPECT_EQ(epochs->GetItemCount(), 120);
}

TEST_F(EpochListsTest, SortingFollowsTheColumnIdOfTheSortedPositionNotThePosition) {
  // Hide the four position columns: "Satellites" moves to position 6.
  for (int32_t i : {1, 2, 3, 4}) {
    // 0xFFFF written at index i hides the column at that place of the left set. With X, Y, Z and
    // the clock offset gone, Satellites moves from 10 to 10 - 4 = 6.
    const uint16_t hidden = 0xFFFF;
    SetPropertyRaw(options.Get(), kPropLeftColumns, &hidden, true, static_cast<uint32_t>(i));
  }
  epochs->ApplyColumnOptions();
  Pump();
  const int32_t satellites = Column(*epochs, "Satellites");
  ASSERT_EQ(satellites, 6) << "the seventh shown column";
  const auto at = static_cast<size_t>(Position(*epochs, "Satellites"));
  // In the full table place 6 is Velocity(Y), so a sort that took the position for the column
  // would order the rows by the wrong values.
  epochs->SortByColumn(satellites);
  auto rows = ShownRows(*epochs);
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_LE(std::stoi(rows[r - 1][at]), std::stoi(rows[r][at])) << r;
  EXPECT_EQ(rows.front()[at], "7");
  EXPECT_EQ(rows.back()[at], "9");
  epochs->SortByColumn(satellites);  // again: descending
  rows = ShownRows(*epochs);
  EXPECT_EQ(rows.front()[at], "9");
  epochs->SortByColumn(0);  // time ascending
  rows = ShownRows(*epochs);
  EXPECT_EQ(rows.front()[0], "2005-04-02 00:00:00.000");
  // The times can be compared as text because they are written year first with a fixed width.
  EXPECT_LT(rows[0][0], rows[1][0]);
}

TEST_F(EpochListsTest, DisablingAnEpochWritesOneFlagPerSatelliteInOneUndoStepAndDrawsItGrey) {
  const auto* item = reinterpret_cast<TEpochItem*>(epochs->GetItemData(5));
  ASSERT_NE(item, nullptr);
  // State 0 under the mask LVIS_SELECTED clears the selection of every row. Row 0 is selected
  // after loading and would otherwise be disabled along with row 5.
  epochs->SetItemState(-1, 0, LVIS_SELECTED);
  epochs->SetItemState(5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  IOleUndoManager* undo = TEnvironment::From(env.Get())->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  const uint32_t steps = undo->GetStepCount(false);
  epochs->RunCommand(kCmdDisable);
  ASSERT_EQ(undo->GetStepCount(false), steps + 1);
  YString name;
  undo->GetStepName(false, 0, &name);
  EXPECT_EQ(name, "Disable");
  for (uint32_t i = 0; i < item->record->SatelliteCount(); ++i)
    EXPECT_TRUE(IsSatelliteDisabled(occupation.Get(), static_cast<uint32_t>(item->epoch), item->record->SatelliteCode(i),
                                    120))
        << i;
  // The same satellite one epoch later must keep its flag clear; this catches a write that spills
  // over to the neighbouring element.
  EXPECT_FALSE(IsSatelliteDisabled(occupation.Get(), static_cast<uint32_t>(item->epoch) + 1,
                                   item->record->SatelliteCode(0), 120));
  // Selected and all disabled: grey; its satellites' signal rows grey too.
  CRecordingDC dc;
  epochs->Paint(dc);
  size_t grey = 0;
  for (const auto& t : dc.Texts()) grey += t.colour == GetSysColor(COLOR_GRAYTEXT);
  // The text of a selected row is drawn in two passes, yet only 12 grey texts are expected for its
  // 12 columns: one pass alone uses the grey colour.
  EXPECT_EQ(grey, 12u) << "the selected row's twelve cells, and no other";
  ShowSelectedEpochs();
  CRecordingDC contents_dc;
  contents->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  contents->Paint(contents_dc);
  // Each cell: the list view's own text, then the post-paint's over it.
  size_t grey_cells = 0;
  for (const auto& t : contents_dc.Texts()) grey_cells += t.colour == GetSysColor(COLOR_GRAYTEXT);
  // Nine columns give nine grey texts a row, again from one of the two passes.
  EXPECT_EQ(grey_cells, static_cast<size_t>(contents->GetItemCount()) * 9u);
  EXPECT_GT(contents->GetItemCount(), 0);
  // The one undo step restores every flag.
  ASSERT_EQ(undo->UndoTo(nullptr), S_OK);
  for (uint32_t i = 0; i < item->record->SatelliteCount(); ++i)
    EXPECT_FALSE(IsSatelliteDisabled(occupation.Get(), static_cast<uint32_t>(item->epoch),
                                     item->record->SatelliteCode(i), 120));
}

TEST_F(EpochListsTest, ASelectedRowIsDrawnByTheListsOwnPaintingAndTheOthersByTheListView) {
  epochs->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  epochs->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  CRecordingDC dc;
  epochs->Paint(dc);
  std::vector<CRecordingDC::Operation> highlighted;
  for (const auto& t : dc.Texts())
    if (t.colour == GetSysColor(COLOR_HIGHLIGHTTEXT)) highlighted.push_back(t);
  // The list view draws each cell, then the post-paint draws it again.
  ASSERT_EQ(highlighted.size(), 24u);
  // The passes alternate cell by cell: even entries come from the list view, odd ones from the
  // post-paint. Entry 1 is therefore the second drawing of Time and entry 3 that of X. Row 3 at 30
  // seconds an epoch is 00:01:30.
  EXPECT_EQ(highlighted[1].text, "2005-04-02 00:01:30.000");
  EXPECT_EQ(highlighted[1].format & DT_VCENTER, DT_VCENTER) << "the post-paint's own text";
  EXPECT_EQ(highlighted[3].format & DT_RIGHT, DT_RIGHT) << "X is right-aligned";
  // 120 rows of 12 cells are 1440 texts, and the second pass over the one selected row adds 12,
  // which makes 1452.
  EXPECT_EQ(dc.Texts().size(), 120u * 12u + 12u) << "the other rows by the list view alone";
}

TEST_F(EpochListsTest, SplitIsOfferedOnlyForOneFocusedRowAfterTheFirstEpoch) {
  epochs->SetItemState(-1, 0, LVIS_SELECTED);
  epochs->SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  // Splitting keeps the epochs before the focused one, and before epoch 0 there are none.
  EXPECT_FALSE(epochs->IsCommandEnabled(kCmdSplit)) << "epoch 0";
  // Setting the state of row 60 moves the focus there but leaves row 0 selected, so two rows are
  // selected until row 0 is cleared below.
  epochs->SetItemState(60, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  EXPECT_FALSE(epochs->IsCommandEnabled(kCmdSplit)) << "two rows selected";
  epochs->SetItemState(0, 0, LVIS_SELECTED);
  EXPECT_TRUE(epochs->IsCommandEnabled(kCmdSplit));
  epochs->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_FALSE(epochs->IsCommandEnabled(kCmdSplit)) << "no focus";
  EXPECT_FALSE(epochs->IsCommandEnabled(kCmdDisable));
  EXPECT_TRUE(epochs->IsCommandEnabled(kCmdCopy));
}

TEST_F(EpochListsTest, CopyPutsTheShownTitlesAndTheSelectedRowsAsTabbedText) {
  epochs->SetItemState(-1, 0, LVIS_SELECTED);
  epochs->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  epochs->RunCommand(kCmdCopy);
  const std::string text = KVGetClipboardText().value_or("");
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "Time\tX\tY\tZ\tReceiver clock offset (sec)\tVelocity(X), m/sec\tVelocity(Y), m/sec\tVelocity(Z), "
            "m/sec\tReceiver clock drift\tPDOP\tSatellites\tSolution Type");
  // Ten tabs stand between the time and the satellite count: the nine empty cells from X to PDOP
  // keep their places. The last row ends with a line break too.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2), "2005-04-02 00:01:00.000\t\t\t\t\t\t\t\t\t\t8\tNo solution\r\n");
}

TEST_F(EpochListsTest, ContextHelpAnswersTheHelpIdOfTheColumnUnderThePoint) {
  // The point is packed with y in the high word and x in the low one. Five pixels below the header
  // lies in the first row, and the x value is added with OR in each call.
  const LPARAM row_y = (kHeaderHeight + 5) << 16;
  EXPECT_EQ(SendMessage(epochs->GetSafeHwnd(), WM_HELPHITTEST, 0, row_y | 150), 1010) << "X";
  EXPECT_EQ(SendMessage(epochs->GetSafeHwnd(), WM_HELPHITTEST, 0, row_y | 5000), -1);
  EXPECT_EQ(SendMessage(contents->GetSafeHwnd(), WM_HELPHITTEST, 0, row_y | 50), -1) << "no rows";
}

// Shares only the parent window. Each test makes its list as a local, so the list is gone before
// the parent is.
struct HandMadeRecordsTest : testing::EpochGridTest {
  testing::PaneParent parent;
};

TEST_F(HandMadeRecordsTest, AGlonassSatelliteInEpochFiveOfAHundredWritesElement19505) {
  auto occupation = NewObject(CLSID_HostGpsOccupation);
  CEpochContentsListCtrl contents(env.Get());
  parent.CreateList(contents, false);
  contents.Rebuild(true);
  auto record = MakeRecord(1000, 0, {{0x83, 20, {{rec::kSignalCA | rec::kPseudorangePresent, 2.1e7}}}});
  // The item takes the bare pointer out of the unique_ptr, so the test has to delete the record
  // itself at the end.
  TEpochItem item{5, record.release()};
  contents.SetEpochs(occupation.Get(), {&item}, 100);
  contents.Rebuild(false);
  ASSERT_EQ(contents.GetItemCount(), 1);
  EXPECT_EQ(contents.GetItemImage(0), 1) << "the GLONASS icon";
  EXPECT_EQ(contents.GetItemText(0, 1), "GLONASS 3");
  contents.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  contents.RunCommand(kCmdDisable);
  // 19505 is 195 * 100 + 5: the epoch is the offset within a run of 100 flags. Element 19504 would
  // be epoch 4 of the same satellite and stays 0.
  EXPECT_EQ(GetPropertyByte(occupation.Get(), kPropSatelliteEpochFlags, 19505), 1);
  EXPECT_EQ(GetPropertyByte(occupation.Get(), kPropSatelliteEpochFlags, 19504), 0);
  // The list is emptied before the record is deleted, so that no row is left pointing into it.
  contents.SetEpochs(nullptr, {}, 0);
  contents.Rebuild(false);
  delete item.record;
}

TEST_F(HandMadeRecordsTest, ARecordClaiming255SatellitesGivesRowsForTwentyFourAtMost) {
  auto occupation = NewObject(CLSID_HostGpsOccupation);
  CEpochContentsListCtrl contents(env.Get());
  parent.CreateList(contents, false);
  contents.Rebuild(true);
  auto record = MakeRecord(0, 0, {});
  // The count byte is raised after the record was built for no satellites, so it promises far more
  // than the record holds.
  record->bytes[rec::kSatelliteCount] = 255;
  for (uint32_t i = 0; i < 24; ++i)
    record->Put<uint16_t>(record->SignalOffset(i, 0), 0x0080);  // every entry claims a follower
  for (uint32_t i = 0; i < 24; ++i) record->Put<uint16_t>(record->SignalOffset(i, 2), 0x0080);
  TEpochItem item{0, record.release()};
  contents.SetEpochs(occupation.Get(), {&item}, 1);
  contents.Rebuild(false);
  // Rows stop at 24 satellites with two each, 48 in all, although the count says 255 and each
  // entry written above claims a follower.
  EXPECT_EQ(contents.GetItemCount(), 24 * 2);
  // The texts are not compared; reading the cells only has to return for such a record.
  for (int32_t c = 0; c < 9; ++c) contents.GetItemText(0, c);
  contents.SetEpochs(nullptr, {}, 0);
  contents.Rebuild(false);
  delete item.record;
}

}  // namespace
}  // namespace epochgrid

namespace epochgrid {
namespace {

TEST_F(EpochListsTest, SplitAtTheFocusedEpochLeavesTheEpochsBeforeIt) {
  epochs->SetItemState(-1, 0, LVIS_SELECTED);
  epochs->SetItemState(60, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  ASSERT_TRUE(epochs->IsCommandEnabled(kCmdSplit));
  epochs->RunCommand(kCmdSplit);
  ComPtr<IRawEpochSource> source;
  ASSERT_EQ(occupation->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut()), S_OK);
  // The count is asked from the occupation, not from the rows. Epochs 0 to 59 remain, so the
  // focused epoch 60 itself is taken out.
  uint32_t count = 0;
  source->GetEpochCount(&count);
  EXPECT_EQ(count, 60u);
  epochs->Rebuild(false);
  EXPECT_EQ(epochs->GetItemCount(), 60);
}

}  // namespace
}  // namespace epochgrid
