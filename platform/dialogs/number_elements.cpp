#include "platform/dialogs/number_elements.h"

#include <charconv>
#include <cstring>

#include "platform/framework/stored_value.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// An integer or bool of any width, as the element holds it.
std::optional<int64_t> IntegerOf(const kvdlg::ElementValue& v) {
  const uint32_t type = v.Type();
  const size_t size = v.Bytes().size();
  if ((type != kBinSigned && type != kBinUnsigned && type != kBinRecord) || size == 0 || size > 8 ||
      v.Size() != size)
    return std::nullopt;
  uint64_t bits = 0;
  std::memcpy(&bits, v.Bytes().data(), size);  // little-endian
  if (type == kBinUnsigned || size == 8) return static_cast<int64_t>(bits);
  const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
  return static_cast<int64_t>(bits << shift) >> shift;  // sign-extended
}

kvdlg::ElementValue NumberValue(int32_t number) {
  kvdlg::ElementValue v;
  v.Assign(TStoredBinValue::Of<int32_t>(kBinSigned, number));
  return v;
}

}  // namespace

CSpinEditDialogElem::CSpinEditDialogElem(YString name, int32_t id, int32_t initial, int32_t min, int32_t max,
                                         uint32_t flags, HINSTANCE instance)
    : CDialogElement(std::move(name), id, flags, instance), min_(min), max_(max) {
  SetNumber(initial);
}

std::optional<int32_t> CSpinEditDialogElem::GetNumber() const {
  std::optional<int64_t> n = IntegerOf(ElemValue());
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

void CSpinEditDialogElem::SetNumber(int32_t number) {
  SetElemValue(NumberValue(number));
  SetControlValue(NumberValue(number));
}

void CSpinEditDialogElem::SetEmpty() {
  SetElemValue({});
  SetControlValue({});
}

bool CSpinEditDialogElem::SetBinValue(const yq_com::bin_value& value) {
  if (value.GetType() == kBinNone || value.GetData() == nullptr) {
    SetEmpty();
    return true;
  }
  kvdlg::ElementValue taken;
  if (!taken.Assign(value)) return false;
  std::optional<int64_t> n = IntegerOf(taken);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return false;
  SetNumber(static_cast<int32_t>(*n));
  return true;
}

std::optional<int32_t> CSpinEditDialogElem::ParseInput(std::string_view text, bool* empty) const {
  text = Trimmed(text);
  *empty = text.empty();
  if (*empty) return std::nullopt;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min_ || n > max_) return std::nullopt;
  return n;
}

bool CSpinEditDialogElem::AcceptsInput(std::string_view text) const {
  bool empty = false;
  return ParseInput(text, &empty).has_value() || empty;
}

bool CSpinEditDialogElem::PutInput(std::string_view text) {
  bool empty = false;
  std::optional<int32_t> n = ParseInput(text, &empty);
  if (!n && !empty) return false;
  SetControlValue(n ? NumberValue(*n) : kvdlg::ElementValue());
  return true;
}

bool CSpinEditDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CSpinEditDialogElem" || CDialogElement::IsClassOf(class_name);
}

CIntDialogElem::CIntDialogElem(YString name, int32_t id, int32_t initial, int32_t min, int32_t max,
                               double caption_share, uint32_t flags, HINSTANCE instance)
    : CContainerDialogElem(name, id, flags, 0, instance) {
  SetRowsCount(1);
  // The caption is no control: it answers no control id.
  AddItem(new CStaticDialogElem(name, 0, 0, instance), 0, caption_share, true);
  spin_ = new CSpinEditDialogElem("", id, initial, min, max, 0, instance);
  AddItem(spin_, 0, 1.0 - caption_share, true);
}

void CIntDialogElem::SetName(const YString& name) {
  CContainerDialogElem::SetName(name);
  if (CDialogElement* caption = GetCaptionItem(); caption != nullptr && caption != spin_) caption->SetName(name);
}

bool CIntDialogElem::GetBinValue(yq_com::bin_value& value) const { return spin_->GetBinValue(value); }

bool CIntDialogElem::SetBinValue(const yq_com::bin_value& value) { return spin_->SetBinValue(value); }

bool CIntDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CIntDialogElem" || CContainerDialogElem::IsClassOf(class_name);
}

CDialogElement* CIntDialogElem::FindElement(std::string_view name) {
  if (!name.empty() && name == GetName()) return spin_;
  return CContainerDialogElem::FindElement(name);
}

CDialogElement* CIntDialogElem::FindElementById(int32_t id) {
  if (id == spin_->GetCtrlId()) return spin_;
  return CContainerDialogElem::FindElementById(id);
}
