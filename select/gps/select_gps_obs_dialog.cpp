/*
 * Builds the criteria dialog that selects GPS observations, and the command that opens it. The
 * constructor reads the stored settings, creates the elements and lays them out in rows; choices
 * of the combos and lists wait in stored fields until RestoreChoices applies them. Criteria
 * gathers the current element values, and both BuildFilter and WriteSettings start from it, so the
 * filter and the saved settings read the elements the same way. The fallbacks in the constructor
 * repeat what OnSetDefault sets, so the two have to change together.
 */
#include "select/gps/select_gps_obs_dialog.h"

#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/options_store.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/select_settings.h"
#include "select/points/point_filter.h"

namespace {

constexpr const char* kFromMask = "From point mask";
constexpr const char* kToMask = "To point mask";
constexpr const char* kType = "Type";
constexpr const char* kStartTime = "Start time";
constexpr const char* kDuration = "Duration";
// The "Use ..." keys hold the chosen comparison, such as kCompareLess or kCompareUnused, not a yes
// or no.
constexpr const char* kUseStartTime = "Use start time";
constexpr const char* kUseDuration = "Use duration";
constexpr const char* kSolutionType = "Solution type";
constexpr const char* kEnabled = "Enabled";
// The five arrays from here to kComparisonIds are parallel: index v picks the keys, label and ids
// of one value, and the same v indexes values and comparisons in TGPSObsCriteria. A new order must
// be applied to all of them at once.
constexpr const char* kValueKeys[kObsValueCount] = {"Horz precision", "Vert precision", "Horz residual",
                                                    "Vert residual", "Length"};
constexpr const char* kUseValueKeys[kObsValueCount] = {"Use horz precision", "Use vert precision",
                                                       "Use horz residual", "Use vert residual", "Use length"};
constexpr uint32_t kValueLabels[kObsValueCount] = {180, 181, 182, 183, 184};
constexpr int32_t kValueIds[kObsValueCount] = {8039, 8040, 8041, 8042, 8043};
// The two id runs touch: 8039 to 8043 for the values, 8044 to 8048 for their comparisons. A sixth
// value id cannot simply continue its run, because 8044 is taken.
constexpr int32_t kComparisonIds[kObsValueCount] = {8044, 8045, 8046, 8047, 8048};
constexpr int32_t kFromId = 8030, kToId = 8031, kTypeId = 8032, kStartId = 8033, kDurationId = 8034,
                  kStartComparisonId = 8035, kDurationComparisonId = 8036, kSolutionId = 8037, kEnabledId = 8038;
// A set of list positions, not a data value: bit 0 stands for position 0, the entry that accepts
// any type or solution.
constexpr uint32_t kFirstEntryOnly = 1;
constexpr int32_t kObservationType = 46, kObservationSolution = 60;

const std::vector<TCriteriaItem> kComparisons = {{123, kCompareLess}, {124, kCompareGreater}, {128, kCompareUnused}};
// Value 2 is the unused choice, under the same label 128 as kCompareUnused in the comparisons.
const std::vector<TCriteriaItem> kEnabledChoices = {{121, 0}, {126, 1}, {128, 2}};
// The order here fixes the list positions, and the setting stores positions. Type 2 sits at
// position 1 and type 1 at position 3, so choosing both stores 2 + 8 = 10. Reordering the array
// would make an old setting pick other types.
constexpr uint8_t kListedTypes[] = {2, 6, 1, 9, 5, 13};
constexpr uint8_t kListedSolutions[] = {0, 4, 12};

}  // namespace

