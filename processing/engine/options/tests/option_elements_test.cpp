// The options' own dialog elements on the dialog model: the number fields
// and their ranges, the fields that follow another option, the switches
// that enable other fields, and the automatic-import row.
#include "framework/module/com_module.h"
#include "platform/dialogs/number_elements.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/ui/prompt_script.h"
#include "processing/engine/options/auto_import_elem.h"
#include "processing/engine/options/option_number_elems.h"
#include "processing/engine/options/tests/options_fixture.h"

using namespace kvprocessing;
using namespace kvprocessing::testing;

namespace {

class OptionElementsTest : public OptionsTest {
 protected:
  // The element the class of option id makes for the selection.
  HRESULT Create(int32_t id, IPropertyObjectSet* set, ComPtr<IDialogElement>& face, int32_t target = 1) {
    TPropertyDialogElemCreator* creator = ClassOf(id)->get_elem_creator();
    EXPECT_NE(creator, nullptr);
    return creator->create_element(set, target, id, 0x20000, env_.Get(), nullptr, &face);
  }
  static void Set(IPropertyObject* o, int32_t id, uint32_t v) {
    TStoredBinValue typed;
    _bin_value_descr descr{};
    Factory()->get_PropType(id, &descr);
    IntegerAsValue(v, descr, &typed);
    ASSERT_EQ(o->set_Value(id, typed, 0, 1, nullptr), S_OK);
  }
  static TBasePropertyDialogElem* Editor(CPropertiesDialog& dialog, int32_t id) {
    return dynamic_cast<TBasePropertyDialogElem*>(dialog.GetPropertyElement(id));
  }
};

int g_settings_runs = 0;
IUnknown* g_settings_environment = nullptr;
void CountSettingsRun(IUnknown* environment) {
  ++g_settings_runs;
  g_settings_environment = environment;
}

}  // namespace

TEST_F(OptionElementsTest, NumberFieldsTakeOnlyTheirRange) {
  ComPtr<IPropertyObject> options = NewOptions();
  struct Case {
    int32_t id;
    const char* low_refused;
    const char* low;
    const char* high;
    const char* high_refused;
  };
  for (Case c : {Case{kOptElevationMask, "0", "1", "90", "91"}, {kOptMinTime, "0", "1", "86400", "86401"},
                 {kOptMaxBLLen, "0", "1", "1000000", "1000001"}}) {
    SCOPED_TRACE(c.id);
    ComPtr<IDialogElement> face;
    ASSERT_EQ(Create(c.id, SetOf({options.Get()}).Get(), face), S_OK);
    auto* editor = dynamic_cast<TBasePropertyDialogElem*>(face->GetElement());
    ASSERT_NE(editor, nullptr);
    auto* field = dynamic_cast<CIntDialogElem*>(editor->GetElement());
    ASSERT_NE(field, nullptr);
    CSpinEditDialogElem* spin = field->GetSpinEdit();
    EXPECT_EQ(spin->GetCtrlId(), c.id);
    EXPECT_FALSE(spin->AcceptsInput(c.low_refused));
    EXPECT_TRUE(spin->AcceptsInput(c.low));
    EXPECT_TRUE(spin->AcceptsInput(c.high));
    EXPECT_FALSE(spin->AcceptsInput(c.high_refused));
    EXPECT_FALSE(spin->AcceptsInput("4.5"));
  }
}

TEST_F(OptionElementsTest, TheElevationMaskIsEditedAndSavedThroughItsField) {
  ComPtr<IPropertyObject> options = NewOptions();
  kvui::AddScriptedAnswer({"Options", std::nullopt, "Elevation Mask=30"});
  kvui::AddScriptedAnswer({"Options", std::nullopt, "OK"});
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto* field = dynamic_cast<CIntDialogElem*>(Editor(*dialog, kOptElevationMask)->GetElement());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetSpinEdit()->GetNumber(), 15) << "shows the option, not the field's start";
  EXPECT_EQ(field->GetCaptionItem()->GetName(), "Elevation Mask");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(Int(options.Get(), kOptElevationMask), 30);
}

