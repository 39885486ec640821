// The epoch view command and view: the title, a selection of two
// occupations, the delayed refresh of the contents pane, the occupation's
// events (close, retitle, reload, redraw), the options' posts reaching
// every open view, and the splitter width kept in the options store.
#include "epochgrid/epoch_command.h"
#include "epochgrid/epoch_view.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/regkeys/setting_section.h"
#include "platform/com/clipboard.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/gdi/image_list.h"
#include "platform/testing/bmp_pixels.h"
#include "platform/ui/dispatcher.h"

#include <filesystem>

namespace epochgrid {
namespace {

using testing::ShownTitles;

// Gives a test an imported occupation, a command created for that test and a bare frame window to
// stand in for a host frame. An assertion that fails in SetUp keeps the test body from running, so
// the bodies use occupation and command without checking them again.
struct EpochViewTest : testing::EpochGridTest {
  void SetUp() override {
    occupation = ImportOccupation("07590920.05o");
    ASSERT_TRUE(occupation);
    ASSERT_EQ(CEpochGridCommand::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command.AsVoidOut()), S_OK);
    frame = CreateWindow(nullptr, "frame", WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0, &FrameProc);
  }
  // The views go first, while the frame and the objects made by the base fixture still exist; the
  // base destructor destroys those objects after this has run. The frame may already be gone,
  // because FrameProc hands the commands it counts on to DefWindowProc, hence the IsWindow check.
  void TearDown() override {
    views.clear();
    if (IsWindow(frame)) DestroyWindow(frame);
  }
  // Counts a WM_SYSCOMMAND whatever its wparam says, then lets the default handling go on. A
  // window procedure has no this pointer, so the count has to be static.
  static LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SYSCOMMAND) ++closes;
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  // Callers pass Selection(...).Get() straight into CmdExecute. The temporary pointer lives until
  // the end of that full expression, so the set outlasts the call without being stored.
  ComPtr<IPropertyObjectSet> Selection(std::initializer_list<IPropertyObject*> objects) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* o : objects) set.insert(o, false);
    return ComPtr<IPropertyObjectSet>(set.get());
  }
  // Runs the command on one object and turns its result into the concrete grid. The pointer
  // returned holds no reference; the one pushed to views keeps the grid alive until views is
  // cleared, and after that the pointer must not be used. With no result the method returns null,
  // which is why callers assert on it.
  CEpochGrid* Open(IPropertyObject* o) {
    ComPtr<IUnknown> result;
    EXPECT_EQ(command->CmdExecute(Selection({o}).Get(), 0, 0, env.Get(), nullptr, nullptr, &result), S_OK);
    if (!result) return nullptr;
    ComPtr<IPropertyObjectSelectionSource> source = result.As<IPropertyObjectSelectionSource>();
    // The cast starts from an interface that CEpochGrid derives from, so the compiler can adjust
    // the pointer. It is not checked at run time and relies on the command making a CEpochGrid.
    auto* grid = static_cast<CEpochGrid*>(source.Get());
    views.emplace_back(result);
    // The host would move the view into its frame.
    SetParentForTest(grid);
    return grid;
  }
  void SetParentForTest(CEpochGrid*) {}
  // The options are reached by querying the command itself, so a change made through this pointer
  // is a change to the options of the views that command opened. The pointer carries no reference
  // of its own; the fixture's command member is what callers lean on.
  IPropertyObject* Options() {
    ComPtr<IPropertyObject> o = command.As<IPropertyObject>();
    return o.Get();
  }
  // The base fixture installs a virtual clock, so a test waits for no real time. Moving the clock
  // is not enough by itself: the pump afterwards dispatches the messages that are then waiting.
  void Advance(uint64_t ms) {
    kvui::AdvanceClock(ms);
    Pump();
  }
  // Runs `change` in one committed context, as a host command would.
  template <class F>
  void InContext(F change) {
    // Tests look at the view right after this method returns, with no pump in between. They
    // therefore expect the events gathered in the context to have reached the view by the time
    // Release is done.
    POExecutionContext context;
    context.Init("Change", env.Get(), true);
    change(&context);
    context.Release(true, false);
  }

  // Shared by all tests of the fixture and not reset by SetUp, so a test that counts closes sets
  // it to zero first.
  static inline int closes = 0;
  ComPtr<IPropertyObject> occupation;
  ComPtr<IPropertyObjectCommand> command;
  HWND frame = nullptr;
  std::vector<ComPtr<IUnknown>> views;
};

