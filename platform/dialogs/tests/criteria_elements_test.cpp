// The elements the selection dialogs are built from, driven the way the
// criteria dialogs and their answers files drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/date_time_element.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/named_list_elements.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/ui.h"

namespace {

// A value element with no name inside a labelled row of the same id, as the
// linear-unit elements are built.
class UnitRow : public CContainerDialogElem {
 public:
  UnitRow(YString name, int32_t id) : CContainerDialogElem(name, id, 0, 0, nullptr) {
    value = new CDoubleDialogElem("", id, 0.0, true, 3, 0.0, 1.0, nullptr);
    AddItem(new CStaticDialogElem("m", 0, 0, nullptr), 0, 0.2, true);
    AddItem(value, 0, 0.8, true);
  }
  CDoubleDialogElem* value;
};

class CriteriaDialog : public CElementDialog {
 public:
  CriteriaDialog() : CElementDialog(nullptr, "Select Points", nullptr, true, 0, 2000) {
    name = new CStringDialogElem("Name", 8001, "*", 260, 0.5, 1, 0x80, nullptr);
    types = new CNamedListBoxDialogElem("Point type", 8013, 0.5, 5, 1, kListStyleExtendedSelection, nullptr);
    for (auto [text, bit] : {std::pair{"Control", 0x1u}, {"CoGo", 0x2u}, {"Design", 0x4u}})
      types->GetList()->AddItem(text, bit, false);
    source = new CNamedComboBoxDialogElem("Source", 8012, 3, 0.5, nullptr);
    source->GetCombo()->SetElemFlag(kComboTypedText, true);
    source->SetElemFlag(kComboAutoScroll, true);
    source->GetCombo()->AddItem("RINEX", 0, false);
    mode = new CNamedComboBoxDialogElem("", 8006, 3, 0.0, nullptr);
    for (auto [text, value] : {std::pair{"Less than", 1u}, {"Greater than", 0u}, {"Do not use", 3u}})
      mode->GetCombo()->AddItem(text, value, false);
    mode->GetCombo()->SetCurrentSel(2);
    height = new UnitRow("Std Dev Horizontal", 8003);
    start = new CGPSDateTimeDialogElem("", 8016, 3, TGPSTimeNS(1, 5), TGPSTimeNS(), TGPSTimeNS(), nullptr);
    clear = new CCheckDialogElem("Clear current selection", 8072, true, 0, nullptr);
    int32_t row = 0;
    for (CDialogElement* e : std::initializer_list<CDialogElement*>{name, types, source, mode, height, start, clear})
      AddItem(e, row++, 1.0, true);
  }
  CStringDialogElem* name;
  CNamedListBoxDialogElem* types;
  CNamedComboBoxDialogElem* source;
  CNamedComboBoxDialogElem* mode;
  UnitRow* height;
  CGPSDateTimeDialogElem* start;
  CCheckDialogElem* clear;
};

class CriteriaElementsTest : public ::testing::Test {
 protected:
  void SetUp() override { kvui::ResetPromptScript(); }
  void TearDown() override { kvui::ResetPromptScript(); }
  static void Answers(const char* text) {
    std::vector<kvui::ScriptedAnswer> entries;
    std::string error;
    ASSERT_TRUE(kvui::ParseAnswers(text, &entries, &error)) << error;
    for (kvui::ScriptedAnswer& entry : entries) kvui::AddScriptedAnswer(std::move(entry));
  }
  static std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (!r.warning.empty()) warnings.push_back(r.warning);
    return warnings;
  }
  static std::vector<int32_t> Selected(const CListDialogElem& list) {
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < list.GetItemCount(); ++i)
      if (list.GetItemSel(i)) selected.push_back(i);
    return selected;
  }
};