TEST_F(OptionElementsTest, MinimumTimeIsUsableOnlyInFixedTimeMode) {
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  Set(a.Get(), kOptMinTimeType, 0);
  Set(b.Get(), kOptMinTimeType, 0);
  ComPtr<IDialogElement> face;
  ASSERT_EQ(Create(kOptMinTime, SetOf({a.Get()}).Get(), face), S_OK);
  CDialogElement* field = face->GetElement();
  EXPECT_FALSE(field->IsElemEnabled()) << "\"Auto\" needs no minimum";
  Set(a.Get(), kOptMinTimeType, 1);
  EXPECT_TRUE(field->IsElemEnabled()) << "switching to \"Fixed Time\" enables it at once";
  Set(a.Get(), kOptMinTimeType, 0);
  EXPECT_FALSE(field->IsElemEnabled());

  Set(b.Get(), kOptMinTimeType, 1);
  ComPtr<IDialogElement> both;
  ASSERT_EQ(Create(kOptMinTime, SetOf({a.Get(), b.Get()}).Get(), both), S_OK);
  EXPECT_TRUE(both->GetElement()->IsElemEnabled()) << "one object in fixed mode is enough";
  ComPtr<IDialogElement> none;
  ASSERT_EQ(Create(kOptMinTime, SetOf({}).Get(), none), S_OK);
  EXPECT_FALSE(none->GetElement()->IsElemEnabled());
}

TEST_F(OptionElementsTest, TheLongestVectorIsALimitOnlyWhileItsBoxIsChecked) {
  ComPtr<IPropertyObject> options = NewOptions();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  TBasePropertyDialogElem* editor = Editor(*dialog, kOptMaxBLLen);
  auto* field = dynamic_cast<CMaxBLLenDialogElem*>(editor->GetElement());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetCheckBox()->GetName(), "Max length of vector(km)") << "the box is the caption";
  EXPECT_EQ(field->GetCaptionItem(), field->GetCheckBox());
  EXPECT_FALSE(field->GetCheckBox()->IsChecked()) << "0 is no limit";
  EXPECT_FALSE(field->GetSpinEdit()->IsElemEnabled());
  EXPECT_FALSE(editor->IsDirty());

  ASSERT_TRUE(dialog->PressElement(field->GetCheckBox()));
  EXPECT_TRUE(field->GetSpinEdit()->IsElemEnabled());
  EXPECT_EQ(field->GetSpinEdit()->GetNumber(), 50) << "checking starts from 50 km";
  ASSERT_TRUE(field->GetSpinEdit()->PutInput("120"));
  ASSERT_TRUE(editor->TransferElemData(true));
  ASSERT_TRUE(editor->SaveData());
  EXPECT_EQ(Int(options.Get(), kOptMaxBLLen), 120);

  // Unchecking empties the field, and saving empties the option.
  PostRecorder posts(options.Get());
  ASSERT_TRUE(dialog->PressElement(field->GetCheckBox()));
  EXPECT_FALSE(field->GetSpinEdit()->IsElemEnabled());
  EXPECT_TRUE(field->GetSpinEdit()->IsEmpty());
  EXPECT_TRUE(editor->IsDirty());
  ASSERT_EQ(editor->CheckCurrentInput(), S_OK);
  ASSERT_TRUE(editor->SaveData());
  EXPECT_EQ(Int(options.Get(), kOptMaxBLLen), 0);
  EXPECT_EQ(posts.actions, std::vector<int32_t>{kOptMaxBLLen});

  // Checked again over a number the field still holds, it keeps the number.
  field->GetSpinEdit()->SetNumber(75);
  field->GetCheckBox()->SetCheck(false);
  ASSERT_TRUE(dialog->PressElement(field->GetCheckBox()));
  EXPECT_EQ(field->GetSpinEdit()->GetNumber(), 75);
}