TEST_F(EpochViewTest, TheTitleNamesThePointAndTheOccupation) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->Splitter().Title(), "Epoch View : 0759 / 07590920.05o");
  char text[200] = {0};
  GetWindowText(grid->Splitter().GetSafeHwnd(), text, sizeof text);
  EXPECT_STREQ(text, "Epoch View : 0759 / 07590920.05o");
  // A job is a valid object for the command but no occupation. The view still opens and the
  // command still returns S_OK; the title stops after its fixed part and the list stays empty.
  auto job = NewObject(CLSID_HostJob);
  CEpochGrid* other = Open(job.Get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Splitter().Title(), "Epoch View") << "not a GPS occupation";
  EXPECT_EQ(other->EpochList()->GetItemCount(), 0) << "no raw data";
}

TEST_F(EpochViewTest, TwoSelectedOccupationsOpenNoView) {
  // This import makes a second job, so the two occupations selected do not even share a parent.
  auto second = ImportOccupation("30400920.05o");
  ComPtr<IUnknown> result;
  EXPECT_EQ(command->CmdExecute(Selection({occupation.Get(), second.Get()}).Get(), 0, 0, env.Get(), nullptr, nullptr,
                                &result),
            kTooManyObjects);
  EXPECT_FALSE(result);
  // The selection is valid here, so E_POINTER can come only from the missing result pointer.
  EXPECT_EQ(command->CmdExecute(Selection({occupation.Get()}).Get(), 0, 0, env.Get(), nullptr, nullptr, nullptr),
            E_POINTER);
}

TEST_F(EpochViewTest, SelectionChangesRefreshTheContentsOnce100MillisecondsAfterTheFirst) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  // 200 ms is longer than the 100 ms delay, so the refresh caused by loading has already run and
  // cannot be taken for the one under test.
  Advance(200);  // the first row's selection at load
  CEpochListCtrl* epochs = grid->EpochList();
  EXPECT_EQ(grid->ContentsList()->EpochCount(), 1u);
  // This change starts the delay. The next two come 60 ms later and must not restart it: the
  // refresh is due at 60 + 40 = 100 ms, whereas a restarted timer would fire at 160 ms and the
  // count would still be 1 at the check.
  epochs->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  Advance(60);
  epochs->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  epochs->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(grid->ContentsList()->EpochCount(), 1u) << "not yet";
  Advance(40);
  EXPECT_FALSE(grid->Splitter().IsTimerPending());
  // Row 0 has been selected since the load and rows 1, 2 and 3 were added to it, which makes 4.
  // The refresh reads the selection when it runs, so the two later changes are included.
  EXPECT_EQ(grid->ContentsList()->EpochCount(), 4u) << "one refresh, 100 ms after the first change";
  EXPECT_GT(grid->ContentsList()->GetItemCount(), 0);
}

TEST_F(EpochViewTest, TheOccupationsEventsRetitleReloadRedrawAndClose) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  Advance(200);
  InContext([&](POExecutionContext* ctx) {
    TComPropertyObject(occupation.Get()).set_value(1, TBinValue<YString>("renamed"), 0, true, ctx);
  });
  EXPECT_EQ(grid->Splitter().Title(), "Epoch View : 0759 / renamed");
  ComPtr<IPropertyObject> point;
  // Property 2 of the occupation leads to its point. The next change is made on the point, not on
  // the occupation, and the view's title has to follow that too.
  occupation->get_Object(2, &point, 0);
  InContext([&](POExecutionContext* ctx) {
    TComPropertyObject(point.Get()).set_value(1, TBinValue<YString>("P-0759"), 0, true, ctx);
  });
  char text[200] = {0};
  GetWindowText(grid->Splitter().GetSafeHwnd(), text, sizeof text);
  EXPECT_STREQ(text, "Epoch View : P-0759 / renamed");
  // A change of the flags redraws and refreshes the contents pane.
  const int32_t redraws = grid->EpochList()->InvalidationCount();
  InContext([&](POExecutionContext* ctx) { SetSatelliteEpochFlag(TComPropertyObject(occupation.Get()), 0, 1, ctx); });
  EXPECT_GT(grid->EpochList()->InvalidationCount(), redraws);
  // The list redraws at once, but the contents pane goes through the same 100 ms delay as a
  // selection change, so its timer must still be running here.
  EXPECT_TRUE(grid->Splitter().IsTimerPending());
  Advance(100);
  EXPECT_FALSE(grid->Splitter().IsTimerPending());
}

