/*
 * Routes assignments of typed values through the deriving class's SetRaw and turns its yes or no
 * into an HRESULT.
 */
#include "framework/values/binary_value.h"

#include <cstring>

HRESULT TBinaryValue::Assign(const _bin_value_descr& descr, const void* data, uint32_t flags) {
  return SetRaw(descr.type, data, descr.size, flags) ? S_OK : E_BINVALUE_TYPE_MISMATCH;
}

_bin_value_descr TBinaryValue::GetDescr() const { return {GetType(), GetSize(), 1}; }

const void* TBinaryValue::GetDataPtr() const { return GetData(); }

// Only a text is measured: "abc" with element size 0 gives 4, while other types of size 0 stay at
// 0.
uint32_t TBinaryValue::GetByteSize() const {
  const void* data = GetData();
  if (data == nullptr) return 0;
  const uint32_t size = GetSize();
  if (size != 0 || GetType() != kBinText) return size;
  return static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)) + 1);
}

// The flag 1 asks for a copy, so the result need not lean on the bytes of `other`.
HRESULT TBinaryValue::Assign(const bin_value& other) {
  const _bin_value_descr descr = other.GetDescr();
  return SetRaw(descr.type, other.GetDataPtr(), descr.size, 1) ? S_OK : E_BINVALUE_TYPE_MISMATCH;
}

HRESULT TBinaryValue::AssignOrFalse(const bin_value& other) {
  return SetRaw(other.GetType(), other.GetData(), other.GetSize(), 1) ? S_OK : S_FALSE;
}
