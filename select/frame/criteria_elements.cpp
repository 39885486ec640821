/*
 * Builds the controls of the criteria dialogs and translates between what a control shows and what
 * the rest of the module works with: item data, position bits, or metres. Item tables fix the
 * order of the list entries, so a position in a control is also an index into its table. Text
 * moves through ElementText and SetElementText, which accept a null element. The length field
 * remembers the last value set together with its text, and reading it back depends on that pair.
 */
#include "select/frame/criteria_elements.h"

#include "select/frame/select_ids.h"

#include "framework/numbers/number_text.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/stored_value.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/control_styles.h"

namespace {

std::vector<YString> TextsOf(const std::vector<TCriteriaItem>& items) {
  std::vector<YString> texts;
  for (const TCriteriaItem& item : items) texts.push_back(LoadModuleString(item.text_id));
  return texts;
}

// The unit options' linear unit (property 31) as a measure unit; empty when
// the project has none.
TComMeasureUnit ProjectLinearUnit(IUnknown* environment) {
  // Every early return hands back an empty unit. TLinearUnitDialogElem tests for that, and then
  // shows and reads plain metres with no unit name beside the field.
  TComMeasureUnit unit;
  ComPtr<IPropertyObject> options;
  if (FAILED(KVCoGetProjectOptions(environment, CLSID_HostUnitOptions, &options)) || !options) return unit;
  ComPtr<IPropertyObject> linear;
  if (FAILED(options->get_Object(31, &linear, 0)) || !linear) return unit;
  linear->QueryInterface(IID_OF(IMeasureUnit), reinterpret_cast<void**>(&unit));
  return unit;
}

}  // namespace

namespace kvselect {

CStringDialogElem* NewTextField(uint32_t label_id, int32_t id, const YString& value, HINSTANCE module) {
  auto* field = new CStringDialogElem(LoadModuleString(label_id), id, 0, module);
  SetElementText(field, value);
  return field;
}

YString ByteValueText(REFCLSID clsid, int32_t id, uint8_t value, const YString& fallback) {
  TComPropertyClass property_class(KVFindPropertyObjectFactory(clsid), id);
  YString text;
  // The descriptor's type must match the TBinValue passed with it. An unknown property, a failed
  // call and an empty text all end in the fallback.
  const _bin_value_descr descr{TBinValue<unsigned char>::kType, 1, 1};
  if (property_class &&
      SUCCEEDED(property_class.as_text(text, TBinValue<unsigned char>(value), descr, 0, nullptr)) && !text.empty())
    return text;
  return fallback;
}

YString ElementText(const CDialogElement* elem) { return elem != nullptr ? elem->ElemValue().AsText() : YString(); }

void SetElementText(CDialogElement* elem, const YString& text) {
  if (elem != nullptr) elem->SetBinValue(TBinValue<YString>(text));
}

}  // namespace kvselect

// data_ is filled in the same order as the texts given to the base class, so data_[i] belongs to
// the entry at position i. SelectData and SelectedData rely on this.
TDataComboElem::TDataComboElem(YString label, int32_t id, const std::vector<TCriteriaItem>& items, HINSTANCE module)
    : CChoiceDialogElem(std::move(label), id, TextsOf(items), 0, 0, module) {
  for (const TCriteriaItem& item : items) data_.push_back(item.data);
}

void TDataComboElem::SelectData(uint32_t data) {
  // The first match wins when two items carry the same data. What the element stores is the
  // position, not the data: with data {10, 20, 40}, SelectData(20) stores 1.
  for (size_t i = 0; i < data_.size(); ++i)
    if (data_[i] == data) {
      SetBinValue(TBinValue<long>(static_cast<int32_t>(i)));
      return;
    }
  // An empty value clears the choice, so an unknown stored setting does not leave an earlier item
  // chosen.
  SetBinValue(TStoredBinValue());
}

uint32_t TDataComboElem::SelectedData(uint32_t none) const {
  const int32_t index = GetSelection();
  // The sign is tested before the cast, since a negative index would turn into a huge size_t.
  return index >= 0 && static_cast<size_t>(index) < data_.size() ? data_[index] : none;
}

TEditComboElem::TEditComboElem(YString label, int32_t id, HINSTANCE module)
    : CNamedComboBoxDialogElem(std::move(label), id, 3, 0.5, module) {
  GetCombo()->SetElemFlag(kComboTypedText, true);
}

int32_t TEditComboElem::FindItem(const YString& text) const { return GetCombo()->FindItem(text); }

