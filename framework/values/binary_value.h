// The base of the module's typed values: the framework's abstract value
// plus a valid flag and a raw setter that says whether the data was taken.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/bin_value.h"

// A value of the wrong type or size was refused.
constexpr HRESULT E_BINVALUE_TYPE_MISMATCH = MakeHResult(0x80040401u);

class TBinaryValue : public yq_com::bin_value {
 public:
  TBinaryValue() = default;
  TBinaryValue(const TBinaryValue&) = default;
  TBinaryValue& operator=(const TBinaryValue&) = default;

  // S_OK when the data was taken, E_BINVALUE_TYPE_MISMATCH otherwise.
  HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t flags) override;
  _bin_value_descr GetDescr() const override;
  const void* GetDataPtr() const override;
  // 0 without data; the element size; for a text of element size 0 its
  // length plus the terminator.
  uint32_t GetByteSize() const override;
  HRESULT Assign(const bin_value& other) override;

  virtual ~TBinaryValue() = default;
  // Takes `data` as a value of (type, size); false when the value refuses it.
  virtual bool SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t flags) = 0;

  bool IsValid() const { return valid_; }
  void SetValid() { valid_ = true; }
  void ClearValid() { valid_ = false; }

 protected:
  void SetValidFlag(bool valid) { valid_ = valid; }
  // Assignment from another value as the concrete values answer it: a
  // refusal is S_FALSE there.
  HRESULT AssignOrFalse(const bin_value& other);

 private:
  bool valid_ = true;
};
