#include "platform/dialogs/value_field_elements.h"

namespace {

size_t CharacterCount(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

bool CValueFieldDialogElem::SetItemShare(int32_t item, double share) {
  if (item != kCaptionItem && item != kValueItem) return false;
  shares_[item] = share;
  return true;
}

double CValueFieldDialogElem::GetItemShare(int32_t item) const {
  return item == kCaptionItem || item == kValueItem ? shares_[item] : 0.0;
}

bool CValueFieldDialogElem::AcceptsInput(std::string_view text) const {
  if (text_limit_ != 0 && CharacterCount(text) > text_limit_) return false;
  return CEditDialogElem::AcceptsInput(text);
}

bool CValueFieldDialogElem::PutInput(std::string_view text) {
  return AcceptsInput(text) && CEditDialogElem::PutInput(text);
}

bool CValueFieldDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CValueFieldDialogElem" || CEditDialogElem::IsClassOf(class_name);
}

bool CDoubleDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CDoubleDialogElem" || CValueFieldDialogElem::IsClassOf(class_name);
}

bool CStringDialogElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CStringDialogElem" || CValueFieldDialogElem::IsClassOf(class_name);
}