TEST_F(CriteriaElementsTest, EveryElementIsAnsweredByLabelOrById) {
  CriteriaDialog dialog;
  Answers(
      "Select Points -> Name=P1*\n"
      "Select Points -> Point type=CoGo;Design\n"
      "Select Points -> Source=typed source\n"
      "Select Points -> [8006]=Greater than\n"
      "Select Points -> [8003]=0,05\n"
      "Select Points -> [8016]=2005-04-02 00:48:00\n"
      "Select Points -> Clear current selection=false\n"
      "Select Points -> OK\n");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(dialog.name->GetText(), "P1*");
  EXPECT_EQ(Selected(*dialog.types->GetList()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dialog.source->GetText(), "typed source");
  EXPECT_EQ(dialog.mode->GetCombo()->GetItemValue(dialog.mode->GetCombo()->GetCurrentSel()), 0u);
  EXPECT_DOUBLE_EQ(dialog.height->value->GetValue(), 0.05) << "the innermost element of the id took it";
  EXPECT_EQ(dialog.start->GetValue(), TGPSTimeNS(796438080, 0));
  EXPECT_FALSE(dialog.clear->IsChecked());
}

// Choosing an entry of an editable combo box from its list puts the
// entry's text in the field, over what was typed before.
TEST_F(CriteriaElementsTest, ChoosingAnEditableComboBoxEntryPutsItsTextInTheField) {
  CriteriaDialog dialog;
  Answers(
      "Select Points -> Source=typed first\n"
      "Select Points -> select Source=RINEX\n"
      "Select Points -> OK\n");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(dialog.source->GetText(), "RINEX");
  EXPECT_EQ(dialog.source->GetCombo()->GetCurrentSel(), 0);
}

TEST_F(CriteriaElementsTest, AnswersThatFitNothingCancelWithAWarning) {
  for (const char* answer : {"Point type=CoGo;Nonesuch", "[8006]=Sometimes", "[8016]=2005-02-30 00:00:00",
                             "[8003]=five", "[9999]=1"}) {
    kvui::ResetPromptScript();
    CriteriaDialog dialog;
    Answers((std::string("Select Points -> ") + answer + "\nSelect Points -> OK\n").c_str());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << answer;
    EXPECT_FALSE(Warnings().empty()) << answer;
    EXPECT_EQ(dialog.start->GetValue(), TGPSTimeNS(1, 5)) << "untouched: " << answer;
  }
}

TEST_F(CriteriaElementsTest, ListsKeepItemValuesAndFindTextsExactly) {
  CListDialogElem list("", 1, CListDialogElem::Kind::kListBox, kListStyleMultipleSelection, 5, 0, nullptr);
  EXPECT_EQ(list.AddItem("b", 0x4, true), 0);
  EXPECT_EQ(list.AddItem("a", 0x8, false), 1) << "appended, never sorted";
  EXPECT_EQ(list.AddItem("c", 0xFFFFFFFFu, true), 2);
  EXPECT_EQ(list.FindItem("a"), 1);
  EXPECT_EQ(list.FindItem("A"), -1) << "the search is exact";
  EXPECT_EQ(list.GetItemValue(2), 0xFFFFFFFFu);
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(list.GetCurrentSel(), -1) << "a list of several has no current entry";

  CListDialogElem combo("", 2, CListDialogElem::Kind::kComboBox, kListStyleExtendedSelection, 3, 0, nullptr);
  combo.AddItem("x", 10, true);
  combo.AddItem("y", 20, true);
  EXPECT_EQ(combo.GetCurrentSel(), 1) << "a combo box chooses one";
  EXPECT_EQ(combo.GetEditText(), "y") << "its field shows the chosen entry";
  EXPECT_TRUE(combo.SetCurrentSel(0));
  EXPECT_EQ(combo.GetEditText(), "x");
  EXPECT_FALSE(combo.AcceptsInput("typed")) << "without the typed-text flag only items fit";
  combo.SetElemFlag(kComboTypedText, true);
  EXPECT_TRUE(combo.PutInput("y"));
  EXPECT_EQ(combo.GetCurrentSel(), 1);
  EXPECT_TRUE(combo.PutInput("typed"));
  EXPECT_EQ(combo.GetCurrentSel(), -1);
  EXPECT_EQ(combo.GetEditText(), "typed");
}

TEST(ValueFields, DoublesShowTheirDigitsAndDateTimesReadGpsCalendarText) {
  CDoubleDialogElem field("", 8003, 1.23456, true, 3, 0.0, 1.0, nullptr);
  EXPECT_EQ(field.GetText(), "1.235");
  field.SetSignsAfterPt(1);
  EXPECT_EQ(field.GetText(), "1.2") << "the shown value is written again";
  field.SetValue(-0.01);
  EXPECT_EQ(field.GetText(), "0.0") << "no negative zero";
  EXPECT_TRUE(field.AcceptsInput(" "));
  EXPECT_FALSE(field.AcceptsInput("1.2.3"));

  struct Case {
    const char* text;
    bool fits;
    uint32_t seconds;
  } cases[] = {
      {"1980-01-06 00:00:00", true, 0},
      {"2005-04-02 00:48:00", true, 796438080},
      {"2005-04-02T00:48:00", true, 796438080},
      {"2024-02-29 23:59:59", true, 1393286399},
      {"2023-02-29 00:00:00", false, 0},
      {"1980-01-05 23:59:59", false, 0},
      {"2005-04-02 24:00:00", false, 0},
      {"2005-4-2 00:48:00", false, 0},
      {"2005-04-02 00:48:00 UTC", false, 0},
  };
  for (const Case& c : cases) {
    std::optional<TGPSTimeNS> t = CGPSDateTimeDialogElem::ParseText(c.text);
    EXPECT_EQ(t.has_value(), c.fits) << c.text;
    if (t && c.fits) EXPECT_EQ(t->Seconds(), c.seconds) << c.text;
  }
  CGPSDateTimeDialogElem element("", 8016, 3, TGPSTimeNS(796438080, 4000000), TGPSTimeNS(), TGPSTimeNS(), nullptr);
  EXPECT_EQ(element.GetText(), "2005-04-02 00:48:00");
  EXPECT_EQ(element.GetValue().Nanoseconds(), 4000000u) << "a time set in code keeps its fraction";
  CGPSDateTimeDialogElem bounded("", 1, 0, TGPSTimeNS(), TGPSTimeNS(100, 0), TGPSTimeNS(200, 0), nullptr);
  EXPECT_FALSE(bounded.AcceptsInput("1980-01-06 00:00:00"));
  EXPECT_TRUE(bounded.AcceptsInput("1980-01-06 00:02:00"));
}

TEST(StringField, KeepsItsEditSettingAsPlainText) {
  CStringDialogElem mask("Point name", 8009, "*", 260, 0.5, 1, 0x80, nullptr);
  mask.GetTextElem()->SetEditSetting(32);
  EXPECT_FALSE(mask.IsMasked());
  EXPECT_EQ(mask.GetTextElem()->DisplayedText(), "*");
  EXPECT_TRUE(mask.PutInput("P*,Q1-Q9"));
  EXPECT_EQ(mask.GetText(), "P*,Q1-Q9");
  EXPECT_FALSE(mask.AcceptsInput(std::string(261, 'x'))) << "the text limit";
}

}  // namespace