// The options' posts: action 10 (the epochs list's columns) re-applies
// the epochs lists, action 12 (the contents list's) the contents lists.
TEST_F(EpochViewTest, ColumnSetChangesReachEveryOpenViewWithOneRebuildPerList) {
  // Both views come from the fixture's single command and so share one options object. A change
  // posted by that object has to arrive in both.
  CEpochGrid* first = Open(occupation.Get());
  CEpochGrid* second = Open(occupation.Get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Advance(200);  // the contents pane shows the first epoch
  using ListOf = CEpochListBase* (*)(CEpochGrid*);
  // Each case names the list that must change and the one that must not, so the same body checks
  // both directions. The lambdas capture nothing and therefore convert to plain function pointers;
  // their return type is spelled out because the two getters return different classes.
  const struct {
    const char* name;
    int32_t property;
    uint16_t past_the_last;  // a position that hides the column
    ListOf changed;
    ListOf other;
  } cases[] = {
      {"epochs", kPropLeftColumns, kEpochColumnCount, [](CEpochGrid* g) -> CEpochListBase* { return g->EpochList(); },
       [](CEpochGrid* g) -> CEpochListBase* { return g->ContentsList(); }},
      {"contents", kPropRightColumns, kContentsColumnCount,
       [](CEpochGrid* g) -> CEpochListBase* { return g->ContentsList(); },
       [](CEpochGrid* g) -> CEpochListBase* { return g->EpochList(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the queue of rebuilds left from opening the views or from the previous case's reset;
    // otherwise they would be counted below.
    Pump();
    const auto before = ShownTitles(*c.changed(first));
    const size_t other_titles = ShownTitles(*c.other(first)).size();
    const int32_t rows = c.changed(first)->GetItemCount();
    // All columns must be shown at the start. Only then is before[3] the title of the column that
    // index 3 of the property hides.
    ASSERT_EQ(before.size(), size_t{c.past_the_last});
    // The fourth column of the table is hidden.
    ASSERT_EQ(SetPropertyRaw(Options(), c.property, &c.past_the_last, true, 3), S_OK);
    // Valid positions run from 0 to the column count less one. The count itself was written, and
    // it reads back as 0xFFFF, the stored form of a hidden column.
    EXPECT_EQ(GetPropertyUShort(Options(), c.property, 3), 0xFFFF);
    int rebuilds = 0;
    MSG msg;
    // Written out instead of calling Pump, because each message has to be inspected before it is
    // dispatched. A rebuild shows up as a posted WM_COMMAND carrying kCmdDeferredRebuild.
    while (PeekMessage(&msg, PM_REMOVE)) {
      if (msg.message == WM_COMMAND && msg.wParam == kCmdDeferredRebuild) {
        const bool of_changed = msg.hwnd == c.changed(first)->GetSafeHwnd() || msg.hwnd == c.changed(second)->GetSafeHwnd();
        EXPECT_TRUE(of_changed) << "only the lists of the set that changed rebuild";
        ++rebuilds;
      }
      DispatchMessage(&msg);
    }
    // Two views with one list each of the changed set give 2. A higher number would mean that a
    // list had posted more than one rebuild for a single change.
    EXPECT_EQ(rebuilds, 2) << "one per list of that set";
    for (CEpochGrid* g : {first, second}) {
      const auto titles = ShownTitles(*c.changed(g));
      // Title and size together show that exactly the fourth column went: its title no longer
      // occurs, and the list is one title shorter than before.
      EXPECT_EQ(std::count(titles.begin(), titles.end(), before[3]), 0) << before[3];
      EXPECT_EQ(titles.size(), before.size() - 1);
      EXPECT_EQ(c.changed(g)->GetItemCount(), rows);
      EXPECT_EQ(ShownTitles(*c.other(g)).size(), other_titles);
    }
    // "Reset Columns" shows them again.
    c.changed(first)->RunCommand(kCmdResetColumns);
    Pump();
    // The reset was run on the first view's list alone, yet the second view must get its columns
    // back as well.
    for (CEpochGrid* g : {first, second}) EXPECT_EQ(ShownTitles(*c.changed(g)).size(), before.size());
  }
}

TEST_F(EpochViewTest, TheSplitterWidthIsKeptInTheOptionsStore) {
  {
    CEpochGrid* grid = Open(occupation.Get());
    ASSERT_NE(grid, nullptr);
    // The value is set on a grid that is then closed and released. The grid opened next is a new
    // object and can know 321 only from what was stored.
    grid->Splitter().SetColumnWidth(321);
    grid->Close();
    views.clear();
  }
  CEpochGrid* again = Open(occupation.Get());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Splitter().GetColumnWidth(), 321);
}

// What one host session leaves in its options file is what the next one,
// reading that file, shows: widths, sort and the splitter width.
TEST_F(EpochViewTest, TheLayoutSurvivesASecondHostSharingTheOptionsFile) {
  const std::string file = ::testing::TempDir() + "epoch-layout-options.reg";
  std::string error;
  // As the host does: its options store is also the settings sections' store.
  KVSetSettingsStore(KVCoGetOptionsStore(env.Get()).Get());
  {
    CEpochGrid* grid = Open(occupation.Get());
    ASSERT_NE(grid, nullptr);
    LVCOLUMN wide;
    // The mask limits SetColumn to the width, so the title and format of the column stay as they
    // are.
    wide.mask = LVCF_WIDTH;
    wide.cx = 230;
    grid->EpochList()->SetColumn(3, wide);
    // The first call sorts column 10 ascending and the second, on the same column, turns the
    // direction to -1. That way the check below covers the stored direction as well as the stored
    // column.
    grid->EpochList()->SortByColumn(10);
    grid->EpochList()->SortByColumn(10);
    grid->Splitter().SetColumnWidth(333);
    grid->Close();
    views.clear();
    // Work the closing view has posted runs before the store is written to the file.
    Pump();
    ASSERT_TRUE(SaveOptionsStoreFile(KVCoGetOptionsStore(env.Get()).Get(), file, &error)) << error;
  }
  // The second host: a new environment whose store is read from that file.
  ComPtr<IUnknown> second_env;
  KVCoCreateHostEnvironment(nullptr, nullptr, &second_env);
  ComPtr<IOptionsStore> second_store = KVCoGetOptionsStore(second_env.Get());
  ASSERT_TRUE(second_store);
  // If both environments shared one store, the values would be found there without the file and
  // the test would prove nothing.
  ASSERT_NE(second_store.Get(), KVCoGetOptionsStore(env.Get()).Get()) << "each host has a store of its own";
  ASSERT_TRUE(LoadOptionsStoreFile(second_store.Get(), file, &error)) << error;
  KVSetSettingsStore(second_store.Get());
  // Open passes env to the command, so env has to be replaced, and the settings store switched,
  // before the view is opened again.
  env = second_env;
  CEpochGrid* again = Open(occupation.Get());
  ASSERT_NE(again, nullptr);
  LVCOLUMN width;
  width.mask = LVCF_WIDTH;
  again->EpochList()->GetColumn(3, &width);
  EXPECT_EQ(width.cx, 230);
  EXPECT_EQ(again->EpochList()->GetSortColumn(), 10);
  EXPECT_EQ(again->EpochList()->GetSortDirection(), -1);
  EXPECT_EQ(again->Splitter().GetColumnWidth(), 333);
  std::filesystem::remove(file);
}

TEST_F(EpochViewTest, TheViewKeepsNoSelectionOfItsOwn) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  ComPtr<IPropertyObjectSet> set;
  // The null check comes before the refusal: a null pointer gives E_POINTER, a good one E_NOTIMPL.
  EXPECT_EQ(grid->GetSelection(nullptr), E_POINTER);
  EXPECT_EQ(grid->GetSelection(&set), E_NOTIMPL);
  EXPECT_EQ(grid->SetObjectFilter(nullptr), E_NOTIMPL);
}

}  // namespace
}  // namespace epochgrid

