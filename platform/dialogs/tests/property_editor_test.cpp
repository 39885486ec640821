/*
 * Tests single property editors without the whole properties dialog around them. A creator makes
 * an element for one property of a set of objects; Type puts text into its control and moves it
 * into the element, and SaveData checks it and writes it to the objects. The tests follow a value
 * along that path and back: what is shown at first, when an edit counts as dirty, and how changes
 * to the objects reach the control. The last part places two editors in one dialog, where a click
 * on one enables or disables the other.
 */
#include <gtest/gtest.h>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/tests/test_options.h"
#include "platform/ui/ui.h"

namespace {

using namespace kvdlg::testing;

// Callers that expect a refusal pass its code as expected and get an empty pointer back. A
// mismatch is recorded as a failure but does not stop the test.
ComPtr<IDialogElement> Create(TPropertyDialogElemCreator& creator, IPropertyObjectSet* set, int32_t id,
                              POExecutionContext* ctx = nullptr, HRESULT expected = S_OK) {
  ComPtr<IDialogElement> face;
  EXPECT_EQ(creator.create_element(set, kPropertiesDialogTarget, id, 0, nullptr, ctx, &face), expected);
  return face;
}

// Returns a plain pointer into the element behind the face, so the face must stay in scope as long
// as the editor is used. The result is null if the element is not a property editor.
TBasePropertyDialogElem* EditorOf(const ComPtr<IDialogElement>& face) {
  return dynamic_cast<TBasePropertyDialogElem*>(face->GetElement());
}

std::string Shown(TBasePropertyDialogElem* editor) { return editor->GetElement()->ElemValue().AsText(); }

// The user types into the control and the dialog takes the data.
void Type(TBasePropertyDialogElem* editor, const char* text) {
  // A failed assertion leaves only this helper, not the calling test, which then goes on with the
  // old input.
  ASSERT_TRUE(editor->GetElement()->PutInput(text));
  editor->TransferElemData(true);
}

}  // namespace

TEST(PropertyEditor, ShowsTheCommonValueAndNothingWhenTheObjectsDiffer) {
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  {
    // This first editor is gone before the second name changes, so the later check looks at a
    // newly created editor and not at one that was refreshed.
    ComPtr<IDialogElement> face = Create(standard, SetOf({a.Get(), b.Get()}).Get(), kName);
    EXPECT_EQ(Shown(EditorOf(face)), "Default");
  }
  TComPropertyObject(b.Get()).set_value(kName, TStoredBinValue::Text("Rover"), 0, false, nullptr);
  ComPtr<IDialogElement> face = Create(standard, SetOf({a.Get(), b.Get()}).Get(), kName);
  TBasePropertyDialogElem* editor = EditorOf(face);
  EXPECT_EQ(Shown(editor), "");
  // Showing nothing because the values differ does not count as an edit.
  EXPECT_FALSE(editor->IsDirty());
  // Untouched, saving writes nothing: the objects keep their own values.
  EXPECT_TRUE(editor->SaveData());
  // The single write is the test's own, the one that set "Rover"; saving added none.
  EXPECT_EQ(Options(a.Get())->writes + Options(b.Get())->writes, 1);
  EXPECT_EQ(TextOf(b.Get(), kName), "Rover");
}

TEST(PropertyEditor, SavesTheEditedValueToEveryObjectInTheContext) {
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  POExecutionContext ctx;
  TStdPropertyDialogElemCreator standard(nullptr, true);
  // The context is handed over while still unopened. It only has to be initialised by the time
  // SaveData writes, which is why Init can come after the typing.
  ComPtr<IDialogElement> face = Create(standard, SetOf({a.Get(), b.Get()}).Get(), kElevationMask, &ctx);
  TBasePropertyDialogElem* editor = EditorOf(face);
  EXPECT_EQ(Shown(editor), "10");
  Type(editor, "45");
  EXPECT_TRUE(editor->IsDirty());
  EXPECT_NE(face.As<IDialogElementChangeNotify2>()->IsElementChanged(), S_FALSE);

  ASSERT_EQ(ctx.Init("Options", env.Get(), true), S_OK);
  ASSERT_TRUE(editor->SaveData());
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 45);
  EXPECT_EQ(IntOf(b.Get(), kElevationMask), 45);
  // Saving makes the written value the new starting point, so a second save would have nothing to
  // write.
  EXPECT_FALSE(editor->IsDirty());
  // Both writes belong to the context: rolling it back undoes them.
  ctx.Release(false, false);
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 10);
  EXPECT_EQ(IntOf(b.Get(), kElevationMask), 10);
}

