#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/ui/ui.h"

namespace {

constexpr DWORD kSortedSingle = 0x00A00003;  // LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER
constexpr DWORD kMultiple = LBS_NOTIFY | LBS_MULTIPLESEL;

std::vector<std::string> Texts(const CListBoxDialogElem& box) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < box.GetCount(); ++i) texts.push_back(box.GetText(i));
  return texts;
}

TEST(ListBox, SortsStringsAsTheyAreAddedButNeverThoseInsertedAtAnIndex) {
  const struct {
    DWORD style;
    std::vector<std::string> added;
    std::vector<std::string> listed;
  } cases[] = {
      {kSortedSingle, {"Point Summary", "baseline", "Logo", "Baseline"}, {"baseline", "Baseline", "Logo", "Point Summary"}},
      {LBS_NOTIFY, {"Point Summary", "baseline", "Logo"}, {"Point Summary", "baseline", "Logo"}},
  };
  for (const auto& c : cases) {
    CListBoxDialogElem box("", 1000, 10, 1, c.style, nullptr);
    for (const std::string& text : c.added) box.AddString(text);
    EXPECT_EQ(Texts(box), c.listed);
  }
  CListBoxDialogElem box("", 1001, 10, 1, kSortedSingle, nullptr);
  box.AddString("b", 2);
  box.AddString("a", 1);
  EXPECT_EQ(box.InsertString(-1, "0 last", 3), 2);
  EXPECT_EQ(box.InsertString(0, "z first", 4), 0);
  EXPECT_EQ(box.InsertString(5, "past the end"), LB_ERR);
  EXPECT_EQ(Texts(box), (std::vector<std::string>{"z first", "a", "b", "0 last"}));
  EXPECT_EQ(box.GetItemData(1), 1u) << "item data travels with its entry";
  EXPECT_EQ(box.GetItemData(3), 3u);
  EXPECT_EQ(box.FindStringExact(-1, "A"), 1);
  EXPECT_EQ(box.FindStringExact(1, "a"), LB_ERR);
  EXPECT_EQ(box.DeleteString(0), 3);
  EXPECT_EQ(box.DeleteString(3), LB_ERR);
}

TEST(ListBox, SelectsOneEntryOrSeveralAsTheStyleSays) {
  const struct {
    DWORD style;
    std::vector<int32_t> selected_after_0_then_2;
    int32_t cur_sel;
  } cases[] = {
      {kSortedSingle, {2}, 2},
      {kMultiple, {0, 2}, LB_ERR},
      {LBS_EXTENDEDSEL, {0, 2}, LB_ERR},
  };
  for (const auto& c : cases) {
    CListBoxDialogElem box("", 1000, 10, 1, c.style, nullptr);
    for (const char* text : {"a", "b", "c"}) box.AddString(text);
    EXPECT_EQ(box.SetSel(0, true), 0);
    EXPECT_EQ(box.SetSel(2, true), 0);
    EXPECT_EQ(box.GetSelItems(), c.selected_after_0_then_2) << c.style;
    EXPECT_EQ(box.GetCurSel(), c.cur_sel);
    EXPECT_EQ(box.GetSelCount(), static_cast<int32_t>(c.selected_after_0_then_2.size()));
    EXPECT_TRUE(box.GetSel(2));
    EXPECT_FALSE(box.GetSel(1));
    EXPECT_EQ(box.SetSel(3, true), LB_ERR);
    box.SetSel(2, false);
    EXPECT_FALSE(box.GetSel(2));
  }
  CListBoxDialogElem multiple("", 1001, 10, 1, kMultiple, nullptr);
  multiple.AddString("a");
  EXPECT_EQ(multiple.SetCurSel(0), LB_ERR) << "a multiple-selection box has no current selection";
}

// A dialog with the controls of the report configuration's item part and
// rules for its buttons, recording the commands it gets.
class ItemsDialog : public CElementDialog {
 public:
  ItemsDialog() : CElementDialog(nullptr, "Items", nullptr, true, 2000) {
    templates = new CListBoxDialogElem("", 1000, 10, 1, kSortedSingle, nullptr);
    for (const char* text : {"Point Summary Report", "Baseline Report", "Logo"}) templates->AddString(text);
    items = new CListBoxDialogElem("Items", 1001, 10, 1, kMultiple, nullptr);
    for (const char* text : {"one", "two", "three"}) items->AddString(text);
    format = new CRButtonsDialogElem("Report format", -1, 1, nullptr);
    format->AddButton("HTML", 1015);
    format->AddButton("Microsoft Word", 1016);
    format->AddButton("Microsoft Excel", 1017);
    AddItem(templates, 0, 1.0, true);
    AddItem(new CButtonDialogElem(">>", 1002, 0, nullptr), 1, 1.0, true);
    AddItem(items, 2, 1.0, true);
    AddItem(new CButtonDialogElem("Remove", 1003, 0, nullptr), 3, 1.0, true);
    AddItem(format, 4, 1.0, true);
  }

