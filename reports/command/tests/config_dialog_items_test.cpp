// The items part of the configuration dialog, driven by scripted answers:
// templates added as items, removing and moving items past the ones not
// shown here, item options, the output format, and the dialog's place.
#include <gtest/gtest.h>

#include "framework/options/option_readers.h"
#include "framework/text/rect_value.h"
#include "platform/framework/options_store.h"
#include "platform/ui/screen.h"
#include "platform/ui/winmisc.h"
#include "reports/command/tests/config_dialog_test_support.h"

namespace {

using ItemsPart = ConfigDialogTest;

TEST_F(ItemsPart, TemplatesAreTheEnvironmentsReportEnginesInNameOrderAndAddNewItems) {
  std::vector<TUserReport> reports{Report("Survey", {Item("first")})};
  Answer("#1000=Point Summary Report");
  Answer(">>");
  Answer("double-click #1000=Logo");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  // The text after << is evaluated only when the check fails, so Warnings()[0] is not reached
  // while the list is empty.
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  ASSERT_EQ(reports[0].items.size(), 3u);
  EXPECT_EQ(reports[0].items[1].class_id, CLSID_DialogSummaryEngine);
  EXPECT_EQ(reports[0].items[2].class_id, CLSID_DialogLogoEngine);
  // No answer sets "Rows" here, so 10 is the value rows_ starts with in CDialogTestEngine.
  EXPECT_EQ(EngineRows(reports[0].items[1].engine.Get()), 10u) << "the template's option values";
}

TEST_F(ItemsPart, TheItemsListShowsTheItemsThatApplyByTheirNameOrTheirEnginesName) {
  // "b" and "a" have names, the second item is a logo without one, and the third has 0 rows, so
  // item_applies refuses it. Index 2 is therefore absent from the entries' data, which run 0, 1,
  // 3.
  std::vector<TUserReport> reports{Report("Survey", {Item("b"), Item("", 5, 2), Item("hidden", 0), Item("a")})};
  CReportDialog dialog(nullptr, env_.Get(), nullptr, &reports, nullptr, Rules());
  ASSERT_TRUE(dialog.Create());
  CListBoxDialogElem* items = dialog.ItemsList();
  std::vector<std::pair<std::string, uintptr_t>> shown;
  for (int32_t i = 0; i < items->GetCount(); ++i) shown.emplace_back(items->GetText(i), items->GetItemData(i));
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, uintptr_t>>{{"b", 0}, {"Logo", 1}, {"a", 3}}))
      << "in the report's order, each entry with its item's index in the report";
  // SetUp puts the summary class in the category first, yet "Logo" is listed first, which tells
  // sorting by name from registration order.
  EXPECT_EQ(dialog.TemplatesList()->GetCount(), 2);
  EXPECT_EQ(dialog.TemplatesList()->GetText(0), "Logo");
  EXPECT_EQ(dialog.TemplatesList()->GetText(1), "Point Summary Report");
}

TEST_F(ItemsPart, RemovingAShownItemKeepsTheHiddenOnesAndSelectsTheEntryInItsPlace) {
  std::vector<TUserReport> reports{Report("Survey", {Item("a"), Item("hidden", 0), Item("b"), Item("c")})};
  // The shown entries "a", "b", "c" stand for report indexes 0, 2 and 3. Removing "b" gives a,
  // hidden, c. The second "Remove" must then hit "c" at index 2, not "hidden" at index 1, which
  // the entry number taken as a report index would reach.
  Answer("#1001=b");
  Answer("Remove");
  Answer("Remove");  // "c" moved into the removed entry's place and is selected
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  EXPECT_EQ(ItemNames(reports[0]), (std::vector<std::string>{"a", "hidden"}));
}

TEST_F(ItemsPart, MovingAnItemStepsOverTheItemsNotShownHere) {
  // Each row starts from a, hidden, b, c. A move exchanges the picked item with its nearest shown
  // neighbour: for "a" down, indexes 0 and 2 change places and "hidden" stays at index 1.
  const struct {
    const char* picked;
    const char* button;
    std::vector<std::string> order;
  } cases[] = {
      {"c", "Move Up", {"a", "hidden", "c", "b"}},
      {"a", "Move Down", {"b", "hidden", "a", "c"}},  // past the hidden item to the next shown one
      {"b", "Move Up", {"b", "hidden", "a", "c"}},
      {"c", "Move Down", {"a", "hidden", "b", "c"}},  // the last entry stays
  };
  for (const auto& c : cases) {
    kvui::ResetPromptScript();
    std::vector<TUserReport> reports{Report("Survey", {Item("a"), Item("hidden", 0), Item("b"), Item("c")})};
    Answer((std::string("#1001=") + c.picked).c_str());
    Answer(c.button);
    Answer("Close");
    EXPECT_EQ(Run(reports), IDOK) << c.picked << " " << c.button;
    EXPECT_EQ(ItemNames(reports[0]), c.order) << c.picked << " " << c.button;
  }
}

// What the items list shows each time the dialog waits for the user, one
// entry per change.
std::vector<std::vector<std::string>> g_shown_items;
// Works as an idle callback, which is given no dialog, so it looks the report dialog up among the
// live ones and leaves its findings in g_shown_items.
void RecordShownItems() {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    auto* report_dialog = dynamic_cast<CReportDialog*>(dialog);
    if (report_dialog == nullptr) continue;
    std::vector<std::string> texts;
    for (int32_t i = 0; i < report_dialog->ItemsList()->GetCount(); ++i)
      texts.push_back(report_dialog->ItemsList()->GetText(i));
    // empty() is tested first because back() needs an element. Comparing with just the last
    // snapshot lets an earlier order be recorded again when a move restores it.
    if (g_shown_items.empty() || g_shown_items.back() != texts) g_shown_items.push_back(texts);
  }
}

