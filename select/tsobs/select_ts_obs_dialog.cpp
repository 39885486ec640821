/*
 * Lets the user set criteria for total-station observations and turns them into a filter and
 * stored settings. The constructor reads the settings into the fields, and Criteria() gathers the
 * fields into one TTSObsCriteria that both BuildFilter and WriteSettings use. The tables and
 * element arrays share the TTSObsValue index, so criterion v means the same thing in each of them.
 * Angles take their own path: they sit in plain text fields, with the number last shown kept
 * beside its text. The command at the end opens the dialog and judges selections for sub-command 1
 * by its own rules.
 */
#include "select/tsobs/select_ts_obs_dialog.h"

#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "platform/framework/options_store.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"
#include "select/frame/select_settings.h"
#include "select/tsobs/angle_field_text.h"

namespace {

constexpr const char* kFromMask = "From point mask";
constexpr const char* kToMask = "To point mask";
constexpr const char* kSourceMask = "Source mask";
constexpr const char* kEnabled = "Enabled";
constexpr const char* kSelectPoint = "Select point";
// The order must follow TTSObsValue, as in the four tables below. These strings are also the names
// the values are stored under: after a rename the old setting is no longer found and the field
// falls back to 0.0.
constexpr const char* kValueKeys[kTSObsValueCount] = {"Horz residual", "Vert residual", "Reflector height",
                                                      "Horz angle",    "Vert angle",    "Zenith angle",
                                                      "Horz dist",     "Vert dist",     "Slope dist"};
constexpr const char* kUseValueKeys[kTSObsValueCount] = {
    "Use horz residual", "Use vert residual", "Use reflector height", "Use horz angle", "Use vert angle",
    "Use zenith angle",  "Use horz dist",     "Use vert dist",        "Use slope dist"};
constexpr uint32_t kComparisonLabels[kTSObsValueCount] = {195, 196, 197, 198, 199, 205, 200, 201, 202};
// The ids do not run evenly: the zenith angle, index 5, has 8068 here and 8069 for its comparison,
// between neighbours 8056 and 8057. Look them up in the tables; first id plus v would hit another
// control.
constexpr int32_t kValueIds[kTSObsValueCount] = {8052, 8053, 8054, 8055, 8056, 8068, 8057, 8058, 8059};
constexpr int32_t kComparisonIds[kTSObsValueCount] = {8060, 8061, 8062, 8063, 8064, 8069, 8065, 8066, 8067};
constexpr int32_t kFromId = 8049, kToId = 8050, kSourceId = 8012, kEnabledId = 8051, kRelatedPointId = 8070;
// The lengths are made before the angle fields, whatever their rows.
constexpr TTSObsValue kLengthOrder[] = {kTSHorzResidual, kTSVertResidual, kTSReflectorHeight,
                                        kTSHorzDist,     kTSVertDist,     kTSSlopeDist};
// Rows 0 to 3 hold the masks and the enabled choice. The nine criteria then fill rows 4 to 12,
// which is why the related-point box is on row 13 and the closing rows start at 14; a tenth
// criterion would move both.
constexpr int32_t kFirstCriterionRow = 4;
// Sub-command 1 refuses a selection of several occupations unless the
// command admits several objects.
constexpr HRESULT kSeveralObjectsRefused = static_cast<HRESULT>(0x80040409u);

// The second part of each pair is the data that SelectData looks for and SelectedData gives back,
// so it must stay equal to the constants the filter compares with.
const std::vector<TCriteriaItem> kComparisons = {{123, kCompareLess}, {124, kCompareGreater}, {128, kCompareUnused}};
const std::vector<TCriteriaItem> kEnabledChoices = {{121, kEnabledOnly}, {126, kDisabledOnly}, {128, kEnabledUnused}};

}  // namespace