namespace epochgrid {
namespace {

TEST_F(EpochViewTest, OptionsOpensThePropertiesDialogOnTheEpochViewTab) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  kvui::ResetPromptScript();
  // The answer has to be queued before the command runs, since it is what closes the dialog. The
  // dialog is cancelled, and the tab name must be recorded all the same.
  kvui::AddScriptedAnswer({"Options...", std::nullopt, "Cancel"});
  grid->EpochList()->RunCommand(kCmdOptions);
  TBinValue<YString> tab;
  ASSERT_EQ(ReadProperty(env.Get(), "EpochGridOptions Properties Tab", tab, CLSID_Options), S_OK);
  EXPECT_EQ(tab.Get(), "Epoch View");
  const auto transcript = kvui::PromptTranscript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back().caption, "Options...");
  kvui::ResetPromptScript();
}

TEST_F(EpochViewTest, DestroyingTheOccupationClosesTheViewsFrameNeverTheMainWindow) {
  CEpochGrid* in_main_window = Open(occupation.Get());
  ASSERT_NE(in_main_window, nullptr);
  EXPECT_EQ(in_main_window->Splitter().ParentFrame(), nullptr) << "the host's main window is no view frame";
  // An object created with plain new starts without a reference. keep takes the first one before
  // Init runs, so references taken and dropped inside Init cannot destroy the object.
  auto* framed = new CComObject<CEpochGrid>();
  ComPtr<IUnknown> keep(static_cast<IPropertyObjectSelectionSource*>(framed));
  ASSERT_EQ(framed->Init(occupation.Get(), Options(), env.Get(), frame), S_OK);
  EXPECT_EQ(framed->Splitter().ParentFrame(), frame);
  // Both views show the destroyed occupation, but just one was given a frame. The count must go
  // from 0 to 1; 2 would mean that the view without a frame had sent a close too.
  closes = 0;
  InContext([&](POExecutionContext* ctx) { occupation->DestroyObject(true, ctx); });
  EXPECT_EQ(closes, 1);
  framed->Close();
}

}  // namespace
}  // namespace epochgrid