// Input can fail in two ways: the text does not read as the property's type, or it does and an
// object refuses the value.
TEST(PropertyEditor, InputIsValidOnlyWhenItReadsAndEveryObjectTakesIt) {
  ComPtr<IPropertyObject> a = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  ComPtr<IDialogElement> face = Create(standard, SetOf({a.Get()}).Get(), kElevationMask);
  TBasePropertyDialogElem* editor = EditorOf(face);
  struct Case {
    const char* text;
    bool valid;
  };
  // "abc" and "4.5" do not read as an integer. 95 and 0 do, but lie outside 1 to 90; 90 is the
  // upper bound and still passes.
  for (Case c : {Case{"45", true}, {"95", false}, {"0", false}, {"abc", false}, {"4.5", false}, {"90", true}}) {
    SCOPED_TRACE(c.text);
    Type(editor, c.text);
    EXPECT_EQ(editor->IsValidCurrentInput(), c.valid);
  }
  Type(editor, "95");
  // SaveData repeats the judgement and refuses as a whole, so the object keeps 10.
  EXPECT_FALSE(editor->SaveData());
  EXPECT_EQ(IntOf(a.Get(), kElevationMask), 10);
}

TEST(PropertyEditor, FollowsTheObjectsUntilTheUserChangesIt) {
  ComPtr<IPropertyObject> a = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  ComPtr<IDialogElement> face = Create(standard, SetOf({a.Get()}).Get(), kDryTemp);
  TBasePropertyDialogElem* editor = EditorOf(face);
  EXPECT_EQ(Shown(editor), "20");
  // The object is changed directly and not through the editor; the control picks up 21.5 by
  // itself.
  TComPropertyObject(a.Get()).set_value(kDryTemp, TStoredBinValue::Of<double>(kBinFloat, 21.5), 0, true, nullptr);
  EXPECT_EQ(Shown(editor), "21.5");
  // From here the editor holds a user's edit, so the change to 22 that follows must not overwrite
  // it.
  Type(editor, "18");
  TComPropertyObject(a.Get()).set_value(kDryTemp, TStoredBinValue::Of<double>(kBinFloat, 22.0), 0, true, nullptr);
  EXPECT_EQ(Shown(editor), "18");  // the user's value stays
}

TEST(PropertyEditor, OneByteFlagsAreCheckBoxesAndEnumerationsChoices) {
  ComPtr<IPropertyObject> a = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  ComPtr<IDialogElement> check = Create(standard, SetOf({a.Get()}).Get(), kEnableKinematic);
  EXPECT_TRUE(EditorOf(check)->GetElement()->IsClassOf("CCheckDialogElem"));

  // The creator is given no property class, yet the choices below are the two names set up in the
  // object's own class entry.
  TEnumPropertyDialogElemCreator choice(nullptr, 2, nullptr);
  ComPtr<IDialogElement> face = Create(choice, SetOf({a.Get()}).Get(), kSatSystem);
  TBasePropertyDialogElem* editor = EditorOf(face);
  auto* list = dynamic_cast<CChoiceDialogElem*>(editor->GetElement());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetItems(), (std::vector<YString>{"Omnisat", "GPS Only"}));
  EXPECT_EQ(list->GetSelection(), 0);
  // Only listed names are taken as input; a choice has no free text.
  EXPECT_FALSE(list->AcceptsInput("Glonass"));
  Type(editor, "GPS Only");
  ASSERT_TRUE(editor->SaveData());
  // What is stored is the position in the list: "GPS Only" is the second item, so 1.
  EXPECT_EQ(IntOf(a.Get(), kSatSystem), 1);
}

