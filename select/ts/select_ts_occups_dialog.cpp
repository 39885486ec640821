/*
 * Builds the criteria dialog for total-station set-ups and runs it as a command. The constructor
 * fills the controls from stored settings, and Criteria gathers them back into one structure that
 * serves both the filter and the settings. The comparison list is the exception: its stored choice
 * is held in a member until RestoreChoices applies it. Reading and writing share the key
 * constants, so a key has to change in both directions together.
 */
#include "select/ts/select_ts_occups_dialog.h"

#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/select_settings.h"

namespace {

// These texts are the names under which the settings are stored. Changing one makes values saved
// earlier unreachable, and the defaults appear instead.
constexpr const char* kPointNameMask = "Point name mask";
constexpr const char* kSourceMask = "Source mask";
constexpr const char* kInstrumentHeight = "Instrument height";
constexpr const char* kUseInstrumentHeight = "Use instrument height";
constexpr const char* kSelectPoint = "Select point";
constexpr const char* kSelectObs = "Select obs";

constexpr int32_t kPointNameId = 8009, kSourceId = 8012, kHeightId = 8028, kComparisonId = 8029,
                  kRelatedPointId = 8073, kRelatedObsId = 8074;

}  // namespace

const std::vector<TCriteriaItem>& ComparisonItems() {
  // The second number is the data stored and compared, not the position: Less than comes first in
  // the list but carries 1. Reordering the items therefore leaves saved settings valid.
  static const std::vector<TCriteriaItem> kItems = {
      {123, kCompareLess}, {124, kCompareGreater}, {161, kCompareEqual}, {128, kCompareUnused}};
  return kItems;
}

TSelectTSOccupsDialog::TSelectTSOccupsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment)
    : TCriteriaDialog(parent, select_strings::kSelectTSOccupsTitle, environment, kSelectTSOccupsPrefix) {
  IUnknown* env = Environment();
  HINSTANCE module = GetModule();
  auto text = [&](const char* key) { return ReadStringPropertyOrDefault(env, Key(key), "*", CLSID_Options); };
  name_ = new CStringDialogElem(LoadModuleString(149), kPointNameId, 0, module);
  kvselect::SetElementText(name_, text(kPointNameMask));
  height_ = new TLinearUnitDialogElem("", kHeightId, env,
                                      ReadDoubleSetting(env, Key(kInstrumentHeight), 0.0, CLSID_Options), true, 5,
                                      0.0, 1.0, module);
  comparison_ = new TDataComboElem(LoadModuleString(169), kComparisonId, ComparisonItems(), module);
  source_ = new TEditComboElem(LoadModuleString(152), kSourceId, module);
  related_points_ = new CCheckDialogElem(LoadModuleString(158), kRelatedPointId,
                                         ReadBoolSetting(env, Key(kSelectPoint), false, CLSID_Options), 0, module);
  related_observations_ = new CCheckDialogElem(
      LoadModuleString(159), kRelatedObsId, ReadBoolSetting(env, Key(kSelectObs), false, CLSID_Options), 0, module);
  stored_comparison_ =
      static_cast<uint32_t>(ReadIntSetting(env, Key(kUseInstrumentHeight), kCompareUnused, CLSID_Options));

  // The second argument is the row and the third the share of its width; comparison and height
  // share row 2 with half each. A new row must also move the number given to AddClosingRows.
  AddItem(name_, 0, 1.0, true);
  AddItem(source_, 1, 1.0, true);
  source_->SetElemFlag(0x400, true);
  source_->SetText(text(kSourceMask));
  source_->SetElemFlag(0x80, true);
  // The selection serves only to offer the sources of its set-ups in this list; it does not limit
  // what the filter tests.
  source_->AddSourcesOf(selection, CLSID_HostTsOccupation);
  AddItem(comparison_, 2, 0.5, true);
  AddItem(height_, 2, 0.5, true);
  AddItem(related_points_, 3, 1.0, true);
  AddItem(related_observations_, 4, 1.0, true);
  AddClosingRows(5);
}

void TSelectTSOccupsDialog::RestoreChoices() { comparison_->SelectData(stored_comparison_); }

TTSOccupsCriteria TSelectTSOccupsDialog::Criteria() const {
  TTSOccupsCriteria c;
  c.name_mask = kvselect::ElementText(name_);
  c.source_mask = source_->GetText();
  c.instrument_height = height_->GetValue();
  // The fallback 0xFFFFFFFF becomes -1, which is none of the four comparison codes. The filter
  // then passes any set-up with a valid height, but still rejects one without.
  c.height_comparison = static_cast<int32_t>(comparison_->SelectedData(0xFFFFFFFFu));
  c.related_points = related_points_->IsChecked();
  c.related_observations = related_observations_->IsChecked();
  return c;
}

ComPtr<IObjectFilter> TSelectTSOccupsDialog::BuildFilter() { return CreateSelectTSOccupsFilter(Criteria()); }

void TSelectTSOccupsDialog::WriteSettings() {
  using namespace kvselect;
  IUnknown* env = Environment();
  const TTSOccupsCriteria c = Criteria();
  WriteTextSetting(env, Key(kPointNameMask), c.name_mask);
  WriteTextSetting(env, Key(kSourceMask), c.source_mask);
  WriteDoubleSetting(env, Key(kInstrumentHeight), c.instrument_height);
  WriteUlongSetting(env, Key(kUseInstrumentHeight), static_cast<uint32_t>(c.height_comparison));
  WriteBoolSetting(env, Key(kSelectPoint), c.related_points);
  WriteBoolSetting(env, Key(kSelectObs), c.related_observations);
  WriteClearSelection();
}

// Sets the same values the constructor uses when nothing is stored. Only the controls change here;
// the settings stay as they are until WriteSettings runs.
void TSelectTSOccupsDialog::OnSetDefault() {
  kvselect::SetElementText(name_, "*");
  source_->SetText("*");
  height_->SetValue(0.0);
  related_points_->SetCheck(false);
  related_observations_->SetCheck(false);
  SetClearSelection(false);
  comparison_->SelectData(kCompareUnused);
}

TSelectTSOccupsCommand::TSelectTSOccupsCommand() {
  InitFromRow(select_rows::kSelectTSOccups);
  AddClassSubId(select_rows::kSelectTSOccups, kSelectTSOccupsSubId, 51, CLSID_HostTsOccupation);
}

HRESULT TSelectTSOccupsCommand::execute(IPropertyObjectSet* selection, int32_t, uint32_t, IUnknown* environment,
                                        IUnknown*, IPropStorage*, IUnknown** result) {
  return RunCriteriaDialog<TSelectTSOccupsDialog>(environment, result, selection);
}