// The lists as the host's message loop and a user reach them: pictures
// from the module's bitmaps, the sort marks, header clicks, the header and
// row menus of both lists, and the reload on the occupation's events.

namespace epochgrid {
namespace {

// A pixel of a module bitmap as its file holds it.
uint32_t FilePixel(uint32_t bitmap, int32_t x, int32_t y) {
  const std::string path = std::string(KV_SAMPLES_DIR) + "/../modules/EpochGrid/res/bitmap." +
                           std::to_string(bitmap) + ".bmp";
  const std::optional<uint32_t> pixel = kvtest::BmpFilePixel(path, x, y);
  EXPECT_TRUE(pixel) << path;
  // The failure is already recorded at this point; the fallback value only lets the test carry on
  // and report its other checks.
  return pixel.value_or(0xFFFFFFFF);
}

struct Pixel {
  uint32_t rgb = 0;
  uint8_t alpha = 0;
};
Pixel ListPixel(CListCtrl& list, int32_t image, int32_t x, int32_t y) {
  Pixel p;
  EXPECT_TRUE(ImageList_GetPixel(list.GetImageList(LVSIL_SMALL), image, x, y, &p.rgb, &p.alpha));
  return p;
}

// Returns the image index of a column's header, or -1 when the column shows none. iImage has a
// meaning only while LVCFMT_IMAGE is set, so the format is looked at first.
int32_t SortImage(CListCtrl& list, int32_t column) {
  LVCOLUMN c;
  c.mask = LVCF_FMT | LVCF_IMAGE;
  list.GetColumn(column, &c);
  return (c.fmt & LVCFMT_IMAGE) ? c.iImage : -1;
}

// Packs a point as mouse messages carry it, y in the high word and x in the low. Passing through
// uint16_t keeps the sign of a negative coordinate out of the other half: x = -1, y = 2 gives
// 0x0002FFFF.
LPARAM PointParam(CPoint p) { return (static_cast<LPARAM>(static_cast<uint16_t>(p.y)) << 16) | static_cast<uint16_t>(p.x); }

// The middle of a column's header item, in header client coordinates.
CPoint HeaderPoint(CListCtrl& list, int32_t column) {
  CRect rect;
  list.GetHeaderCtrl()->GetItemRect(column, &rect);
  return CPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST_F(EpochViewTest, BothListsHoldTheModulesPicturesRowsFirstThenTheSortMarks) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  CEpochListCtrl& epochs = *grid->EpochList();
  CEpochContentsListCtrl& contents = *grid->ContentsList();
  // One row picture plus two sort marks make 3; the contents list has two row pictures and so 4.
  // The marks are last in both, at count - 2 (ascending) and count - 1 (descending).
  ASSERT_EQ(ImageList_GetImageCount(epochs.GetImageList(LVSIL_SMALL)), 3);
  ASSERT_EQ(ImageList_GetImageCount(contents.GetImageList(LVSIL_SMALL)), 4);
  // The epoch picture: its ink as drawn, its grey ground see-through.
  const Pixel ink = ListPixel(epochs, 0, 8, 5);
  EXPECT_EQ(ink.rgb, FilePixel(kBitmapEpochRows, 8, 5));
  EXPECT_EQ(ink.alpha, 255);
  EXPECT_EQ(ListPixel(epochs, 0, 0, 0).alpha, 0);
  // GPS and GLONASS satellites: the two halves of the contents bitmap.
  EXPECT_EQ(ListPixel(contents, 0, 7, 6).rgb, FilePixel(kBitmapContentsRows, 7, 6));
  // The second picture begins 16 pixels to the right in the file, so its pixel 7 lies at x = 23.
  EXPECT_EQ(ListPixel(contents, 1, 7, 6).rgb, FilePixel(kBitmapContentsRows, 16 + 7, 6));
  // Guards the two checks above: if the halves had the same colour at this pixel, swapped pictures
  // would go unnoticed.
  EXPECT_NE(FilePixel(kBitmapContentsRows, 7, 6), FilePixel(kBitmapContentsRows, 16 + 7, 6));
  // The marks: the up arrow's base row is ink, the down arrow's is ground.
  for (CEpochListBase* list : {static_cast<CEpochListBase*>(&epochs), static_cast<CEpochListBase*>(&contents)}) {
    const int32_t count = ImageList_GetImageCount(list->GetImageList(LVSIL_SMALL));
    EXPECT_EQ(ListPixel(*list, count - 2, 7, 10).rgb, FilePixel(kBitmapSortAscending, 7, 10));
    EXPECT_EQ(ListPixel(*list, count - 2, 7, 10).alpha, 255);
    EXPECT_EQ(ListPixel(*list, count - 1, 7, 5).rgb, FilePixel(kBitmapSortDescending, 7, 5));
    EXPECT_EQ(ListPixel(*list, count - 1, 7, 10).alpha, 0);
  }
}

TEST_F(EpochViewTest, AHeaderClickFromTheLoopSortsAndTheMarkShowsTheDirection) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  kvui::Pump();  // the view settles: its deferred rebuilds run
  CEpochListCtrl& epochs = *grid->EpochList();
  const int32_t count = ImageList_GetImageCount(epochs.GetImageList(LVSIL_SMALL));
  ASSERT_EQ(epochs.GetSortColumn(), 0);
  EXPECT_EQ(SortImage(epochs, 0), count - 2) << "ascending";
  const std::string first = epochs.GetItemText(0, 0);