TEST_F(OptionElementsTest, UsingTheMeteoModelGreysOutTemperatureAndPressure) {
  ComPtr<IPropertyObject> options = NewOptions();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto enabled = [&](int32_t id) { return dialog->GetPropertyElement(id)->IsElemEnabled(); };
  for (int32_t id : {kOptTropoHeight, kOptTropoDryTemp, kOptTropoPressure, kOptTropoHumidity}) EXPECT_TRUE(enabled(id));
  CDialogElement* box = Editor(*dialog, kOptUseMeteoModel)->GetElement();
  ASSERT_TRUE(box->IsClassOf("CCheckDialogElem"));
  ASSERT_TRUE(dialog->PressElement(box));
  EXPECT_FALSE(enabled(kOptTropoDryTemp));
  EXPECT_FALSE(enabled(kOptTropoPressure));
  EXPECT_TRUE(enabled(kOptTropoHeight));
  EXPECT_TRUE(enabled(kOptTropoHumidity));
  ASSERT_TRUE(dialog->PressElement(box));
  EXPECT_TRUE(enabled(kOptTropoDryTemp));
  EXPECT_TRUE(enabled(kOptTropoPressure));

  // The options' own change, from elsewhere, switches the fields as well.
  Set(options.Get(), kOptUseMeteoModel, 1);
  EXPECT_FALSE(enabled(kOptTropoPressure));
}

TEST_F(OptionElementsTest, EstimatingTheZenithDelayEnablesItsValues) {
  ComPtr<IPropertyObject> options = NewOptions();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  const int32_t values[] = {kOptEZPDMinLength, kOptEZPDDuration, kOptEZPDDurationOfConstant};
  for (int32_t id : values) EXPECT_FALSE(dialog->GetPropertyElement(id)->IsElemEnabled()) << id;
  CDialogElement* box = Editor(*dialog, kOptUseEstimateZenithPathDelay)->GetElement();
  ASSERT_TRUE(dialog->PressElement(box));
  for (int32_t id : values) EXPECT_TRUE(dialog->GetPropertyElement(id)->IsElemEnabled()) << id;
  ASSERT_TRUE(dialog->PressElement(box));
  for (int32_t id : values) EXPECT_FALSE(dialog->GetPropertyElement(id)->IsElemEnabled()) << id;
}

TEST_F(OptionElementsTest, SetupIsUsableOnlyWithAutoImportAndOpensTheSettings) {
  ComPtr<IPropertyObject> options = NewOptions();
  g_settings_runs = 0;
  SetAutoImportSettingsRunner(&CountSettingsRun);
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto* row = dynamic_cast<CAutoImportDialogElem*>(dialog->GetPropertyElement(kOptUseAutoImport));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetName(), "Auto import");
  EXPECT_EQ(row->GetUseAutoImportBox()->GetName(), "Use auto import");
  EXPECT_EQ(row->GetSetupButton()->GetName(), "Setup");
  EXPECT_FALSE(row->GetSetupButton()->IsElemEnabled());
  EXPECT_FALSE(dialog->PressElement(row->GetSetupButton())) << "nobody can press it";

  ASSERT_TRUE(dialog->PressElement(row->GetUseAutoImportBox()));
  EXPECT_TRUE(row->GetSetupButton()->IsElemEnabled());
  EXPECT_EQ(Int(options.Get(), kOptUseAutoImport), 0) << "written only when saved";
  EXPECT_TRUE(row->IsDirty());
  ASSERT_TRUE(dialog->PressElement(row->GetSetupButton()));
  EXPECT_EQ(g_settings_runs, 1);
  EXPECT_EQ(g_settings_environment, env_.Get());
  EXPECT_EQ(Int(options.Get(), kOptUseAutoImport), 0) << "the settings dialog changes no option";

  ASSERT_TRUE(row->SaveData());
  EXPECT_EQ(Int(options.Get(), kOptUseAutoImport), 1);
  EXPECT_FALSE(row->IsDirty());
  SetAutoImportSettingsRunner(nullptr);
}

