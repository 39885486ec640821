// The reports part of the configuration dialog, driven by scripted
// answers: new, renamed, copied and deleted reports, the 99-report limit,
// reports the dialog does not list, and "Execute".
#include <gtest/gtest.h>

#include "platform/gdi/image_list.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/messages.h"
#include "reports/command/tests/config_dialog_test_support.h"

namespace {

using ReportsPart = ConfigDialogTest;

TEST_F(ReportsPart, NewReportsTakeTheNextFreeNumberedNameAndStartEmptyAsHtml) {
  std::vector<TUserReport> reports;
  // "1012" and "New report" are the same command, given by number and by text, so three reports
  // result. Numbering starts at 2, since the plain name counts as the first.
  Answer("1012");
  Answer("1012");
  Answer("New report");
  Answer("OK");  // the Close button is the dialog's OK
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  EXPECT_EQ(Names(reports), (std::vector<std::string>{"User report", "User report (2)", "User report (3)"}));
  for (const TUserReport& report : reports) {
    EXPECT_EQ(report.output_format, 0);
    EXPECT_EQ(report.command_id, 0);
    EXPECT_TRUE(report.items.empty());
  }
}

TEST_F(ReportsPart, ANewReportIsNamedInPlaceAndNamesStayUniqueIgnoringCase) {
  // Each case first adds "User report", then types over its name. "SURVEY" meets "Survey" when
  // case is ignored and gets " (2)", while "user REPORT" meets only itself and is taken as typed.
  const struct {
    const char* typed;
    const char* named;
  } cases[] = {
      {"Weekly", "Weekly"},
      {"SURVEY", "SURVEY (2)"},  // "Survey" is listed
      {"hidden", "hidden (2)"},  // "Hidden" is not listed, but kept
      {"user REPORT", "user REPORT"},  // its own name in other letters
      {"", "User report"},  // an empty name changes nothing
  };
  for (const auto& c : cases) {
    kvui::ResetPromptScript();
    std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Hidden", {Item("h", 0)})};
    Answer("1012");
    // Without "select", "#1008=" types into the entry being named, which is the report just added,
    // so no pick is needed.
    Answer((std::string("#1008=") + c.typed).c_str());
    Answer("Close");
    EXPECT_EQ(Run(reports), IDOK) << c.typed;
    EXPECT_EQ(Names(reports), (std::vector<std::string>{"Survey", "Hidden", c.named})) << c.typed;
  }
}

TEST_F(ReportsPart, RenamingKeepsTheReportsOwnNameWhenConfirmedUnchanged) {
  std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Daily", {Item("b")})};
  // "select" picks a listed report by its name, ignoring case: "daily" finds "Daily".
  Answer("select #1008=daily");
  // The report being renamed must be left out of the search for duplicates, or its own name would
  // come back as "Daily (2)".
  Answer("#1008=Daily");
  Answer("select #1008=Survey");
  Answer("#1008=Survey report");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  EXPECT_EQ(Names(reports), (std::vector<std::string>{"Survey report", "Daily"}));
}

// 0xAARRGGBB of pixel (x, y) of the list's first picture, y from the top.
uint32_t PixelOf(HIMAGELIST list, int32_t x, int32_t y) {
  uint32_t rgb = 0;
  uint8_t alpha = 0;
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal checks return without a value and
  // so cannot stand in a function that returns one.
  EXPECT_TRUE(ImageList_GetPixel(list, 0, x, y, &rgb, &alpha));
  // alpha is widened before the shift: as a promoted int, 0xFF << 24 would not fit. The shift
  // binds tighter than the |.
  return uint32_t{alpha} << 24 | rgb;
}

TEST_F(ReportsPart, EachListedReportShowsTheModulesPictureAndTheWindowItsSmallIcon) {
  std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Daily", {Item("b")})};
  CReportDialog dialog(nullptr, env_.Get(), nullptr, &reports, nullptr, Rules());
  ASSERT_TRUE(dialog.Create());
  CReportsListWindow& list = dialog.ReportsList()->List();
  HIMAGELIST pictures = list.GetImageList(LVSIL_SMALL);
  ASSERT_NE(pictures, nullptr);
  ASSERT_EQ(ImageList_GetImageCount(pictures), 1);
  int32_t width = 0, height = 0;
  ImageList_GetIconSize(pictures, &width, &height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  for (int32_t entry = 0; entry < list.GetItemCount(); ++entry) EXPECT_EQ(list.GetItemImage(entry), 0);
  // A sheet with a green title bar; its grey background is the mask.
  EXPECT_EQ(PixelOf(pictures, 5, 3), 0xFF008000u);
  EXPECT_EQ(PixelOf(pictures, 6, 7), 0xFF808080u);
  // Only alpha is compared, since the colour of a fully transparent pixel has no effect.
  EXPECT_EQ(PixelOf(pictures, 0, 0) >> 24, 0u);

  auto icon = reinterpret_cast<HICON>(SendMessage(dialog.GetSafeHwnd(), WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(icon, nullptr) << "the window's small icon";
  cairo_surface_t* surface = KVGetIconSurface(icon);
  ASSERT_NE(surface, nullptr);
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
  cairo_surface_destroy(surface);
  // Putting the icon in an image list of its own lets PixelOf read it like the list's picture.
  // ImageList_Add returns the index of what it added, so 0 is the first picture and -1 would be a
  // failure.
  HIMAGELIST shown = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  ASSERT_EQ(ImageList_Add(shown, bitmap, nullptr), 0) << "an icon of the small size";
  DeleteObject(bitmap);
  EXPECT_EQ(PixelOf(shown, 5, 3), 0xFFC00000u) << "the dialog's sheet, with a red title bar";
  EXPECT_EQ(PixelOf(shown, 0, 0) >> 24, 0u);
  ImageList_Destroy(shown);
}

TEST_F(ReportsPart, ANameThatCannotBeMadeUniqueWithinTheBufferIsRefusedWithAMessage) {
  const std::string long_name(256, 'x');  // with " (2)" one more than 259
  std::vector<TUserReport> reports{Report(long_name.c_str(), {Item("a")}), Report("Daily", {Item("b")})};
  Answer("select #1008=Daily");
  // The name is taken already, so it would need a suffix: 256 + 4 = 260 characters. The rename is
  // then given up whole and "Daily" stays; nothing is cut to fit.
  Answer(("#1008=" + long_name).c_str());
  Answer("OK", "Report name");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Report name: Report name is too long"});
  EXPECT_EQ(Names(reports), (std::vector<std::string>{long_name, "Daily"}));
}

TEST_F(ReportsPart, With99ListedReportsNothingMoreIsAddedAndTheUserIsTold) {
  std::vector<TUserReport> reports;
  // Names "R0" to "R98", with an item that applies in each, so all 99 count as listed.
  for (int i = 0; i < 99; ++i) reports.push_back(Report(("R" + std::to_string(i)).c_str(), {Item("a")}));
  Answer("New report");
  Answer("OK", "Adding report");
  // Copying is held to the same limit as adding and shows the same caption.
  Answer("Copy report as ...");
  Answer("OK", "Adding report");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[0],
            "Adding report: The maximum number of custom reports (99) is reached. If you want to add more reports, "
            "delete some unnecessary reports.");
  EXPECT_EQ(reports.size(), 99u);
}

TEST_F(ReportsPart, AReportWhoseItemsAllDoNotApplyIsNotListedButSurvivesClosing) {
  // Format 4 and command 5207 differ from Report's defaults of 0, so a report rebuilt instead of
  // kept would be noticed.
  std::vector<TUserReport> reports{Report("Hidden", {Item("h", 0)}, 4, 5207), Report("Survey", {Item("a")})};
  Answer("select #1008=Hidden");  // not listed: no such entry
  EXPECT_EQ(Run(reports), IDCANCEL);
  ASSERT_EQ(Warnings().size(), 1u) << "the refused answer cancels the dialog";
  EXPECT_EQ(Names(reports), (std::vector<std::string>{"Hidden", "Survey"}));
  EXPECT_EQ(reports[0].output_format, 4);
  EXPECT_EQ(reports[0].command_id, 5207);
  EXPECT_EQ(ItemNames(reports[0]), std::vector<std::string>{"h"});
}

// A report closed before its first item is still the user's: it stays in
// the reports file and on the menu under its name, so the dialog lists it
// to be given items or deleted. One whose items exist but do not apply
// here stays unlisted.
TEST_F(ReportsPart, AReportWithoutItemsIsListedToBeFilledOrDeleted) {
  // Rules().report_applies returns false both for no items and for items that do not apply. The
  // dialog lists "Empty" but not "Hidden", so it must tell the two apart itself.
  const struct {
    std::vector<const char*> answers;
    std::vector<std::string> names;
    std::vector<std::string> items_of_empty;  // none when it was deleted
  } cases[] = {
      {{"select #1008=Empty", "#1000=Point Summary Report", ">>", "Close"}, {"Survey", "Empty", "Hidden"}, {""}},
      {{"select #1008=Empty", "Delete report", "Close"}, {"Survey", "Hidden"}, {}},
  };
  for (const auto& c : cases) {
    kvui::ResetPromptScript();
    std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Empty", {}),
                                     Report("Hidden", {Item("h", 0)})};
    for (const char* answer : c.answers) Answer(answer);
    EXPECT_EQ(Run(reports), IDOK) << c.answers[1];
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
    EXPECT_EQ(Names(reports), c.names) << c.answers[1];
    // After the delete case no report is called "Empty", so the loop checks nothing there; Names
    // has already shown it gone.
    for (const TUserReport& report : reports)
      if (report.name == "Empty") EXPECT_EQ(ItemNames(report), c.items_of_empty);
  }
  // "Hidden" has an item, which does not apply here: not listed.
  kvui::ResetPromptScript();
  std::vector<TUserReport> reports{Report("Empty", {}), Report("Hidden", {Item("h", 0)})};
  Answer("select #1008=Hidden");
  EXPECT_EQ(Run(reports), IDCANCEL);
  ASSERT_EQ(Warnings().size(), 1u);
}

TEST_F(ReportsPart, DeletingTheSelectedReportDropsItAndEmptiesTheItemsList) {
  std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Daily", {Item("b")})};
  Answer("select #1008=Daily");
  Answer("Delete report");
  Answer("Delete report");  // "Survey" is not selected now: the button is disabled
  Answer("Close");
  // The refused second "Delete report" ends the dialog, so "Close" is not reached. The first
  // deletion stays in the vector despite IDCANCEL.
  EXPECT_EQ(Run(reports), IDCANCEL);
  EXPECT_EQ(Names(reports), std::vector<std::string>{"Survey"});
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"Delete report\" does not fit"), std::string::npos);
}