TSelectGPSObsDialog::TSelectGPSObsDialog(HWND parent, IUnknown* environment)
    : TCriteriaDialog(parent, select_strings::kSelectGPSObsTitle, environment, kSelectGPSObsPrefix) {
  IUnknown* env = Environment();
  HINSTANCE module = GetModule();
  // A mask that was never stored reads as "*", which matches any text.
  auto text = [&](const char* key) { return ReadStringPropertyOrDefault(env, Key(key), "*", CLSID_Options); };
  // Choices are written as unsigned values but read as signed ones; the cast restores the unsigned
  // form that SelectData and SelectPositions are given.
  auto choice = [&](const char* key, int32_t fallback) {
    return static_cast<uint32_t>(ReadIntSetting(env, Key(key), fallback, CLSID_Options));
  };
  from_ = kvselect::NewTextField(171, kFromId, text(kFromMask), module);
  to_ = kvselect::NewTextField(172, kToId, text(kToMask), module);
  // The "any" entry is passed at creation so that it holds position 0, which kFirstEntryOnly
  // relies on; the loop then adds the listed types behind it.
  types_ = new TDataListElem(LoadModuleString(173), kTypeId, {{191, kAnyObservationType}}, module);
  for (uint8_t type : kListedTypes)
    types_->InsertString(
        -1, kvselect::ByteValueText(CLSID_HostGpsObservation, kObservationType, type, std::to_string(type)),
        ObservationTypeBit(type));
  start_ = new TGpsDateTimeElem("", kStartId, ReadTimeSetting(env, Key(kStartTime), CurrentGpsTime(), CLSID_Options),
                                module);
  duration_ = new TDurationDialogElement("", kDurationId, 1,
                                         ReadTimeSetting(env, Key(kDuration), TGPSTimeNS(), CLSID_Options),
                                         TGPSTimeNS(), TGPSTimeNS(), module);
  start_comparison_ = new TDataComboElem(LoadModuleString(174), kStartComparisonId, kComparisons, module);
  duration_comparison_ = new TDataComboElem(LoadModuleString(175), kDurationComparisonId, kComparisons, module);
  solutions_ = new TDataListElem(LoadModuleString(178), kSolutionId, {{191, 0xFFFFFFFFu}}, module);
  // These entries carry the solution value itself as data, where the types above carry a bit from
  // ObservationTypeBit.
  for (uint8_t solution : kListedSolutions)
    solutions_->InsertString(-1, kvselect::ByteValueText(CLSID_HostGpsObservation, kObservationSolution, solution,
                                                         std::to_string(solution)), solution);
  enabled_ = new TDataComboElem(LoadModuleString(179), kEnabledId, kEnabledChoices, module);
  for (int v = 0; v < kObsValueCount; ++v) {
    values_[v] = new TLinearUnitDialogElem("", kValueIds[v], env,
                                           ReadDoubleSetting(env, Key(kValueKeys[v]), 0.0, CLSID_Options), true, 5,
                                           0.0, 1.0, module);
    comparisons_[v] = new TDataComboElem(LoadModuleString(kValueLabels[v]), kComparisonIds[v], kComparisons, module);
    stored_comparisons_[v] = choice(kUseValueKeys[v], kCompareUnused);
  }
  stored_start_ = choice(kUseStartTime, kCompareUnused);
  stored_duration_ = choice(kUseDuration, kCompareUnused);
  stored_enabled_ = choice(kEnabled, 2);
  // The two lists fall back to a position set, because RestoreChoices hands these fields to
  // SelectPositions and not to SelectData.
  stored_types_ = choice(kType, kFirstEntryOnly);
  stored_solutions_ = choice(kSolutionType, kFirstEntryOnly);

  AddItem(from_, 0, 1.0, true);
  AddItem(to_, 1, 1.0, true);
  AddItem(types_, 2, 1.0, true);
  AddItem(start_comparison_, 3, 0.5, true);
  AddItem(start_, 3, 0.5, true);
  AddItem(duration_comparison_, 4, 0.5, true);
  AddItem(duration_, 4, 0.5, true);
  AddItem(solutions_, 5, 1.0, true);
  // The five values take rows 6 to 10, a comparison and its value sharing each row at half width.
  // The rows 11 and 12 below are fixed numbers, so they must move if kObsValueCount grows.
  for (int v = 0; v < kObsValueCount; ++v) {
    AddItem(comparisons_[v], 6 + v, 0.5, true);
    AddItem(values_[v], 6 + v, 0.5, true);
  }
  AddItem(enabled_, 11, 1.0, true);
  AddClosingRows(12);
}

// A combo is restored by the data of its one chosen entry, a list by the positions of its chosen
// entries. The stored fields must already be filled, which the constructor does.
void TSelectGPSObsDialog::RestoreChoices() {
  start_comparison_->SelectData(stored_start_);
  duration_comparison_->SelectData(stored_duration_);
  for (int v = 0; v < kObsValueCount; ++v) comparisons_[v]->SelectData(stored_comparisons_[v]);
  enabled_->SelectData(stored_enabled_);
  types_->SelectPositions(stored_types_);
  solutions_->SelectPositions(stored_solutions_);
}

