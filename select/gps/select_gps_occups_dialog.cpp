/*
 * Builds the criteria dialog that selects GPS occupations, and the command that opens it on the
 * current selection. The constructor turns stored settings into elements, places them in rows and
 * then fills the source combo from the selection. Combo and list choices are kept aside in stored
 * fields for RestoreChoices. Criteria is the one place that reads the elements back; BuildFilter
 * passes its result to the filter, and WriteSettings saves it under the keys the constructor
 * reads.
 */
#include "select/gps/select_gps_occups_dialog.h"

#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/options_store.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/select_settings.h"
#include "select/ts/select_ts_occups_dialog.h"

namespace {

constexpr const char* kPointNameMask = "Point name mask";
constexpr const char* kOriginalNameMask = "Original name mask";
constexpr const char* kPointCodeMask = "Point code mask";
constexpr const char* kSourceMask = "Source mask";
constexpr const char* kMethod = "Method";
constexpr const char* kAntennaHeight = "Antenna height";
// Holds the comparison chosen for the height, kCompareUnused when there is none, and not a yes or
// no. The "Use ..." keys of the times and the duration work the same way.
constexpr const char* kUseAntennaHeight = "Use antenna height";
constexpr const char* kStartTime = "Start time";
constexpr const char* kEndTime = "End time";
constexpr const char* kDuration = "Duration";
constexpr const char* kUseStartTime = "Use start time";
constexpr const char* kUseEndTime = "Use end time";
constexpr const char* kUseDuration = "Use duration";
constexpr const char* kSelectPoint = "Select point";
constexpr const char* kSelectObs = "Select obs";

// The ids 8009 to 8021 run without a gap and the two check boxes stand apart at 8075 and 8076. The
// observation dialog uses 8030 to 8048.
constexpr int32_t kPointNameId = 8009, kOriginalNameId = 8010, kPointCodeId = 8011, kSourceId = 8012,
                  kMethodId = 8013, kHeightId = 8014, kHeightComparisonId = 8015, kStartId = 8016, kEndId = 8017,
                  kDurationId = 8018, kStartComparisonId = 8019, kEndComparisonId = 8020,
                  kDurationComparisonId = 8021, kRelatedPointId = 8075, kRelatedObsId = 8076;
// Only "All methods" (list position 0).
constexpr uint32_t kDefaultMethodPositions = 1;
// The occupation property whose byte values are the methods; ByteValueText gets it to name the
// list entries.
constexpr int32_t kOccupationMethod = 15;

const std::vector<TCriteriaItem> kTimeComparisons = {
    {123, kCompareLess}, {124, kCompareGreater}, {128, kCompareUnused}};

// The methods in list order after "All methods" (method 9 has no entry).
constexpr uint8_t kListedMethods[] = {0, 1, 2, 7, 8, 10, 11, 3, 5, 4, 6};

}  // namespace