TEST_F(ReportsPart, CopyingMakesANewHtmlReportWithNewItemsHoldingTheSameOptions) {
  // Rows 5 and 7 differ from an engine's starting 10, so items made anew without their options
  // would fail the checks. The format 4 and command 5201 must not pass to the copy.
  std::vector<TUserReport> reports{Report("Survey", {Item("first", 5), Item("logo", 7, 2)}, 4, 5201)};
  Answer("Copy report as ...");
  Answer("#1008=Survey copy");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  ASSERT_EQ(Names(reports), (std::vector<std::string>{"Survey", "Survey copy"}));
  const TUserReport& copy = reports[1];
  EXPECT_EQ(copy.output_format, 0);
  EXPECT_EQ(copy.command_id, 0);
  ASSERT_EQ(ItemNames(copy), (std::vector<std::string>{"first", "logo"}));
  EXPECT_EQ(EngineRows(copy.items[0].engine.Get()), 5u);
  EXPECT_EQ(EngineRows(copy.items[1].engine.Get()), 7u);
  EXPECT_EQ(copy.items[1].class_id, CLSID_DialogLogoEngine);
  // A shared engine would make an option changed in the copy change the source too.
  EXPECT_NE(copy.items[0].engine.Get(), reports[0].items[0].engine.Get()) << "the copy's items are its own";
}