TGPSObsCriteria TSelectGPSObsDialog::Criteria() const {
  TGPSObsCriteria c;
  c.from_mask = kvselect::ElementText(from_);
  c.to_mask = kvselect::ElementText(to_);
  // Joins the data of the chosen entries into one set, so the filter does not depend on list
  // positions.
  c.type_set = types_->SelectedDataUnion();
  c.start = start_->GetValue();
  c.duration = duration_->GetValue();
  // A combo without a selection yields the fallback 0xFFFFFFFF, which becomes -1 in the signed
  // field.
  c.start_comparison = static_cast<int32_t>(start_comparison_->SelectedData(0xFFFFFFFFu));
  c.duration_comparison = static_cast<int32_t>(duration_comparison_->SelectedData(0xFFFFFFFFu));
  c.solution_type = static_cast<int32_t>(solutions_->SelectedDataUnion());
  c.enabled_choice = static_cast<int32_t>(enabled_->SelectedData(0xFFFFFFFFu));
  for (int v = 0; v < kObsValueCount; ++v) {
    c.values[v] = values_[v]->GetValue();
    c.comparisons[v] = static_cast<int32_t>(comparisons_[v]->SelectedData(0xFFFFFFFFu));
  }
  return c;
}

ComPtr<IObjectFilter> TSelectGPSObsDialog::BuildFilter() { return CreateSelectGPSObsFilter(Criteria()); }

void TSelectGPSObsDialog::WriteSettings() {
  using namespace kvselect;
  IUnknown* env = Environment();
  const TGPSObsCriteria c = Criteria();
  WriteTextSetting(env, Key(kFromMask), c.from_mask);
  WriteTextSetting(env, Key(kToMask), c.to_mask);
  // Writes positions and not c.type_set, because the constructor reads this key back for
  // SelectPositions.
  WriteUlongSetting(env, Key(kType), types_->SelectedPositions());
  WriteTimeSetting(env, Key(kStartTime), c.start);
  WriteTimeSetting(env, Key(kDuration), c.duration);
  // The cast undoes the one in Criteria: -1 is written as 0xFFFFFFFF again.
  WriteUlongSetting(env, Key(kUseStartTime), static_cast<uint32_t>(c.start_comparison));
  WriteUlongSetting(env, Key(kUseDuration), static_cast<uint32_t>(c.duration_comparison));
  // Positions here too: solution 12 alone is at position 3 and is stored as 8, while
  // c.solution_type holds 12.
  WriteUlongSetting(env, Key(kSolutionType), solutions_->SelectedPositions());
  WriteUlongSetting(env, Key(kEnabled), static_cast<uint32_t>(c.enabled_choice));
  for (int v = 0; v < kObsValueCount; ++v) WriteDoubleSetting(env, Key(kValueKeys[v]), c.values[v]);
  for (int v = 0; v < kObsValueCount; ++v)
    WriteUlongSetting(env, Key(kUseValueKeys[v]), static_cast<uint32_t>(c.comparisons[v]));
  WriteClearSelection();
}

// Resets the elements and the clear-selection choice but writes no setting; the stored values stay
// as they are until WriteSettings runs.
void TSelectGPSObsDialog::OnSetDefault() {
  kvselect::SetElementText(from_, "*");
  kvselect::SetElementText(to_, "*");
  start_->SetValue(CurrentGpsTime());
  duration_->SetValue(TGPSTimeNS());
  SetClearSelection(false);
  start_comparison_->SelectData(kCompareUnused);
  duration_comparison_->SelectData(kCompareUnused);
  for (int v = 0; v < kObsValueCount; ++v) {
    values_[v]->SetValue(0.0);
    comparisons_[v]->SelectData(kCompareUnused);
  }
  enabled_->SelectData(2);
  types_->SelectPositions(kFirstEntryOnly);
  solutions_->SelectPositions(kFirstEntryOnly);
}

TSelectGPSObsCommand::TSelectGPSObsCommand() {
  InitFromRow(select_rows::kSelectGPSObs);
  AddClassSubId(select_rows::kSelectGPSObs, kSelectGPSObsSubId, 51, CLSID_HostGpsObservation);
}

// The dialog collects its input itself, so only the environment and the result pointer are used;
// the other arguments stay unnamed.
HRESULT TSelectGPSObsCommand::execute(IPropertyObjectSet*, int32_t, uint32_t, IUnknown* environment, IUnknown*,
                                      IPropStorage*, IUnknown** result) {
  return RunCriteriaDialog<TSelectGPSObsDialog>(environment, result);
}