// Makes the elements from their settings first and lays them out in rows afterwards. The raw
// pointers are kept as members because Criteria(), RestoreChoices and OnSetDefault reach the
// fields through them.
TSelectTSObsDialog::TSelectTSObsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment)
    : TCriteriaDialog(parent, select_strings::kSelectTSObsTitle, environment, kSelectTSObsPrefix) {
  IUnknown* env = Environment();
  HINSTANCE module = GetModule();
  // With nothing stored, a mask reads as "*", a number as 0.0 and a choice as unused, so a first
  // opening starts with no numeric criterion in force.
  auto text = [&](const char* key) { return ReadStringPropertyOrDefault(env, Key(key), "*", CLSID_Options); };
  auto number = [&](const char* key) { return ReadDoubleSetting(env, Key(key), 0.0, CLSID_Options); };
  auto choice = [&](const char* key, int32_t fallback) {
    return static_cast<uint32_t>(ReadIntSetting(env, Key(key), fallback, CLSID_Options));
  };
  from_ = kvselect::NewTextField(192, kFromId, text(kFromMask), module);
  to_ = kvselect::NewTextField(193, kToId, text(kToMask), module);
  source_ = new TEditComboElem(LoadModuleString(152), kSourceId, module);
  enabled_ = new TDataComboElem(LoadModuleString(194), kEnabledId, kEnabledChoices, module);
  for (TTSObsValue v : kLengthOrder)
    lengths_[v] = new TLinearUnitDialogElem("", kValueIds[v], env, number(kValueKeys[v]), true, 5, 0.0, 1.0, module);
  // Relies on the three angles being neighbours in the enum (3, 4, 5). The element must exist
  // before ShowAngle writes to it, and the value read here is kept as the fallback for text that
  // cannot be read.
  for (int v = kTSHorzAngle; v <= kTSZenithAngle; ++v) {
    stored_angles_[v] = number(kValueKeys[v]);
    angles_[v] = new CStringDialogElem("", kValueIds[v], 0, module);
    ShowAngle(v, stored_angles_[v]);
  }
  for (int v = 0; v < kTSObsValueCount; ++v) {
    comparisons_[v] =
        new TDataComboElem(LoadModuleString(kComparisonLabels[v]), kComparisonIds[v], kComparisons, module);
    // The choice is only remembered here; RestoreChoices makes the combo show it.
    stored_comparisons_[v] = choice(kUseValueKeys[v], kCompareUnused);
  }
  related_point_ = new CCheckDialogElem(LoadModuleString(204), kRelatedPointId,
                                        ReadBoolSetting(env, Key(kSelectPoint), false, CLSID_Options), 0, module);
  stored_enabled_ = choice(kEnabled, kEnabledUnused);

  AddItem(from_, 0, 1.0, true);
  AddItem(to_, 1, 1.0, true);
  AddItem(source_, 2, 1.0, true);
  source_->SetElemFlag(0x400, true);
  source_->SetElemFlag(0x80, true);
  source_->SetText(text(kSourceMask));
  source_->AddSourcesOf(selection, CLSID_HostTsOccupation);
  AddItem(enabled_, 3, 1.0, true);
  for (int v = 0; v < kTSObsValueCount; ++v) {
    // The comparison and its value share a row, half the width each. For every v either angles_[v]
    // or lengths_[v] was made and the other is still null, so IsAngle has to pick the pointer.
    AddItem(comparisons_[v], kFirstCriterionRow + v, 0.5, true);
    if (IsAngle(v))
      AddItem(angles_[v], kFirstCriterionRow + v, 0.5, true);
    else
      AddItem(lengths_[v], kFirstCriterionRow + v, 0.5, true);
  }
  AddItem(related_point_, 13, 1.0, true);
  AddClosingRows(14);
}

// Goes back to the choices read in the constructor, not to anything picked in the combos since.
void TSelectTSObsDialog::RestoreChoices() {
  enabled_->SelectData(stored_enabled_);
  for (int v = 0; v < kTSObsValueCount; ++v) comparisons_[v]->SelectData(stored_comparisons_[v]);
}

// Keeps the number and its formatted text as a pair. AngleValue depends on the two matching, so
// angle fields should be filled through here and not by setting the element's text directly.
void TSelectTSObsDialog::ShowAngle(int v, double radians) {
  shown_angles_[v] = radians;
  shown_angle_texts_[v] = kvselect::AngleFieldText(Environment(), radians);
  kvselect::SetElementText(angles_[v], shown_angle_texts_[v]);
}

double TSelectTSObsDialog::AngleValue(int v) const {
  const YString text = kvselect::ElementText(angles_[v]);
  // An untouched field returns its full number. If 1.23456789 is held and the text shows fewer
  // digits, reading that text back would give a slightly different angle.
  if (text == shown_angle_texts_[v]) return shown_angles_[v];
  // Loaded first because a failed read leaves the variable as it was, so the result of the call
  // needs no test. The fallback is the value from opening: after OnSetDefault has shown 0.0, an
  // unreadable text still gives the opening angle.
  double radians = stored_angles_[v];
  kvselect::ReadAngleFieldText(Environment(), text, radians);
  return radians;
}