TSelectGPSOccupsDialog::TSelectGPSOccupsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment)
    : TCriteriaDialog(parent, select_strings::kSelectGPSOccupsTitle, environment, kSelectGPSOccupsPrefix) {
  IUnknown* env = Environment();
  HINSTANCE module = GetModule();
  auto text = [&](const char* key) { return ReadStringPropertyOrDefault(env, Key(key), "*", CLSID_Options); };
  auto time = [&](const char* key, TGPSTimeNS fallback) {
    return ReadTimeSetting(env, Key(key), fallback, CLSID_Options);
  };
  // Fits the comparisons only, as the fallback is fixed to kCompareUnused; the method list needs
  // another fallback and is read separately below.
  auto choice = [&](const char* key) {
    return static_cast<uint32_t>(ReadIntSetting(env, Key(key), kCompareUnused, CLSID_Options));
  };
  // Read once, so that start and end fall back to the same instant when neither was stored.
  const TGPSTimeNS now = CurrentGpsTime();

  name_ = kvselect::NewTextField(149, kPointNameId, text(kPointNameMask), module);
  original_name_ = kvselect::NewTextField(150, kOriginalNameId, text(kOriginalNameMask), module);
  code_ = kvselect::NewTextField(151, kPointCodeId, text(kPointCodeMask), module);
  // This entry comes first to hold position 0, which kDefaultMethodPositions selects.
  std::vector<TCriteriaItem> method_items{{162, kAllMethods}};
  methods_ = new TDataListElem(LoadModuleString(153), kMethodId, method_items, module);
  // Each method becomes one bit, so several can be joined into one set: methods 0 and 3 give 1 + 8
  // = 9. A listed value must stay below 32 for the shift to be valid.
  for (uint8_t method : kListedMethods)
    methods_->InsertString(-1,
                           kvselect::ByteValueText(CLSID_HostGpsOccupation, kOccupationMethod, method,
                                                   "Method " + std::to_string(method)),
                           1u << method);
  height_ = new TLinearUnitDialogElem("", kHeightId, env,
                                      ReadDoubleSetting(env, Key(kAntennaHeight), 0.0, CLSID_Options), true, 5,
                                      0.0, 1.0, module);
  // The height takes its choices from ComparisonItems(), so a change to kTimeComparisons does not
  // reach it.
  height_comparison_ = new TDataComboElem(LoadModuleString(154), kHeightComparisonId, ComparisonItems(), module);
  source_ = new TEditComboElem(LoadModuleString(152), kSourceId, module);
  start_ = new TGpsDateTimeElem("", kStartId, time(kStartTime, now), module);
  end_ = new TGpsDateTimeElem("", kEndId, time(kEndTime, now), module);
  duration_ = new TDurationDialogElement("", kDurationId, 1, time(kDuration, TGPSTimeNS()), TGPSTimeNS(),
                                         TGPSTimeNS(), module);
  start_comparison_ = new TDataComboElem(LoadModuleString(155), kStartComparisonId, kTimeComparisons, module);
  end_comparison_ = new TDataComboElem(LoadModuleString(156), kEndComparisonId, kTimeComparisons, module);
  duration_comparison_ =
      new TDataComboElem(LoadModuleString(157), kDurationComparisonId, kTimeComparisons, module);
  related_points_ = new CCheckDialogElem(LoadModuleString(158), kRelatedPointId,
                                         ReadBoolSetting(env, Key(kSelectPoint), false, CLSID_Options), 0, module);
  related_observations_ = new CCheckDialogElem(
      LoadModuleString(159), kRelatedObsId, ReadBoolSetting(env, Key(kSelectObs), false, CLSID_Options), 0, module);
  stored_height_ = choice(kUseAntennaHeight);
  stored_start_ = choice(kUseStartTime);
  stored_end_ = choice(kUseEndTime);
  stored_duration_ = choice(kUseDuration);
  // A position set, unlike the four comparisons above, which are data values of combo entries.
  stored_methods_ =
      static_cast<uint32_t>(ReadIntSetting(env, Key(kMethod), kDefaultMethodPositions, CLSID_Options));

  AddItem(name_, 0, 1.0, true);
  AddItem(original_name_, 1, 1.0, true);
  AddItem(code_, 2, 1.0, true);
  AddItem(source_, 3, 1.0, true);
  AddItem(methods_, 4, 1.0, true);
  // From here to row 8 a comparison and its value share a row, each at width 0.5.
  AddItem(height_comparison_, 5, 0.5, true);
  AddItem(height_, 5, 0.5, true);
  AddItem(start_comparison_, 6, 0.5, true);
  AddItem(start_, 6, 0.5, true);
  AddItem(end_comparison_, 7, 0.5, true);
  AddItem(end_, 7, 0.5, true);
  AddItem(duration_comparison_, 8, 0.5, true);
  AddItem(duration_, 8, 0.5, true);
  AddItem(related_points_, 9, 1.0, true);
  AddItem(related_observations_, 10, 1.0, true);
  AddClosingRows(11);
  source_->SetElemFlag(0x400, true);
  // The source combo gets no text when it is created, so its stored mask is set here; the other
  // masks receive theirs through NewTextField.
  source_->SetText(text(kSourceMask));
  source_->SetElemFlag(0x80, true);
  // The sources offered depend on the selection given to the constructor, while the text set above
  // comes from the settings.
  source_->AddSourcesOf(selection, CLSID_HostGpsOccupation);
}

// Needs the stored fields from the constructor. The source mask and the check boxes are missing
// here because the constructor has already given them their stored values.
void TSelectGPSOccupsDialog::RestoreChoices() {
  height_comparison_->SelectData(stored_height_);
  start_comparison_->SelectData(stored_start_);
  end_comparison_->SelectData(stored_end_);
  duration_comparison_->SelectData(stored_duration_);
  methods_->SelectPositions(stored_methods_);
}