TEST(PropertyEditor, CreatorsRefuseWhatTheyDoNotEdit) {
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  ComPtr<IPropertyObjectSet> two = SetOf({a.Get(), b.Get()});
  // With false the creator edits one object only: it answers S_FALSE for two, which means "not
  // mine" and is not an error. The standard creator made with true accepted two in the tests
  // above.
  TStdPropertyDialogElemCreator single(nullptr, false);
  EXPECT_FALSE(Create(single, two.Get(), kName, nullptr, S_FALSE));
  EXPECT_TRUE(Create(single, SetOf({a.Get()}).Get(), kName));
  // A missing output pointer and a missing set are both caller errors and give E_POINTER, unlike
  // the S_FALSE of a refusal.
  EXPECT_EQ(single.create_element(nullptr, 1, kName, 0, nullptr, nullptr, nullptr), E_POINTER);
  ComPtr<IDialogElement> out;
  EXPECT_EQ(single.create_element(nullptr, 1, kName, 0, nullptr, nullptr, &out), E_POINTER);

  TObjListPropertyDialogElemCreator list(nullptr, 0, true, nullptr);
  EXPECT_FALSE(Create(list, two.Get(), kName, nullptr, S_FALSE));  // no object reference
  EXPECT_EQ(CreatePropertyDialogComElem(nullptr, &out), E_POINTER);
}

namespace {

// A check box that greys out the dry temperature while it is ticked, as
// the meteo model's element does.
class MeteoCheck : public TStdPropertyDialogElem {
 public:
  using TStdPropertyDialogElem::TStdPropertyDialogElem;
  // Counts the calls to OnSelfChange, so the test can tell one click from several notifications.
  int self_changes = 0;

 protected:
  // Runs after the user has changed this control, so IsChecked gives the new state: ticked
  // disables the dry temperature, unticked enables it again.
  void OnSelfChange() override {
    ++self_changes;
    EnableOtherElement(this, kDryTemp, !static_cast<CCheckDialogElem*>(GetElement())->IsChecked());
  }
};

// Puts the check box and the dry temperature into one dialog, so that EnableOtherElement can find
// the second by its property id. The names set here are the captions the scripted answers refer
// to.
class TwoEditorDialog : public CElementDialog {
 public:
  explicit TwoEditorDialog(IPropertyObjectSet* set) : CElementDialog(nullptr, "Troposphere", nullptr, false, 0) {
    meteo = new MeteoCheck(set, 1, kUseMeteo, 0, nullptr, nullptr);
    meteo->SetName("Use Meteo Model");
    AddItem(meteo, 0, 1.0, true);
    TStdPropertyDialogElemCreator standard(nullptr, true);
    standard.create_element(set, 1, kDryTemp, 0, nullptr, nullptr, &dry_face);
    dry = dynamic_cast<TBasePropertyDialogElem*>(dry_face->GetElement());
    dry->SetName("Dry temperature");
    // The element belongs to dry_face, so the dialog only borrows it, whereas meteo is handed over
    // to the dialog with AddItem.
    GetRoot().AddBorrowedItem(dry, 1, 1.0, true);
  }
  // Members are destroyed before the base class, so dry_face would release its element while the
  // dialog's root still pointed to it. Emptying the rows first removes that pointer.
  ~TwoEditorDialog() override { GetRoot().SetRowsCount(0); }
  ComPtr<IDialogElement> dry_face;
  MeteoCheck* meteo;
  TBasePropertyDialogElem* dry;
};

}  // namespace

TEST(PropertyEditor, AClickOnItsControlIsASelfChangeThatCanEnableOthers) {
  kvui::ResetPromptScript();
  ComPtr<IPropertyObject> a = NewOptions();
  TwoEditorDialog dialog(SetOf({a.Get()}).Get());
  // A bare caption is a click: it ticks the box, which triggers OnSelfChange and greys out the
  // other control before the next answer is tried.
  kvui::AddScriptedAnswer({"Troposphere", std::nullopt, "Use Meteo Model"});
  kvui::AddScriptedAnswer({"Troposphere", std::nullopt, "Dry temperature=5"});  // greyed out: does not fit
  // The second answer does not fit the disabled control, so the dialog ends as cancelled.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.meteo->self_changes, 1);
  EXPECT_FALSE(dialog.dry->IsElemEnabled());
  // No editor in this dialog shows kNoSheet, and the function reports that with false.
  EXPECT_EQ(EnableOtherElement(dialog.meteo, kNoSheet, true), false);
  EXPECT_EQ(DoubleOf(a.Get(), kDryTemp), 20.0);
  kvui::ResetPromptScript();
}
