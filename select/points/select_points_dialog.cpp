/*
 * Lets the user set criteria for points, turns them into a filter and keeps them as options
 * between runs. The constructor reads the stored options: masks and thresholds go straight into
 * their fields, while the combo and list choices wait in the stored_ members until RestoreChoices.
 * Criteria reads the fields back into one struct, from which the filter, the settings and the
 * field lists for scripts start. The defaults appear in the constructor, in OnSetDefault and in
 * the tests of FieldsSet, and the three have to agree.
 */
#include "select/points/select_points_dialog.h"

#include "framework/options/option_readers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "select/frame/select_settings.h"

namespace {

// Keys after "Select\Points\".
constexpr const char* kNameMask = "Name mask";
// Holds the note mask: the key says Comment where the field and the criterion say note.
constexpr const char* kCommentMask = "Comment mask";
constexpr const char* kCodeMask = "Code mask";
constexpr const char* kLayerMask = "Layer mask";
constexpr const char* kSourceMask = "Source mask";
constexpr const char* kSdHorizontal = "Std Dev Horizontal";
constexpr const char* kSdVertical = "Std Dev Vertical";
// Despite the word Use, this holds a mode and not a yes/no flag: 0 greater, 1 less, 3 unused.
constexpr const char* kUseSdHorizontal = "Use Std Dev Horizontal";
constexpr const char* kUseSdVertical = "Use Std Dev Vertical";
constexpr const char* kEnabled = "Enabled";
// Holds a mask of list positions, not the category bits the filter works with.
constexpr const char* kType = "Type";

// Control ids.
constexpr int32_t kNameId = 8000, kNoteId = 8001, kCodeId = 8002, kSdHorizontalId = 8003, kSdVerticalId = 8004,
                  kEnabledId = 8005, kHorizontalModeId = 8006, kVerticalModeId = 8007, kTypeId = 8008,
                  kLayerId = 8077, kSourceId = 8088;
// Only "All points" (list position 0).
constexpr uint32_t kDefaultTypePositions = 1;

// Each item pairs a text id with its item data. The settings store the data, so the order shown
// here can change without altering what a stored value means: "less" comes first but is stored as
// 1.
const std::vector<TCriteriaItem> kThresholdModes = {
    {123, kThresholdLess}, {124, kThresholdGreater}, {128, kThresholdUnused}};
const std::vector<TCriteriaItem> kEnabledModes = {{121, kEnabledOnly}, {126, kDisabledOnly}, {128, kEnabledUnused}};

}  // namespace

// The order is part of the stored format, because the Type setting records positions: the entry
// with text 211 sits at position 4 but carries the bit 0x00400000. Inserting or moving an entry
// changes what an already stored setting selects, so new entries belong at the end. The 28 entries
// use positions 0 to 27, and a 32-bit mask has room for four more.
const std::vector<TCriteriaItem>& PointTypeItems() {
  static const std::vector<TCriteriaItem> kItems = {
      {148, 0xFFFFFFFF}, {130, 0x00000001}, {131, 0x00000002}, {132, 0x00000004}, {211, 0x00400000},
      {133, 0x00000008}, {134, 0x00000010}, {135, 0x00000020}, {137, 0x00000100}, {136, 0x00000040},
      {164, 0x00000080}, {138, 0x00000200}, {210, 0x00200000}, {139, 0x00000400}, {140, 0x00000800},
      {141, 0x00001000}, {142, 0x00002000}, {143, 0x00004000}, {212, 0x00800000}, {144, 0x00008000},
      {145, 0x00010000}, {146, 0x00020000}, {147, 0x00040000}, {208, 0x00080000}, {222, 0x04000000},
      {223, 0x02000000}, {224, 0x01000000}, {209, 0x00100000},
  };
  // A function-local static is built on the first call, so callers do not depend on the
  // initialization order of other source files.
  return kItems;
}

