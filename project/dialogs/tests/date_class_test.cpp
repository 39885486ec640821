// The creation date's property class: whole seconds, shown as calendar text
// and read back from it.
#include "platform/objcore/gps_time.h"
#include "project/dialogs/project_prop_classes.h"
#include "project/dialogs/tests/project_dialogs_fixture.h"

namespace kvproject::testing {
namespace {

// The new object starts with a count of 0, so the QueryInterface call takes the first reference
// and the returned pointer owns it.
ComPtr<IPropertyClass> DateClass() {
  ComPtr<IPropertyClass> cls;
  NewKVProjectDatePropClass()->QueryInterface(IID_OF(IPropertyClass), cls.AsVoidOut());
  return cls;
}

// The 4-byte record holds seconds alone; the 8-byte one holds seconds followed by nanoseconds, as
// the arrays below fill them.
constexpr _bin_value_descr kTime{kBinRecord, 4, 1};
constexpr _bin_value_descr kTimeNS{kBinRecord, 8, 1};

// Converts one moment to text and back and expects the same count of seconds, then tries texts
// that must be refused.
TEST(ProjectDateClass, ShowsWholeSecondsAndReadsItsOwnText) {
  ComPtr<IPropertyClass> cls = DateClass();
  ASSERT_TRUE(cls);
  // The downcast holds because DateClass makes exactly this class.
  EXPECT_EQ(static_cast<TKVProjectDatePropClass*>(cls.Get())->m_Step, 1000u);
  EXPECT_NE(cls->get_elem_creator(), nullptr);

  const uint32_t seconds = TGPSTime(2021, 3, 14, 15, 9, 26).Seconds();
  YString text;
  ASSERT_EQ(cls->as_text(&text, TStoredBinValue(kTime, &seconds), kTime, 0, nullptr), S_OK);
  EXPECT_EQ(text, "2021-03-14 15:09:26");
  // A time with nanoseconds is shown in whole seconds too.
  const uint32_t precise[2] = {seconds, 500000000};
  // Half a second is cut off and not rounded up: the text still ends in 26, not 27.
  ASSERT_EQ(cls->as_text(&text, TStoredBinValue(kTimeNS, precise), kTimeNS, 0, nullptr), S_OK);
  EXPECT_EQ(text, "2021-03-14 15:09:26");

  TStoredBinValue back;
  ASSERT_EQ(cls->from_text("2021-03-14 15:09:26", &back, kTime, 0, nullptr), S_OK);
  uint32_t read = 0;
  std::memcpy(&read, back.GetData(), 4);
  EXPECT_EQ(read, seconds);
  // Month 13, a word, trailing text and a date without a time: the parser takes the full form and
  // nothing looser.
  for (const char* bad : {"2021-13-01 00:00:00", "yesterday", "2021-03-14 15:09:26 extra", "2021-03-14"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cls->from_text(bad, &back, kTime, 0, nullptr), E_INVALIDARG);
  }
}

// Opens the sheet on a known creation date and closes it with OK. No warning, no undo step and an
// unchanged value together show that the save passes the entry over.
TEST_F(ProjectDialogsTest, DateCreatedIsShownAsTextAndNeverWritten) {
  ComPtr<IPropertyObject> project = NewProject();
  const uint32_t seconds = TGPSTime(2020, 1, 2, 3, 4, 5).Seconds();
  ASSERT_EQ(project->set_Value(9, TStoredBinValue(kTime, &seconds), 0, 0, nullptr), S_OK);
  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
  ASSERT_TRUE(dialog);
  CDialogElement* date = dialog->GetPropertyElement(9);
  ASSERT_NE(date, nullptr);
  // The entry's element wraps the one that carries the caption, so the text is read from the inner
  // element.
  EXPECT_EQ(date->FindElement("Date created")->ElemValue().AsText(), "2020-01-02 03:04:05");
  EXPECT_FALSE(date->FindElement("Date created")->IsReachable()) << "shown, never edited";
  Answer("Job", "OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(UndoSteps(), 0u);
  TStoredBinValue now;
  ASSERT_EQ(project->get_Value(9, &now, 0), S_OK);
  uint32_t read = 0;
  std::memcpy(&read, now.GetData(), 4);
  EXPECT_EQ(read, seconds);
}

}  // namespace
}  // namespace kvproject::testing
