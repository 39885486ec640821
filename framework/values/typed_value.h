// `TBinValue<T>`: one value of a fixed held type, with that type's code and
// element size. It takes only data of exactly its own code and size; its
// conversion constructor is the one place where integers change width.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/numbers/integer_bytes.h"
#include "framework/values/binary_value.h"
#include "framework/values/value_kinds.h"
#include "platform/framework/ystring.h"

namespace kv::detail {
constexpr bool IsIntegerKind(uint32_t type) { return type == kBinSigned || type == kBinUnsigned; }
}  // namespace kv::detail

template <class T>
class TBinValue : public TBinaryValue {
  using Kind = BinValueKind<T>;

 public:
  using held_type = typename Kind::held_type;
  static constexpr uint32_t kType = Kind::type;
  static constexpr uint32_t kSize = Kind::size;
  static_assert(std::is_trivially_copyable_v<held_type> && sizeof(held_type) == kSize);

  TBinValue() : value_{} {}
  TBinValue(const held_type& value) : value_(value) {}
  // Takes `src` when it is of this code and size or a plain record of this
  // size, and converts integers of either integer kind to this width;
  // anything else leaves the value invalid.
  explicit TBinValue(const yq_com::bin_value& src);
  TBinValue(const TBinValue&) = default;
  TBinValue& operator=(const TBinValue&) = default;

  uint32_t GetType() const override { return IsValid() ? kType : kBinNone; }
  const void* GetData() const override { return IsValid() ? &value_ : nullptr; }
  uint32_t GetSize() const override { return IsValid() ? kSize : 0; }
  using TBinaryValue::Assign;
  HRESULT Assign(const yq_com::bin_value& other) override { return AssignOrFalse(other); }
  bool SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t flags) override;

  // The held value, whether or not the value is valid.
  const held_type& Get() const { return value_; }

 private:
  void CopyFrom(const void* data) {
    if constexpr (std::is_same_v<held_type, bool>) {
      // Any non-zero byte is true; a bool holding another byte is undefined.
      unsigned char byte;
      std::memcpy(&byte, data, 1);
      value_ = byte != 0;
    } else {
      std::memmove(&value_, data, kSize);
    }
  }

  held_type value_;
};

template <class T>
TBinValue<T>::TBinValue(const yq_com::bin_value& src) : value_{} {
  const uint32_t type = src.GetType();
  const void* data = src.GetData();
  if ((type == kType || type == kBinRecord) && src.GetSize() == kSize) {
    if (data) CopyFrom(data);
    SetValidFlag(true);
  } else if (kv::detail::IsIntegerKind(type) && kv::detail::IsIntegerKind(kType)) {
    unsigned char bytes[sizeof(held_type)];
    CopyIntegerBytes(bytes, kSize, kType == kBinUnsigned, data, src.GetByteSize(), type == kBinUnsigned);
    CopyFrom(bytes);
    SetValidFlag(true);
  } else {
    SetValidFlag(false);
  }
}

template <class T>
bool TBinValue<T>::SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t) {
  if (type == kType && size == kSize) {
    SetValidFlag(true);
    if (data) CopyFrom(data);
    return true;
  }
  SetValidFlag(false);
  return type == kBinNone;  // assigning the empty value empties, it is not refused
}

// The text value: always answers type 5 and element size 0, whatever its
// valid flag, and an accepted text does not make it valid again.
template <>
class TBinValue<YString> : public TBinaryValue {
 public:
  using held_type = YString;

  TBinValue() = default;
  TBinValue(YString text) : text_(std::move(text)) {}
  TBinValue(const char* text) : text_(text ? text : "") {}
  // Valid only for a source that is exactly a text value; nothing else is
  // turned into text.
  explicit TBinValue(const yq_com::bin_value& src);
  TBinValue(const TBinValue&) = default;
  TBinValue& operator=(const TBinValue&) = default;

  uint32_t GetType() const override { return kBinText; }
  const void* GetData() const override { return text_.c_str(); }
  uint32_t GetSize() const override { return 0; }
  using TBinaryValue::Assign;
  HRESULT Assign(const yq_com::bin_value& other) override { return AssignOrFalse(other); }
  bool SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t flags) override;

  const YString& Get() const { return text_; }

 private:
  YString text_;
};