// Builds the rows from top to bottom; the second argument of AddItem is the row. The element
// pointers are kept as members so that the later methods can reach the fields.
TSelectPointsDialog::TSelectPointsDialog(HWND parent, IPropertyObjectSet* selection, IUnknown* environment)
    : TCriteriaDialog(parent, select_strings::kSelectPointsTitle, environment, kSelectPointsPrefix) {
  IUnknown* env = Environment();
  // A mask that was never stored reads as "*", the same value OnSetDefault sets.
  auto text = [&](const char* key) { return ReadStringPropertyOrDefault(env, Key(key), "*", CLSID_Options); };
  HINSTANCE module = GetModule();
  name_ = kvselect::NewTextField(116, kNameId, text(kNameMask), module);
  note_ = kvselect::NewTextField(117, kNoteId, text(kCommentMask), module);
  code_ = kvselect::NewTextField(118, kCodeId, text(kCodeMask), module);
  layer_ = kvselect::NewTextField(221, kLayerId, text(kLayerMask), module);
  AddItem(name_, 0, 1.0, false);
  AddItem(note_, 1, 1.0, false);
  AddItem(code_, 2, 1.0, false);
  AddItem(layer_, 3, 1.0, false);

  source_ = new TEditComboElem(LoadModuleString(225), kSourceId, module);
  AddItem(source_, 4, 1.0, false);
  source_->SetElemFlag(0x400, true);
  source_->SetElemFlag(0x80, true);
  source_->SetText(text(kSourceMask));
  source_->AddSourcesOf(selection, CLSID_HostPoint);

  // The fallbacks 3 and 2 are kThresholdUnused and kEnabledUnused written as numbers. The reader
  // returns a signed value and the cast keeps its bits, so -1 becomes 0xFFFFFFFF.
  stored_horizontal_mode_ = static_cast<uint32_t>(ReadIntSetting(env, Key(kUseSdHorizontal), 3, CLSID_Options));
  stored_vertical_mode_ = static_cast<uint32_t>(ReadIntSetting(env, Key(kUseSdVertical), 3, CLSID_Options));
  stored_enabled_ = static_cast<uint32_t>(ReadIntSetting(env, Key(kEnabled), 2, CLSID_Options));
  stored_types_ = static_cast<uint32_t>(ReadIntSetting(env, Key(kType), kDefaultTypePositions, CLSID_Options));

  // The caption is empty because a separate static element labels the row. Label, mode and value
  // share row 5 with 0.33 + 0.33 + 0.34 = 1.0.
  horizontal_mode_ = new TDataComboElem("", kHorizontalModeId, kThresholdModes, module);
  horizontal_ = new TLinearUnitDialogElem("", kSdHorizontalId, env,
                                          ReadDoubleSetting(env, Key(kSdHorizontal), 0.0, CLSID_Options), true, 5,
                                          0.0, 1.0, module);
  AddItem(new CStaticDialogElem(LoadModuleString(119), kLabelId, 0, module), 5, 0.33, false);
  AddItem(horizontal_mode_, 5, 0.33, false);
  AddItem(horizontal_, 5, 0.34, false);

  vertical_mode_ = new TDataComboElem("", kVerticalModeId, kThresholdModes, module);
  vertical_ = new TLinearUnitDialogElem("", kSdVerticalId, env,
                                        ReadDoubleSetting(env, Key(kSdVertical), 0.0, CLSID_Options), true, 5,
                                        0.0, 1.0, module);
  AddItem(new CStaticDialogElem(LoadModuleString(120), kLabelId, 0, module), 6, 0.33, false);
  AddItem(vertical_mode_, 6, 0.33, false);
  AddItem(vertical_, 6, 0.34, false);

  types_ = new TDataListElem(LoadModuleString(129), kTypeId, PointTypeItems(), module);
  AddItem(types_, 7, 1.0, false);
  enabled_ = new TDataComboElem(LoadModuleString(163), kEnabledId, kEnabledModes, module);
  AddItem(enabled_, 8, 1.0, false);
  // Row 9 is the first one free after rows 0 to 8; a criterion added above has to move this number
  // too.
  AddClosingRows(9);
}

