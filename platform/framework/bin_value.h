// The framework's abstract typed value. Every property value that crosses
// the framework's interfaces travels as one: a type code, an element size,
// a count and the bytes. The concrete value classes are module code.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// Type codes of a value.
enum BinValueType : uint32_t {
  kBinNone = 0,      // no value
  kBinRecord = 1,    // plain data copied by bytes (int, GUID, times, rects, set pointers)
  kBinSigned = 2,    // signed integer, converted between widths
  kBinUnsigned = 3,  // unsigned integer or bool, converted between widths
  kBinFloat = 4,     // float or double
  kBinText = 5,      // 0-terminated 8-bit text, element size 0
};

struct _bin_value_descr {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t count = 1;
  friend bool operator==(const _bin_value_descr&, const _bin_value_descr&) = default;
};

// A 4-byte integer of any kind that holds one (plain record, signed,
// unsigned). Stores hand such a value to any 4-byte integer holder bit for
// bit: settings are written unsigned and read signed, and the bits are what
// the caller stored.
constexpr bool IsFourByteInteger(const _bin_value_descr& d) {
  return d.size == 4 && (d.type == kBinRecord || d.type == kBinSigned || d.type == kBinUnsigned);
}

namespace yq_com {

class bin_value {
 public:
  virtual HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t flags) = 0;
  virtual _bin_value_descr GetDescr() const = 0;
  virtual const void* GetDataPtr() const = 0;
  virtual uint32_t GetByteSize() const = 0;
  virtual uint32_t GetType() const = 0;
  virtual const void* GetData() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual HRESULT Assign(const bin_value& other) = 0;

 protected:
  ~bin_value() = default;
};

}  // namespace yq_com