void TEditComboElem::AddItem(const YString& text) {
  if (FindItem(text) < 0) GetCombo()->AddItem(text, 0, false);
}

std::vector<YString> TEditComboElem::Items() const {
  std::vector<YString> texts;
  for (int32_t i = 0; i < GetCombo()->GetItemCount(); ++i) texts.push_back(GetCombo()->GetItemText(i));
  return texts;
}

// Only the first object decides which job is listed, even if the selection spans several. Failures
// leave the list as it was, and AddItem drops repeated texts.
void TEditComboElem::AddSourcesOf(IPropertyObjectSet* selection, REFCLSID clsid) {
  if (selection == nullptr || selection->count() == 0) return;
  ComPtr<IPropertyObject> first;
  if (FAILED(selection->get_at(0, &first)) || !first) return;
  ComPtr<IPropertyObjectSet> objects;
  if (FAILED(KVCoGetJobMembers(first.Get(), clsid, &objects))) return;
  const uint32_t n = objects ? objects->count() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (SUCCEEDED(objects->get_at(i, &object)) && object) AddItem(GetPropertyString(object.Get(), 51));
  }
}

TDataListElem::TDataListElem(YString label, int32_t id, const std::vector<TCriteriaItem>& items, HINSTANCE module)
    : CListBoxDialogElem(std::move(label), id, 5, 0, LBS_MULTIPLESEL, module) {
  // Position -1 appends without sorting, so list positions follow the item table. Stored position
  // bits stay meaningful only while that order is kept.
  for (const TCriteriaItem& item : items) InsertString(-1, LoadModuleString(item.text_id), item.data);
}

void TDataListElem::SelectPositions(uint32_t bits) {
  // Sets every item, so a clear bit also deselects. Bits 5 (binary 101) select items 0 and 2. The
  // remainder keeps the shift below 32, and items 32 apart share one bit.
  for (int32_t i = 0; i < GetCount(); ++i) SetSel(i, (bits >> (i % 32)) & 1u);
}

uint32_t TDataListElem::SelectedPositions() const {
  uint32_t bits = 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetSel(i)) bits |= 1u << (i % 32);
  return bits;
}

uint32_t TDataListElem::SelectedDataUnion() const {
  uint32_t data = 0;
  // Unlike SelectedPositions, this does not depend on list order: selected items with data 1 and 4
  // give 5.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetSel(i)) data |= static_cast<uint32_t>(GetItemData(i));
  return data;
}

// The number field starts at 0.0 as a placeholder. SetValue has to come last, because it needs
// edit_ for the decimals and unit_ for the conversion.
TLinearUnitDialogElem::TLinearUnitDialogElem(YString label, int32_t id, IUnknown* environment, double value,
                                             bool flag, int32_t decimals, double label_share, double value_share,
                                             HINSTANCE module)
    : CContainerDialogElem(std::move(label), id, 512, 1, module) {
  edit_ = new CDoubleDialogElem("", id, 0.0, flag, decimals, label_share, value_share, module);
  unit_label_ = new CStaticDialogElem("", kLabelId, 0, module);
  AddItem(edit_, 0, 0.0, false);
  AddItem(unit_label_, 0, 0.0, false);
  unit_ = ProjectLinearUnit(environment);
  if (unit_) unit_label_->SetName(unit_.get_name());
  SetValue(value);
}

double TLinearUnitDialogElem::GetValue() const {
  const YString text = kvselect::ElementText(edit_);
  // Compares text, not numbers, so retyping exactly the given text also returns the original
  // metres. Any other text is parsed and converted: 2 typed in feet gives 0.6096.
  if (text == given_text_) return given_metres_;
  const double shown = ParseDouble(text);
  return unit_ ? unit_.from_unit(shown) : shown;
}

void TLinearUnitDialogElem::SetValue(double metres) {
  const double shown = unit_ ? unit_.to_unit(metres) : metres;
  given_metres_ = metres;
  // The remembered text must be the very string put in the field. Text set on edit_ by another
  // route would count as typed input in GetValue.
  given_text_ = FormatDouble(shown, edit_->GetDecimals(), true);
  kvselect::SetElementText(edit_, given_text_);
}

CDialogElement* TLinearUnitDialogElem::FindElementById(int32_t id) {
  // Container and number field have the same id, so this test must precede the base search for the
  // field to be the one found.
  if (id == GetCtrlId()) return edit_;
  return CContainerDialogElem::FindElementById(id);
}
