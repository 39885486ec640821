/*
 * Fills the text value from another value or from raw data: both routes accept only the text code
 * with element size 0, and null data never reaches the string.
 */
#include "framework/values/typed_value.h"

TBinValue<YString>::TBinValue(const yq_com::bin_value& src) {
  if (src.GetDescr() == _bin_value_descr{kBinText, 0, 1}) {
    if (const void* data = src.GetData()) text_ = static_cast<const char*>(data);
    SetValidFlag(true);
  } else {
    SetValidFlag(false);
  }
}

bool TBinValue<YString>::SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t) {
  if (type == kBinText && size == 0) {
    text_ = data ? static_cast<const char*>(data) : "";
    return IsValid();
  }
  SetValidFlag(false);
  return false;
}