// The list shows the items in the report's order, which is the order the
// report prints them in and the one the moves change.
TEST_F(ItemsPart, MovesChangeTheOrderAsShownAndAsStored) {
  using Texts = std::vector<std::string>;
  std::vector<TUserReport> reports{Report("Survey", {Item("Points only"), Item("GPS Obs Report")})};
  g_shown_items.clear();
  kvui::SetIdlePump(&RecordShownItems);
  Answer("#1001=GPS Obs Report");
  Answer("Move Up");
  Answer("Move Down");
  Answer("Move Up");
  Answer("Close");
  const int32_t ended = Run(reports);
  // The callback is taken out before the checks, so no dialog of a later test calls it.
  kvui::SetIdlePump(nullptr);
  EXPECT_EQ(ended, IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  // The first snapshot is the list as opened, and the other three follow one move each. Picking an
  // entry changes no text and so adds none.
  EXPECT_EQ(g_shown_items, (std::vector<Texts>{{"Points only", "GPS Obs Report"},
                                              {"GPS Obs Report", "Points only"},
                                              {"Points only", "GPS Obs Report"},
                                              {"GPS Obs Report", "Points only"}}));
  EXPECT_EQ(ItemNames(reports[0]), (Texts{"GPS Obs Report", "Points only"}));
}

TEST_F(ItemsPart, OptionsEditTheItemsOwnValuesAndRenameItsEntry) {
  std::vector<TUserReport> reports{Report("Survey", {Item("first"), Item("", 5, 2)})};
  Answer("#1001=first");
  Answer("Options");
  Answer("Name=Station summary", "Options");
  Answer("OK", "Options");
  // Picking by the new name works only if the entry was renamed in the list as well as in the
  // engine.
  Answer("#1001=Station summary");
  Answer("#1001=Logo");
  Answer("Options");  // the logo's options show nothing: the button is disabled
  // The refused "Options" answer ends the dialog with IDCANCEL. The new name is still there
  // afterwards, because the options dialog changed the item's own engine.
  EXPECT_EQ(Run(reports), IDCANCEL);
  EXPECT_EQ(ItemNames(reports[0]), (std::vector<std::string>{"Station summary", ""}));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"Options\" does not fit"), std::string::npos);
}

TEST_F(ItemsPart, TheFormatRadioSetsTheReportsFormatAndTheDefaultFormat) {
  const struct {
    int32_t stored;
    int32_t checked;
    const char* pressed;
    int32_t format;
  } cases[] = {
      {0, kIdFormatHtml, "Microsoft Word", 2},
      {1, kIdFormatWord, "Microsoft Excel", 4},  // a Word document from the file shows as "Microsoft Word"
      {2, kIdFormatWord, "HTML", 0},
      {4, kIdFormatExcel, "#1016", 2},
  };
  for (const auto& c : cases) {
    kvui::ResetPromptScript();
    std::vector<TUserReport> reports{Report("Survey", {Item("a")}, c.stored)};
    {
      CReportDialog dialog(nullptr, env_.Get(), nullptr, &reports, nullptr, Rules());
      ASSERT_TRUE(dialog.Create());
      EXPECT_EQ(dialog.FormatGroup()->GetCheckedButton(), c.checked) << c.stored;
      dialog.DestroyWindow();
    }
    Answer(c.pressed);
    Answer("Close");
    EXPECT_EQ(Run(reports), IDOK);
    EXPECT_EQ(reports[0].output_format, c.format) << c.pressed;
    // The environment is shared by the cases, and each later row expects a value unlike the one
    // before it (2, 4, 0, 2), so a leftover default could not pass.
    TBinValue<uint8_t> stored;
    ASSERT_EQ(ReadProperty(env_.Get(), kDefaultReportFormatKey, stored, CLSID_Options), S_OK);
    EXPECT_EQ(stored.Get(), c.format);
  }
}

TEST_F(ItemsPart, TheDialogTakesItsStoredPlaceOnTheScreenAndStoresItWhenItCloses) {
  // Centring keeps the stored size: on a screen of 1920 by 1080, the 500 by 300 rectangle would go
  // to left 710, top 390, right 1210, bottom 690.
  const CRect screen = kvui::GetScreenRect();
  const struct {
    CRect stored;
    CRect placed;
  } cases[] = {
      {CRect(100, 50, 600, 450), CRect(100, 50, 600, 450)},
      // no place of its own, or off the screens: centred on the screen
      {CRect(0, 0, 500, 300), CRect((screen.Width() - 500) / 2, (screen.Height() - 300) / 2,
                                    (screen.Width() - 500) / 2 + 500, (screen.Height() - 300) / 2 + 300)},
      {CRect(-5000, 20, -4600, 420), CRect((screen.Width() - 400) / 2, (screen.Height() - 400) / 2,
                                           (screen.Width() - 400) / 2 + 400, (screen.Height() - 400) / 2 + 400)},
  };
  for (const auto& c : cases) {
    kvui::ResetPromptScript();
    ASSERT_EQ(WriteProperty(env_.Get(), kReportDialogSizeKey, TRectValue(c.stored), CLSID_Options), S_OK);
    std::vector<TUserReport> reports;
    Answer("Close");
    EXPECT_EQ(Run(reports), IDOK);
    CRect placed = ReadRectProperty(env_.Get(), kReportDialogSizeKey, 1, 1, 1, 1, CLSID_Options);
    // The expected place is fitted too, so that the check also holds on a screen too small for it.
    CRect fitted = c.placed;
    KVFitRectToScreen(fitted);
    EXPECT_EQ(placed, fitted) << c.stored.left << "," << c.stored.top;
  }
}

}  // namespace