TEST_F(OptionElementsTest, AutoImportRowFollowsTheStoredSwitchAndSavesItAsOneByte) {
  ComPtr<IPropertyObject> options = NewOptions();
  Set(options.Get(), kOptUseAutoImport, 2);
  ComPtr<IDialogElement> face;
  ASSERT_EQ(Create(kOptUseAutoImport, SetOf({options.Get()}).Get(), face), S_OK);
  auto* row = dynamic_cast<CAutoImportDialogElem*>(face->GetElement());
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->GetUseAutoImportBox()->IsChecked()) << "any value but 0 is on";
  EXPECT_TRUE(row->IsDirty()) << "the box can only say 1";
  EXPECT_EQ(face.As<IDialogElementChangeNotify2>()->IsElementChanged(), S_OK);
  ASSERT_TRUE(row->SaveData());
  EXPECT_EQ(Int(options.Get(), kOptUseAutoImport), 1);
  EXPECT_EQ(face.As<IDialogElementChangeNotify2>()->IsElementChanged(), S_FALSE);
}

// The automatic-import row is the module's own element: while the options
// dialog shows it, its face holds a lock on the module, so the host cannot
// let the module go under the open dialog; the lock goes with the dialog.
TEST_F(OptionElementsTest, TheAutoImportRowHoldsTheModuleWhileTheDialogShowsIt) {
  ComPtr<IPropertyObject> options = NewOptions();
  const int32_t without_dialog = GetComModule().GetLockCount();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  ASSERT_NE(dynamic_cast<CAutoImportDialogElem*>(dialog->GetPropertyElement(kOptUseAutoImport)), nullptr);
  EXPECT_EQ(GetComModule().GetLockCount(), without_dialog + 1) << "the row's face, and no other of the module";
  dialog.reset();
  EXPECT_EQ(GetComModule().GetLockCount(), without_dialog);
}

// With several options objects selected the switches that enable other
// fields and the automatic-import row are left out; the number fields stay.
TEST_F(OptionElementsTest, SeveralObjectsGetNoSwitchesAndNoAutoImportRow) {
  ComPtr<IPropertyObject> a = NewOptions(), b = NewOptions();
  ComPtr<IPropertyObjectSet> two = SetOf({a.Get(), b.Get()});
  struct Case {
    int32_t id;
    HRESULT expected;
  };
  for (Case c : {Case{kOptUseMeteoModel, S_FALSE}, {kOptUseEstimateZenithPathDelay, S_FALSE},
                 {kOptUseAutoImport, S_FALSE}, {kOptElevationMask, S_OK}, {kOptMinTime, S_OK},
                 {kOptMaxBLLen, S_OK}}) {
    SCOPED_TRACE(c.id);
    ComPtr<IDialogElement> face;
    EXPECT_EQ(Create(c.id, two.Get(), face), c.expected);
    EXPECT_EQ(static_cast<bool>(face), c.expected == S_OK);
    EXPECT_EQ(Create(c.id, nullptr, face), E_POINTER);
    EXPECT_EQ(ClassOf(c.id)->get_elem_creator()->create_element(SetOf({a.Get()}).Get(), 1, c.id, 0, env_.Get(),
                                                               nullptr, nullptr),
              E_POINTER);
  }
  // Outside the properties dialog the automatic-import option is edited by
  // the standard editor.
  ComPtr<IDialogElement> face;
  ASSERT_EQ(Create(kOptUseAutoImport, two.Get(), face, 2), S_OK);
  EXPECT_TRUE(face->GetElement()->IsClassOf("TStdPropertyDialogElem"));
}