  HWND header = epochs.GetHeaderCtrl()->GetSafeHwnd();
  ASSERT_TRUE(PostMessage(header, WM_LBUTTONUP, 0, PointParam(HeaderPoint(epochs, 0))));
  EXPECT_EQ(epochs.GetSortDirection(), 1) << "nothing before the loop runs";
  kvui::Pump();
  EXPECT_EQ(epochs.GetSortDirection(), -1);
  EXPECT_EQ(SortImage(epochs, 0), count - 1) << "descending";
  // Turning the direction round moves the former row 0 to the last row.
  EXPECT_EQ(epochs.GetItemText(epochs.GetItemCount() - 1, 0), first) << "the first epoch is last now";

  // "Sort" from the header's menu on another column.
  kvui::ResetPromptScript();
  kvui::AddScriptedAnswer({"", std::nullopt, "Sort"});
  CPoint at = HeaderPoint(epochs, 2);
  // WM_CONTEXTMENU carries screen coordinates, while HeaderPoint works in those of the header.
  ClientToScreen(header, &at);
  ASSERT_TRUE(PostMessage(epochs.GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(epochs.GetSafeHwnd()),
                          PointParam(at)));
  kvui::Pump();
  EXPECT_EQ(epochs.GetSortColumn(), 2);
  // A newly chosen column starts ascending, although the previous column was left at -1.
  EXPECT_EQ(epochs.GetSortDirection(), 1);
  EXPECT_EQ(SortImage(epochs, 0), -1);
  EXPECT_EQ(SortImage(epochs, 2), count - 2);
  const auto transcript = kvui::PromptTranscript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back().text, "Sort\nReset Columns\n");
  kvui::ResetPromptScript();
}