// The combos are restored by item data, the type list by its position mask, matching what
// WriteSettings stores for each.
void TSelectPointsDialog::RestoreChoices() {
  horizontal_mode_->SelectData(stored_horizontal_mode_);
  vertical_mode_->SelectData(stored_vertical_mode_);
  enabled_->SelectData(stored_enabled_);
  types_->SelectPositions(stored_types_);
}

// Reads the controls anew on each call and caches nothing, so two calls can differ if the user
// edits in between.
TPointCriteria TSelectPointsDialog::Criteria() const {
  TPointCriteria c;
  c.name_mask = kvselect::ElementText(name_);
  c.note_mask = kvselect::ElementText(note_);
  c.code_mask = kvselect::ElementText(code_);
  c.layer_mask = kvselect::ElementText(layer_);
  c.source_mask = source_->GetText();
  c.horizontal_threshold = horizontal_->GetValue();
  c.vertical_threshold = vertical_->GetValue();
  // A combo without a choice gives no item data: 0xFFFFFFFF, as the
  // control answers CB_ERR.
  c.horizontal_mode = horizontal_mode_->SelectedData(0xFFFFFFFFu);
  c.vertical_mode = vertical_mode_->SelectedData(0xFFFFFFFFu);
  c.enabled_mode = enabled_->SelectedData(0xFFFFFFFFu);
  // These are category bits from PointTypeItems, as PointTypeAccepted expects them, and must not
  // be mixed up with SelectedPositions.
  c.type_set = types_->SelectedDataUnion();
  return c;
}

// The filter is a snapshot: fields edited afterwards do not reach it.
ComPtr<IObjectFilter> TSelectPointsDialog::BuildFilter() { return CreateSelectPointsFilter(Criteria()); }

// The counterpart of the constructor: each key written here is read there with the same meaning,
// so both sides have to change together.
void TSelectPointsDialog::WriteSettings() {
  using namespace kvselect;
  IUnknown* env = Environment();
  const TPointCriteria c = Criteria();
  WriteTextSetting(env, Key(kNameMask), c.name_mask);
  WriteTextSetting(env, Key(kCommentMask), c.note_mask);
  WriteTextSetting(env, Key(kCodeMask), c.code_mask);
  WriteTextSetting(env, Key(kLayerMask), c.layer_mask);
  WriteTextSetting(env, Key(kSourceMask), c.source_mask);
  WriteDoubleSetting(env, Key(kSdHorizontal), c.horizontal_threshold);
  WriteDoubleSetting(env, Key(kSdVertical), c.vertical_threshold);
  WriteUlongSetting(env, Key(kUseSdHorizontal), c.horizontal_mode);
  WriteUlongSetting(env, Key(kUseSdVertical), c.vertical_mode);
  WriteUlongSetting(env, Key(kEnabled), c.enabled_mode);
  WriteClearSelection();
  // Taken from the list and not from c.type_set, because RestoreChoices needs positions to select
  // the rows again.
  WriteUlongSetting(env, Key(kType), types_->SelectedPositions());
}

// Changes only the controls; the stored options stay as they are until WriteSettings runs.
void TSelectPointsDialog::OnSetDefault() {
  for (CDialogElement* mask : {static_cast<CDialogElement*>(name_), static_cast<CDialogElement*>(note_),
                               static_cast<CDialogElement*>(code_), static_cast<CDialogElement*>(layer_)})
    kvselect::SetElementText(mask, "*");
  source_->SetText("*");
  horizontal_->SetValue(0.0);
  vertical_->SetValue(0.0);
  horizontal_mode_->SelectData(kThresholdUnused);
  vertical_mode_->SelectData(kThresholdUnused);
  enabled_->SelectData(kEnabledUnused);
  SetClearSelection(false);
  types_->SelectPositions(kDefaultTypePositions);
}

