/*
 * Runs the properties dialog against in-memory test objects, with a script of answers standing in
 * for the user. Each test builds a set, creates the dialog through Make, queues answers and calls
 * DoModal, which consumes them in order. The outcome is then read from the objects' values, their
 * write counters, the environment's undo steps and the transcript of prompts. Answers must be
 * queued before DoModal, and the script is shared by the whole process, so the fixture clears it
 * around each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/dialogs/properties_dialog.h"
#include "platform/dialogs/tests/test_options.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/ui.h"

namespace {

using namespace kvdlg::testing;

// Holds the environment whose undo manager records what the dialog writes. Tests reach the dialog
// through Make and the undo steps through Undo.
class PropertiesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::ResetPromptScript();
    ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  }
  void TearDown() override { kvui::ResetPromptScript(); }
  // The first field is matched against the dialog's title, so it has to be the same "Options" that
  // Make passes. An answer is either "caption=value", or a bare caption that clicks a control or
  // button.
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Options", std::nullopt, answer}); }
  // The caller owns the dialog. Tests pass a set held only by a temporary, which is released at
  // the end of the statement that calls Make, so they count on the dialog keeping what it needs
  // from it.
  std::unique_ptr<CPropertiesDialog> Make(IPropertyObjectSet* set, POExecutionContext* ctx = nullptr) {
    CElementDialog* dialog = CreatePropertiesDialog(nullptr, "Options", set, env.Get(), false, 0, 0, ctx);
    return std::unique_ptr<CPropertiesDialog>(static_cast<CPropertiesDialog*>(dialog));
  }
  // Both casts are unchecked: they hold only while env is the IUnknown of the environment's
  // IPropertyObjectEnvironment base.
  IOleUndoManager* Undo() { return static_cast<TEnvironment*>(static_cast<IPropertyObjectEnvironment*>(env.Get()))
                                ->GetUndoManager(); }
  // Walks the rows from top to bottom and each row from left to right, so the result is the
  // reading order on the page.
  static std::vector<YString> Captions(const CPropertiesDialog::Group& group) {
    std::vector<YString> names;
    for (int32_t r = 0; r < group.elem->GetRowsCount(); ++r)
      for (int32_t i = 0; i < group.elem->GetItemCount(r); ++i) names.push_back(group.elem->GetItem(r, i)->GetName());
    return names;
  }
  ComPtr<IUnknown> env;
};

}  // namespace

// The factory registers the Troposphere entries before the General ones, and the dry temperature
// before the meteo model. The expected order is the reverse in both cases, which shows that the
// entry numbers decide and not the order of registration.
TEST_F(PropertiesDialogTest, SectionsHoldTheShownPropertiesInTheOrderOfTheirNumbers) {
  ComPtr<IPropertyObject> a = NewOptions();
  auto dialog = Make(SetOf({a.Get()}).Get());
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->GetPages().size(), 1u);
  const auto& groups = dialog->GetPages()[0].groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].caption, "General");
  EXPECT_EQ(Captions(groups[0]), (std::vector<YString>{"Name", "Elevation Mask", "System",
                                                        "Enable continuous kinematic", "Comment", "Compute DOPs"}));
  EXPECT_EQ(groups[1].caption, "Troposphere");
  EXPECT_EQ(Captions(groups[1]), (std::vector<YString>{"Use Meteo Model", "Dry temperature: (°C)"}));
  // This property has a value but no sheet entry, so the dialog builds no element for it.
  EXPECT_EQ(dialog->GetPropertyElement(kNoSheet), nullptr);
  // CountDOPs is a one-byte flag that would otherwise get a check box; its class supplies the
  // enumeration creator instead.
  EXPECT_TRUE(dialog->GetPropertyElement(kCountDOPs)->IsClassOf("TEnumPropertyDialogElem"));
  EXPECT_FALSE(dialog->GetPropertyElement(kComment)->FindElement("Comment")->IsReachable());
}

TEST_F(PropertiesDialogTest, OkWritesEveryChangeAsOneUndoStep) {
  ComPtr<IPropertyObject> a = NewOptions();
  auto dialog = Make(SetOf({a.Get()}).Get());
  for (const char* answer : {"Name=Base 7", "Elevation Mask=15", "System=GPS Only", "Enable continuous kinematic",
                             "Compute DOPs=Yes", "Dry temperature: (°C)=12,5", "OK"})
    Answer(answer);
  EXPECT_EQ(dialog->DoModal(), IDOK);
  // Every answer found a control that took it; one that did not fit would have been left over or
  // ended the dialog early.
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_EQ(TextOf(a.Get(), kName), "Base 7");
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 15);
  EXPECT_EQ(IntOf(a.Get(), kSatSystem), 1);
  EXPECT_EQ(IntOf(a.Get(), kEnableKinematic), 1);
  EXPECT_EQ(IntOf(a.Get(), kCountDOPs), 1);
  // The answer was typed with a decimal comma, "12,5", and is read as 12.5.
  EXPECT_EQ(DoubleOf(a.Get(), kDryTemp), 12.5);
  EXPECT_EQ(Options(a.Get())->writes, 6);  // untouched properties are not written

  // Six properties were written, but they form a single step that carries the dialog's title.
  ASSERT_EQ(Undo()->GetStepCount(false), 1u);
  YString step;
  Undo()->GetStepName(false, 0, &step);
  EXPECT_EQ(step, "Options");
  // Undoing that one step brings all the values back; the name and the satellite system are
  // checked as samples.
  Undo()->UndoTo(nullptr);
  EXPECT_EQ(TextOf(a.Get(), kName), "Default");
  EXPECT_EQ(IntOf(a.Get(), kSatSystem), 0);
}

TEST_F(PropertiesDialogTest, CancelWritesNothing) {
  ComPtr<IPropertyObject> a = NewOptions();
  auto dialog = Make(SetOf({a.Get()}).Get());
  Answer("Name=Base 7");
  Answer("Cancel");
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_EQ(Options(a.Get())->writes, 0);
  EXPECT_EQ(Undo()->GetStepCount(false), 0u);
}

// The mask takes 1 to 90, so 95 makes the first OK fail and the dialog goes on to the next answer.
// The name typed before the refusal stays in its control and is written by the second OK without
// being typed again.
TEST_F(PropertiesDialogTest, RefusedInputKeepsTheDialogOpenAndWritesNothingOfIt) {
  ComPtr<IPropertyObject> a = NewOptions();
  auto dialog = Make(SetOf({a.Get()}).Get());
  for (const char* answer : {"Name=Base 7", "Elevation Mask=95", "OK", "Elevation Mask=45", "OK"}) Answer(answer);
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(TextOf(a.Get(), kName), "Base 7");
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 45);
  EXPECT_EQ(Options(a.Get())->writes, 2);  // nothing of the refused OK
  // The refusal was said to the user, with its reason.
  std::vector<kvui::PromptRecord> boxes;
  for (const kvui::PromptRecord& prompt : kvui::PromptTranscript())
    if (prompt.kind == "MessageBox") boxes.push_back(prompt);
  ASSERT_EQ(boxes.size(), 1u);
  // E_INVALIDARG is what the property's own check returned for 95; the dialog turns that code into
  // the text of the box.
  EXPECT_EQ(boxes[0].text, TErrorReporter::ErrorToText(E_INVALIDARG, "", "", ""));
}

TEST_F(PropertiesDialogTest, SeveralObjectsGetOnlyWhatWasChanged) {
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  // Gives the two objects different names, so there is no common value to show.
  TComPropertyObject(b.Get()).set_value(kName, TStoredBinValue::Text("Rover"), 0, false, nullptr);
  auto dialog = Make(SetOf({a.Get(), b.Get()}).Get());
  // An empty control here means "the values differ". It must not be saved as an empty name, which
  // the last two checks confirm.
  EXPECT_EQ(dialog->GetPropertyElement(kName)->FindElement("Name")->ElemValue().AsText(), "");
  Answer("Elevation Mask=30");
  Answer("OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 30);
  EXPECT_EQ(IntOf(b.Get(), kElevationMask), 30);
  EXPECT_EQ(TextOf(a.Get(), kName), "Default");
  EXPECT_EQ(TextOf(b.Get(), kName), "Rover");
}

TEST_F(PropertiesDialogTest, ReadOnlyPropertiesTakeNoInput) {
  ComPtr<IPropertyObject> a = NewOptions();
  auto dialog = Make(SetOf({a.Get()}).Get());
  EXPECT_EQ(dialog->GetPropertyElement(kComment)->FindElement("Comment")->ElemValue().AsText(), "made by the test");
  Answer("Comment=changed");
  // The read-only control does not take the answer, and the dialog ends as cancelled although no
  // Cancel was queued. The transcript then has one prompt, with a warning.
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_EQ(TextOf(a.Get(), kComment), "made by the test");
  ASSERT_EQ(kvui::PromptTranscript().size(), 1u);
  EXPECT_FALSE(kvui::PromptTranscript()[0].warning.empty());
}

// With a context from the caller, OK leaves the writes uncommitted in it. The new name is visible
// right after OK, and it is still the caller who decides whether it stays.
TEST_F(PropertiesDialogTest, TheCallersContextTakesTheWrites) {
  ComPtr<IPropertyObject> a = NewOptions();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Job properties", env.Get(), true), S_OK);
  auto dialog = Make(SetOf({a.Get()}).Get(), &ctx);
  Answer("Name=Base 7");
  Answer("OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(TextOf(a.Get(), kName), "Base 7");
  // Releasing with false rolls the writes back, so "Default" returns even though the dialog ended
  // with OK.
  ctx.Release(false, false);
  EXPECT_EQ(TextOf(a.Get(), kName), "Default");
}

// A missing set and an empty one both yield a null pointer, so callers must check the result
// before calling DoModal.
TEST_F(PropertiesDialogTest, NothingToShowGivesNoDialog) {
  EXPECT_EQ(CreatePropertiesDialog(nullptr, "Options", nullptr, env.Get(), false, 0, 0, nullptr), nullptr);
  ComPtr<IPropertyObjectSet> empty = SetOf({});
  EXPECT_EQ(CreatePropertiesDialog(nullptr, "Options", empty.Get(), env.Get(), false, 0, 0, nullptr), nullptr);
}

TEST_F(PropertiesDialogTest, AKeyNobodyTypedIsJudgedOnOkWhenItHoldsNothing) {
  // One object is made per held name and all go into one set. The refusals list the expected
  // message boxes in order, so an empty list means that no box may appear.
  struct Case {
    const char* why;
    std::vector<const char*> held_names;
    std::vector<const char*> answers;
    int32_t result;
    std::vector<HRESULT> refusals;
  } cases[] = {
      {"an unnamed object is refused until it gets a name", {""}, {"OK", "Name=Base 7", "OK"}, IDOK,
       {kNameEmptyRefused}},
      {"a held name is not judged again (it would find itself)", {"Taken"}, {"OK"}, IDOK, {}},
      {"one unnamed object among named ones is enough", {"Rover", ""}, {"Elevation Mask=30", "OK", "Cancel"},
       IDCANCEL, {kNameEmptyRefused}},
      {"a typed empty name is refused as before", {"Rover"}, {"Name=", "OK", "Cancel"}, IDCANCEL,
       {kNameEmptyRefused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    kvui::ResetPromptScript();
    // Keeps the objects reachable after the dialog has closed, so their values and counters can
    // still be checked.
    std::vector<ComPtr<IPropertyObject>> objects;
    ComPtr<IPropertyObjectSet> set = SetOf({});
    for (const char* name : c.held_names) {
      objects.push_back(NewOptions());
      // Past the validator, as a new object starts.
      ASSERT_EQ(Options(objects.back().Get())->Store(kName, TStoredBinValue::Text(name)), S_OK);
      set->insert(objects.back().Get(), 0, nullptr, -1);
      // Store counted the preparation above as a write; resetting makes the counter show only what
      // the dialog does.
      Options(objects.back().Get())->writes = 0;
    }
    auto dialog = Make(set.Get());
    for (const char* answer : c.answers) Answer(answer);
    EXPECT_EQ(dialog->DoModal(), c.result);
    EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
    std::vector<std::string> boxes, expected;
    for (const kvui::PromptRecord& prompt : kvui::PromptTranscript())
      if (prompt.kind == "MessageBox") boxes.push_back(prompt.text);
    for (HRESULT hr : c.refusals) expected.push_back(TErrorReporter::ErrorToText(hr, "", "", ""));
    // Compares the whole list, so a missing, repeated or extra box fails too. In the "Taken" case
    // the property's check would refuse the name if it were run, so the empty list proves that an
    // untouched name is not judged.
    EXPECT_EQ(boxes, expected);
    // Nothing of a refused OK is written.
    if (c.result == IDCANCEL)
      for (const ComPtr<IPropertyObject>& o : objects) EXPECT_EQ(Options(o.Get())->writes, 0);
    else
      EXPECT_EQ(TextOf(objects[0].Get(), kName), c.answers.size() > 1 ? "Base 7" : c.held_names[0]);
  }
}