TEST_F(EpochViewTest, TheRowsMenuFromTheLoopRunsItsCommands) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  kvui::Pump();  // the view settles: its deferred rebuilds run
  CEpochListCtrl& epochs = *grid->EpochList();
  // Index -1 addresses all rows, so this clears the selection that loading made and leaves row 1
  // as the sole one selected.
  epochs.SetItemState(-1, 0, LVIS_SELECTED);
  epochs.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  kvui::ResetPromptScript();
  kvui::AddScriptedAnswer({"", std::nullopt, "Copy"});
  // Five pixels below the header, which puts the point on a row and not on the header, where the
  // other menu would open.
  CPoint at{20, kHeaderHeight + 5};
  ClientToScreen(epochs.GetSafeHwnd(), &at);
  ASSERT_TRUE(PostMessage(epochs.GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(epochs.GetSafeHwnd()),
                          PointParam(at)));
  kvui::Pump();
  const auto transcript = kvui::PromptTranscript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back().kind, "Menu");
  EXPECT_NE(transcript.back().text.find("Copy\n"), std::string::npos) << transcript.back().text;
  const std::string text = KVGetClipboardText().value_or("");
  // The copied row is the selected row 1, not the one under the pointer. The leading line break
  // requires another line before it, and the tab shows that the cell is matched to its end.
  EXPECT_NE(text.find("\r\n" + epochs.GetItemText(1, 0) + "\t"), std::string::npos) << text;
  kvui::ResetPromptScript();
}

