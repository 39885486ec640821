/*
 * Stores the choice as an index into the item texts, once as the element's value and once as the
 * control's. SetBinValue checks an index and sets both, whereas PutInput looks up a text and sets
 * the control's value alone. The getters turn the stored values back into an index, with -1 when
 * there is no integer to read.
 */
#include "platform/dialogs/choice_element.h"

#include "platform/framework/propclass/value_text.h"

namespace {

// The chosen index as a signed integer, the kind the property editors read.
kvdlg::ElementValue Index(int32_t i) {
  kvdlg::ElementValue v;
  v.Assign(TStoredBinValue::Of<int32_t>(kBinSigned, i));
  return v;
}

}  // namespace

CChoiceDialogElem::CChoiceDialogElem(YString name, int32_t id, std::vector<YString> items, int32_t style,
                                     uint32_t flags, HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance), items_(std::move(items)), style_(style) {}

int32_t CChoiceDialogElem::GetSelection() const {
  TStoredBinValue v;
  if (!GetBinValue(v)) return -1;
  std::optional<int64_t> n = ValueAsInteger(v);
  return n ? static_cast<int32_t>(*n) : -1;
}

// Reads the control's value, so it follows a PutInput at once.
int32_t CChoiceDialogElem::GetShownChoice() const {
  TStoredBinValue v;
  if (!ControlValue().CopyTo(v)) return -1;
  std::optional<int64_t> n = ValueAsInteger(v);
  return n ? static_cast<int32_t>(*n) : -1;
}

bool CChoiceDialogElem::SetBinValue(const yq_com::bin_value& value) {
  // An empty value clears the choice and succeeds, unlike a value that is not an integer, which is
  // refused below.
  if (value.GetType() == kBinNone || value.GetData() == nullptr) {
    SetElemValue({});
    SetControlValue({});
    return true;
  }
  std::optional<int64_t> n = ValueAsInteger(value);
  // With three items the indices 0 to 2 pass. The comparison is made in 64 bits, before the value
  // is narrowed for storage.
  if (!n || *n < 0 || *n >= static_cast<int64_t>(items_.size())) return false;
  kvdlg::ElementValue v = Index(static_cast<int32_t>(*n));
  SetElemValue(v);
  SetControlValue(v);
  return true;
}

// The match is exact, and of two items with equal texts the first one is found.
int32_t CChoiceDialogElem::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return static_cast<int32_t>(i);
  return -1;
}

bool CChoiceDialogElem::AcceptsInput(std::string_view text) const { return IndexOf(text) >= 0; }

bool CChoiceDialogElem::PutInput(std::string_view text) {
  const int32_t i = IndexOf(text);
  if (i < 0) return false;
  SetControlValue(Index(i));
  return true;
}

bool CChoiceDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CChoiceDialogElem" || CDialogElement::IsClassOf(class_name);
}