TEST_F(ReportsPart, CopyingLeavesOutItemsWhoseEngineCannotBeMadeHere) {
  // The item has a class id but no engine, and SetUp registers no class under that id, so none can
  // be created for the copy.
  TReportItem opaque;
  opaque.class_id = MakeGuid("c7a10000-0000-4000-8000-0000000000ff");
  std::vector<TUserReport> reports{Report("Survey", {Item("first"), std::move(opaque)})};
  Answer("Copy report as ...");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDOK);
  ASSERT_EQ(Names(reports), (std::vector<std::string>{"Survey", "Survey (2)"}));
  EXPECT_EQ(ItemNames(reports[1]), std::vector<std::string>{"first"});
  EXPECT_EQ(ItemNames(reports[0]), (std::vector<std::string>{"first", "?"})) << "the source keeps its opaque item";
}

TEST_F(ReportsPart, ExecuteRunsTheSelectedReportAndNeedsItemsToBeEnabled) {
  std::vector<TUserReport> reports{Report("Survey", {Item("a")}), Report("Empty", {})};
  Answer("Execute");
  // Double-clicking a report executes it like the button. The test's make_session notes the name
  // and returns E_NOTIMPL, and the dialog stays open for the next answer.
  Answer("double-click #1008=Survey");
  Answer("1012");  // a new report without items
  Answer("Execute");
  Answer("Close");
  EXPECT_EQ(Run(reports), IDCANCEL);
  // One entry comes from the button and one from the double-click. The disabled button after
  // "1012" asks for no session.
  EXPECT_EQ(sessions_made_, (std::vector<std::string>{"Survey", "Survey"}));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"Execute\" does not fit"), std::string::npos);
  EXPECT_EQ(Names(reports), (std::vector<std::string>{"Survey", "Empty", "User report"}));
}

TEST_F(ReportsPart, AnAnswersFileMakesAReportWithAnItemAndAFormat) {
  const char* file =
      "# a new report with the point summary as its item, shown in Word\n"
      "Report Configuration -> New report\n"
      "Report Configuration -> #1008=Survey report\n"
      "Report Configuration -> #1000=Point Summary Report\n"
      "Report Configuration -> 1002\n"
      "Report Configuration -> Microsoft Word\n"
      "Report Configuration -> Close\n";
  std::vector<kvui::ScriptedAnswer> entries;
  std::string error;
  ASSERT_TRUE(kvui::ParseAnswers(file, &entries, &error)) << error;
  // The entries carry the caption read from the file, so they go straight to the script instead of
  // through Answer, which sets its own.
  for (kvui::ScriptedAnswer& entry : entries) kvui::AddScriptedAnswer(std::move(entry));
  std::vector<TUserReport> reports;
  EXPECT_EQ(Run(reports), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  ASSERT_EQ(Names(reports), std::vector<std::string>{"Survey report"});
  EXPECT_EQ(reports[0].output_format, 2);
  ASSERT_EQ(reports[0].items.size(), 1u);
  EXPECT_EQ(reports[0].items[0].class_id, CLSID_DialogSummaryEngine);
}

}  // namespace