// The context menus of both lists, from the loop: on a header the header's
// menu, below it the list's own (menu 100 for the epochs, 101 for the
// contents), each running the command chosen.
TEST_F(EpochViewTest, TheMenusOfBothListsFromTheLoopRunTheirCommands) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  Advance(200);  // the contents pane shows the first epoch
  // Row 1 is selected and copied below, so the list needs at least two rows.
  ASSERT_GT(grid->ContentsList()->GetItemCount(), 1);
  using ListOf = CEpochListBase* (*)(CEpochGrid*);
  const ListOf epochs = [](CEpochGrid* g) -> CEpochListBase* { return g->EpochList(); };
  const ListOf contents = [](CEpochGrid* g) -> CEpochListBase* { return g->ContentsList(); };
  const struct {
    const char* name;
    ListOf list;
    bool on_header;
    const char* answer;
    const char* menu;
  } cases[] = {
      {"epochs header", epochs, true, "Sort", "Sort\nReset Columns\n"},
      {"epochs rows", epochs, false, "Copy", nullptr},
      {"contents header", contents, true, "Sort", "Sort\nReset Columns\n"},
      {"contents rows", contents, false, "Copy", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CEpochListBase& list = *c.list(grid);
    // Clears what an earlier case copied, so that text found afterwards was put there by this
    // case.
    OleSetClipboard(nullptr);
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    kvui::Pump();
    // Read again for each case, because the header case before it has sorted the same list and
    // another row may now be second.
    const std::string second_row = list.GetItemText(1, 0);
    kvui::ResetPromptScript();
    kvui::AddScriptedAnswer({"", std::nullopt, c.answer});
    HWND header = list.GetHeaderCtrl()->GetSafeHwnd();
    CPoint at = c.on_header ? HeaderPoint(list, 2) : CPoint{20, kHeaderHeight + 5};
    // The point was computed in the coordinates of either the header or the list, and the
    // conversion has to start from that same window.
    ClientToScreen(c.on_header ? header : list.GetSafeHwnd(), &at);
    ASSERT_TRUE(PostMessage(list.GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.GetSafeHwnd()),
                            PointParam(at)));
    kvui::Pump();
    const auto transcript = kvui::PromptTranscript();
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back().kind, "Menu");
    EXPECT_EQ(transcript.back().warning, "");
    if (c.on_header) {
      EXPECT_EQ(transcript.back().text, c.menu);
      EXPECT_EQ(list.GetSortColumn(), 2);
      EXPECT_EQ(list.GetSortDirection(), 1);
    } else {
      const std::string text = KVGetClipboardText().value_or("");
      EXPECT_NE(text.find("\r\n" + second_row + "\t"), std::string::npos) << text;
    }
  }
  kvui::ResetPromptScript();
  // The two body menus: the epochs list's with Split..., the contents
  // list's without.
  std::vector<std::string> body_menus;
  for (const ListOf list : {epochs, contents}) {
    // Cancelling runs no command; the menu is opened just to have its text recorded.
    kvui::AddScriptedAnswer({"", std::nullopt, "Cancel"});
    CPoint at{20, kHeaderHeight + 5};
    ClientToScreen(list(grid)->GetSafeHwnd(), &at);
    PostMessage(list(grid)->GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list(grid)->GetSafeHwnd()),
                PointParam(at));
    kvui::Pump();
    body_menus.push_back(kvui::PromptTranscript().back().text);
  }
  kvui::ResetPromptScript();
  EXPECT_NE(body_menus[0].find("Split..."), std::string::npos) << body_menus[0];
  EXPECT_EQ(body_menus[1].find("Split..."), std::string::npos) << body_menus[1];
  for (const char* item : {"Copy", "Enable", "Disable", "Options..."})
    EXPECT_NE(body_menus[1].find(item), std::string::npos) << item << "\n" << body_menus[1];
}

// Events 70 to 73, 6 and 7 of the occupation reload the epochs (the first
// row chosen again); the others of its set do not.
TEST_F(EpochViewTest, TheOccupationsDataEventsReloadTheEpochs) {
  CEpochGrid* grid = Open(occupation.Get());
  ASSERT_NE(grid, nullptr);
  CEpochListCtrl& epochs = *grid->EpochList();
  const struct {
    int32_t event;
    bool reloads;
  } cases[] = {{70, true}, {71, true}, {72, true}, {73, true}, {6, true}, {7, true},
               {99, false}, {-2, false}, {-4, false}};
  for (const auto& c : cases) {
    // Sets the same starting point for each event: row 3 selected alone. A reload chooses row 0
    // again, so the state of row 0 afterwards tells whether one took place, whatever the previous
    // event left behind.
    epochs.SetItemState(-1, 0, LVIS_SELECTED);
    epochs.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    InContext([&](POExecutionContext* ctx) { ctx->AddEvent(occupation.Get(), c.event, nullptr); });
    const bool first_chosen = (epochs.GetItemState(0, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    EXPECT_EQ(first_chosen, c.reloads) << "event " << c.event;
    // Holds for both kinds of event: a reload must replace the rows, neither losing some nor
    // adding them a second time.
    EXPECT_EQ(epochs.GetItemCount(), 120) << "event " << c.event;
  }
}

}  // namespace
}  // namespace epochgrid