namespace {

// The item a combo box shows.
YString ShownChoiceText(const CDialogElement* combo) {
  // A negative index, meaning no choice, or one past the texts gives an empty string instead of
  // reading outside the vector.
  const std::vector<YString> texts = combo->GetChoiceTexts();
  const int32_t shown = combo->GetShownChoice();
  return shown >= 0 && static_cast<size_t>(shown) < texts.size() ? texts[shown] : YString();
}

// The selected items of a list, as an answer selects several.
YString SelectedTexts(const TDataListElem* list) {
  YString texts;
  // The separator goes in front of every text but the first: "A" and "B" selected give "A;B", and
  // no selection gives an empty string.
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (list->GetSel(i)) texts += (texts.empty() ? "" : ";") + list->GetText(i);
  return texts;
}

// An emptied field counts as the default just like "*", so neither is reported as a set field.
bool TakesEverything(const YString& mask) { return mask.empty() || mask == "*"; }

}  // namespace

// Reports only what the script has not answered, plus the clear-selection choice, which FieldsSet
// does not cover.
std::vector<std::string> TSelectPointsDialog::KeptFields() {
  std::vector<std::string> kept = FieldsSet(true);
  AddKeptClearSelection(&kept);
  return kept;
}

std::vector<std::string> TSelectPointsDialog::CriteriaFields() { return FieldsSet(false); }

std::vector<std::string> TSelectPointsDialog::FieldsSet(bool unanswered_only) {
  const TPointCriteria now = Criteria();
  std::vector<std::string> kept;
  // Takes a field if it differs from its default and, with unanswered_only, was not answered by
  // the script. A name mask "A*" that was answered is therefore listed by CriteriaFields but left
  // out by KeptFields.
  const auto keep = [&](const CDialogElement* elem, bool is_default, const YString& value) {
    if (!is_default && !(unanswered_only && WasAnswered(elem))) kept.push_back(AsAnswer(elem, value));
  };
  keep(name_, TakesEverything(now.name_mask), now.name_mask);
  keep(note_, TakesEverything(now.note_mask), now.note_mask);
  keep(code_, TakesEverything(now.code_mask), now.code_mask);
  keep(layer_, TakesEverything(now.layer_mask), now.layer_mask);
  keep(source_, TakesEverything(now.source_mask), now.source_mask);
  keep(horizontal_mode_, now.horizontal_mode == kThresholdUnused, ShownChoiceText(horizontal_mode_));
  // The threshold is judged apart from its mode: 0.5 is listed even while the mode is unused. The
  // value is the text in the inner edit field, not a newly formatted number.
  keep(horizontal_, now.horizontal_threshold == 0.0,
       kvselect::ElementText(horizontal_->FindElementById(kSdHorizontalId)));
  keep(vertical_mode_, now.vertical_mode == kThresholdUnused, ShownChoiceText(vertical_mode_));
  keep(vertical_, now.vertical_threshold == 0.0, kvselect::ElementText(vertical_->FindElementById(kSdVerticalId)));
  // The default is position 0 alone, mask 1. With position 1 selected as well the mask is 3, and
  // both texts are listed.
  keep(types_, types_->SelectedPositions() == kDefaultTypePositions, SelectedTexts(types_));
  keep(enabled_, now.enabled_mode == kEnabledUnused, ShownChoiceText(enabled_));
  return kept;
}

TSelectPointsCommand::TSelectPointsCommand() {
  InitFromRow(select_rows::kSelectPoints);
  AddClassSubId(select_rows::kSelectPoints, kSelectPointsSubId, 51, CLSID_HostPoint);
}

// The sub-command id is not read, so the command and its sub-command open the same dialog. The
// selection is passed on because the dialog's constructor takes the source choices from it.
HRESULT TSelectPointsCommand::execute(IPropertyObjectSet* selection, int32_t, uint32_t, IUnknown* environment,
                                      IUnknown*, IPropStorage*, IUnknown** result) {
  return RunCriteriaDialog<TSelectPointsDialog>(environment, result, selection);
}