  CListBoxDialogElem* templates;
  CListBoxDialogElem* items;
  CRButtonsDialogElem* format;
  std::vector<std::pair<int32_t, int32_t>> commands;  // id, code
  std::vector<int32_t> asked;
  std::vector<std::string> selected_when_added;

 protected:
  std::optional<bool> IsControlEnabled(int32_t id) override {
    asked.push_back(id);
    if (id == 1002) return templates->GetCurSel() != LB_ERR;
    if (id == 1003) return items->GetSelCount() > 0;
    return std::nullopt;
  }
  bool OnCommand(int32_t id, int32_t code) override {
    commands.emplace_back(id, code);
    if (id == 1002) selected_when_added.push_back(templates->GetText(templates->GetCurSel()));
    return CElementDialog::OnCommand(id, code);
  }
};

class ElementDialogAnswers : public ::testing::Test {
 protected:
  void SetUp() override { kvui::ResetPromptScript(); }
  void TearDown() override { kvui::ResetPromptScript(); }
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Items", std::nullopt, answer}); }
  static std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (!r.warning.empty()) warnings.push_back(r.warning);
    return warnings;
  }
};

TEST_F(ElementDialogAnswers, AddressControlsByIdAndPickListEntriesByText) {
  ItemsDialog dialog;
  Answer("#1000=Point Summary Report");
  Answer("1002");
  Answer("double-click #1000=logo");  // case-blind when no entry matches exactly
  Answer("#1001=one;three");
  Answer("select Items=two");
  Answer("Microsoft Word");
  Answer("#1017");
  Answer("Cancel");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  EXPECT_EQ(dialog.selected_when_added, std::vector<std::string>{"Point Summary Report"});
  EXPECT_EQ(dialog.templates->GetText(dialog.templates->GetCurSel()), "Logo");
  EXPECT_EQ(dialog.items->GetSelItems(), (std::vector<int32_t>{0, 1, 2})) << "select adds to a multiple selection";
  EXPECT_EQ(dialog.format->GetCheckedButton(), 1017);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {1000, LBN_SELCHANGE}, {1002, BN_CLICKED},    {1000, LBN_SELCHANGE}, {1000, LBN_DBLCLK},
      {1001, LBN_SELCHANGE}, {1001, LBN_SELCHANGE}, {1016, BN_CLICKED},    {1017, BN_CLICKED},
      {IDCANCEL, BN_CLICKED}};
  EXPECT_EQ(dialog.commands, expected);
}

TEST_F(ElementDialogAnswers, RulesAreAskedBeforeEveryAnswerAndADisabledControlRefusesItsPress) {
  ItemsDialog dialog;
  Answer("1002");  // nothing chosen among the templates yet
  Answer("Cancel");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialog.selected_when_added.empty());
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"1002\" does not fit"), std::string::npos);
  EXPECT_EQ(dialog.asked, (std::vector<int32_t>{1000, 1002, 1001, 1003, 1015, 1016, 1017}))
      << "each control once, in the order of the rows, before the one answer read";
  EXPECT_EQ(kvui::UnusedScriptedAnswers().size(), 1u);

  kvui::ResetPromptScript();
  ItemsDialog enabled;
  Answer("#1000=Baseline Report");
  Answer("#1002");
  Answer("#1001=");  // a multiple selection emptied: Remove goes disabled
  Answer("Remove");
  EXPECT_EQ(enabled.DoModal(), IDCANCEL);
  EXPECT_EQ(enabled.selected_when_added, std::vector<std::string>{"Baseline Report"});
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"Remove\" does not fit"), std::string::npos);
}

TEST_F(ElementDialogAnswers, PicksOfEntriesThatAreNotThereFitNothing) {
  for (const char* answer : {"#1000=Station Report", "double-click #1000=", "#1001=one;four", "#999=x",
                             "select #1002=x", "#abc=x"}) {
    kvui::ResetPromptScript();
    ItemsDialog dialog;
    Answer(answer);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << answer;
    ASSERT_EQ(Warnings().size(), 1u) << answer;
    EXPECT_NE(Warnings()[0].find("does not fit"), std::string::npos) << answer;
    EXPECT_TRUE(dialog.commands.empty() || dialog.commands.back().first == IDCANCEL) << answer;
  }
}

TEST(RadioGroup, PressingAButtonChecksItAloneAndCheckingInCodeTellsNobody) {
  CRButtonsDialogElem group("Report format", -1, 1, nullptr);
  EXPECT_TRUE(group.AddButton("HTML", 1015));
  EXPECT_TRUE(group.AddButton("Microsoft Word", 1016));
  EXPECT_FALSE(group.AddButton("Again", 1016));
  EXPECT_EQ(group.GetCheckedButton(), -1);
  EXPECT_TRUE(group.CheckButton(1016));
  EXPECT_EQ(group.GetCheckedButton(), 1016);
  group.FindElementById(1015)->Press();
  EXPECT_EQ(group.GetCheckedButton(), 1015);
  EXPECT_FALSE(group.CheckButton(1017));
  EXPECT_EQ(group.GetCheckedButton(), -1);
  EXPECT_EQ(group.FindElement("Microsoft Word"), group.FindElementById(1016));
}

}  // namespace