// Changes nothing in the dialog. Masks are passed on as typed; an empty one is not replaced by "*"
// here.
TGPSOccupsCriteria TSelectGPSOccupsDialog::Criteria() const {
  TGPSOccupsCriteria c;
  c.name_mask = kvselect::ElementText(name_);
  c.original_name_mask = kvselect::ElementText(original_name_);
  c.code_mask = kvselect::ElementText(code_);
  c.source_mask = source_->GetText();
  // The union of the method bits, independent of list order. With methods 0 and 3 chosen it is 9,
  // whereas the positions saved by WriteSettings are bits 1 and 8, that is 2 + 256 = 258.
  c.method_set = methods_->SelectedDataUnion();
  c.antenna_height = height_->GetValue();
  // The fallback for a combo without a selection turns into -1 in the signed field; WriteSettings
  // casts it back to 0xFFFFFFFF.
  c.height_comparison = static_cast<int32_t>(height_comparison_->SelectedData(0xFFFFFFFFu));
  c.start = start_->GetValue();
  c.end = end_->GetValue();
  c.duration = duration_->GetValue();
  c.start_comparison = static_cast<int32_t>(start_comparison_->SelectedData(0xFFFFFFFFu));
  c.end_comparison = static_cast<int32_t>(end_comparison_->SelectedData(0xFFFFFFFFu));
  c.duration_comparison = static_cast<int32_t>(duration_comparison_->SelectedData(0xFFFFFFFFu));
  c.related_points = related_points_->IsChecked();
  c.related_observations = related_observations_->IsChecked();
  return c;
}

ComPtr<IObjectFilter> TSelectGPSOccupsDialog::BuildFilter() { return CreateSelectGPSOccupsFilter(Criteria()); }

void TSelectGPSOccupsDialog::WriteSettings() {
  using namespace kvselect;
  IUnknown* env = Environment();
  // One snapshot serves the whole save, so the values written belong together. The methods are the
  // exception and are read from the list again, since the snapshot has their bits and not their
  // positions.
  const TGPSOccupsCriteria c = Criteria();
  WriteTextSetting(env, Key(kPointNameMask), c.name_mask);
  WriteTextSetting(env, Key(kOriginalNameMask), c.original_name_mask);
  WriteTextSetting(env, Key(kPointCodeMask), c.code_mask);
  WriteTextSetting(env, Key(kSourceMask), c.source_mask);
  // Must stay a position set: the constructor reads this key into stored_methods_, which goes to
  // SelectPositions.
  WriteUlongSetting(env, Key(kMethod), methods_->SelectedPositions());
  WriteDoubleSetting(env, Key(kAntennaHeight), c.antenna_height);
  WriteUlongSetting(env, Key(kUseAntennaHeight), static_cast<uint32_t>(c.height_comparison));
  WriteTimeSetting(env, Key(kStartTime), c.start);
  WriteTimeSetting(env, Key(kEndTime), c.end);
  WriteTimeSetting(env, Key(kDuration), c.duration);
  WriteUlongSetting(env, Key(kUseStartTime), static_cast<uint32_t>(c.start_comparison));
  WriteUlongSetting(env, Key(kUseEndTime), static_cast<uint32_t>(c.end_comparison));
  WriteUlongSetting(env, Key(kUseDuration), static_cast<uint32_t>(c.duration_comparison));
  // The check boxes are stored as plain booleans, so they need no comparison key beside them.
  WriteBoolSetting(env, Key(kSelectPoint), c.related_points);
  WriteBoolSetting(env, Key(kSelectObs), c.related_observations);
  WriteClearSelection();
}

// Puts the elements back to the constructor's fallbacks without touching the settings. A default
// changed in one place has to be changed in the other.
void TSelectGPSOccupsDialog::OnSetDefault() {
  for (CDialogElement* mask : {static_cast<CDialogElement*>(name_), static_cast<CDialogElement*>(original_name_),
                               static_cast<CDialogElement*>(code_)})
    kvselect::SetElementText(mask, "*");
  // Set apart from the loop because the source is an edit combo with a SetText of its own.
  source_->SetText("*");
  height_->SetValue(0.0);
  // One reading for both fields, so start and end show the same time after a reset.
  const TGPSTimeNS now = CurrentGpsTime();
  start_->SetValue(now);
  end_->SetValue(now);
  duration_->SetValue(TGPSTimeNS());
  related_points_->SetCheck(false);
  related_observations_->SetCheck(false);
  SetClearSelection(false);
  // With these four unused, the height, times and duration set above remain only as starting
  // values for the user.
  for (TDataComboElem* comparison : {height_comparison_, start_comparison_, end_comparison_, duration_comparison_})
    comparison->SelectData(kCompareUnused);
  methods_->SelectPositions(kDefaultMethodPositions);
}

TSelectGPSOccupsCommand::TSelectGPSOccupsCommand() {
  InitFromRow(select_rows::kSelectGPSOccups);
  AddClassSubId(select_rows::kSelectGPSOccups, kSelectGPSOccupsSubId, 51, CLSID_HostGpsOccupation);
}

// The selection goes on to the dialog, which needs it to list sources; the sub id, flags,
// parameters and storage are not used.
HRESULT TSelectGPSOccupsCommand::execute(IPropertyObjectSet* selection, int32_t, uint32_t, IUnknown* environment,
                                         IUnknown*, IPropStorage*, IUnknown** result) {
  return RunCriteriaDialog<TSelectGPSOccupsDialog>(environment, result, selection);
}