TTSObsCriteria TSelectTSObsDialog::Criteria() const {
  TTSObsCriteria c;
  c.from_mask = kvselect::ElementText(from_);
  c.to_mask = kvselect::ElementText(to_);
  c.source_mask = source_->GetText();
  c.enabled_mode = static_cast<int32_t>(enabled_->SelectedData(0xFFFFFFFFu));
  for (int v = 0; v < kTSObsValueCount; ++v) {
    c.values[v] = IsAngle(v) ? AngleValue(v) : lengths_[v]->GetValue();
    c.comparisons[v] = static_cast<int32_t>(comparisons_[v]->SelectedData(0xFFFFFFFFu));
  }
  c.related_points = related_point_->IsChecked();
  return c;
}

ComPtr<IObjectFilter> TSelectTSObsDialog::BuildFilter() { return CreateSelectTSObsFilter(Criteria()); }

// Takes one snapshot of the fields and writes all of it. Values of unused criteria are stored too,
// so a number is still there when its comparison is switched on later. Angles are stored as
// radians, not as the displayed text.
void TSelectTSObsDialog::WriteSettings() {
  using namespace kvselect;
  IUnknown* env = Environment();
  const TTSObsCriteria c = Criteria();  // reads the angle fields again
  WriteTextSetting(env, Key(kFromMask), c.from_mask);
  WriteTextSetting(env, Key(kToMask), c.to_mask);
  WriteTextSetting(env, Key(kSourceMask), c.source_mask);
  WriteUlongSetting(env, Key(kEnabled), static_cast<uint32_t>(c.enabled_mode));
  for (int v = 0; v < kTSObsValueCount; ++v) WriteDoubleSetting(env, Key(kValueKeys[v]), c.values[v]);
  for (int v = 0; v < kTSObsValueCount; ++v)
    WriteUlongSetting(env, Key(kUseValueKeys[v]), static_cast<uint32_t>(c.comparisons[v]));
  WriteBoolSetting(env, Key(kSelectPoint), c.related_points);
  WriteClearSelection();
}

// Changes the fields only; no setting is written here. The angles go through ShowAngle so that the
// remembered number and text move to 0.0 with the field.
void TSelectTSObsDialog::OnSetDefault() {
  kvselect::SetElementText(from_, "*");
  kvselect::SetElementText(to_, "*");
  source_->SetText("*");
  for (TTSObsValue v : kLengthOrder) lengths_[v]->SetValue(0.0);
  related_point_->SetCheck(false);
  SetClearSelection(false);
  for (int v = kTSHorzAngle; v <= kTSZenithAngle; ++v) ShowAngle(v, 0.0);
  enabled_->SelectData(kEnabledUnused);
  for (int v = 0; v < kTSObsValueCount; ++v) comparisons_[v]->SelectData(kCompareUnused);
}

TSelectTSObsCommand::TSelectTSObsCommand() {
  InitFromRow(select_rows::kSelectTSObs);
  AddClassSubId(select_rows::kSelectTSObs, kSelectTSObsForObsSubId, 23, CLSID_HostTsObservation);
  AddClassSubId(select_rows::kSelectTSObs, kSelectTSObsForOccupSubId, 51, CLSID_HostTsOccupation);
}

HRESULT TSelectTSObsCommand::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                           uint32_t flags) {
  if (sub_id != 1) return TSelectCommandBase::is_applicable(selection, environment, sub_id, flags);
  const uint32_t n = selection ? selection->count() : 0;
  if (n == 0) return S_FALSE;
  // The count is tested before any class is looked at, so two objects of whatever class get this
  // refusal when several are not admitted, while a single object of a wrong class gets S_FALSE.
  if (n > 1 && !GetFlag(1)) return kSeveralObjectsRefused;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(selection->get_at(i, &object)) || !kvselect::IsExactlyOfClass(object.Get(), CLSID_HostTsOccupation))
      return S_FALSE;
  }
  return S_OK;
}

// For sub-command 1 the answer is the same as for is_applicable. The state flags are passed on as
// a plain number, 0 when there is no slot, and are not changed.
HRESULT TSelectTSObsCommand::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                         IUnknown* environment) {
  if (sub_id != 1) return TSelectCommandBase::can_execute(selection, sub_id, state_flags, environment);
  return is_applicable(selection, environment, sub_id, state_flags ? *state_flags : 0);
}

// The sub-command id is ignored, so each one opens the same dialog. The selection goes along
// because the constructor draws the list of sources from it.
HRESULT TSelectTSObsCommand::execute(IPropertyObjectSet* selection, int32_t, uint32_t, IUnknown* environment,
                                     IUnknown*, IPropStorage*, IUnknown** result) {
  return RunCriteriaDialog<TSelectTSObsDialog>(environment, result, selection);
}
