// `TSimpleBinValue`: a copy of, or a reference to, a value of any type.
// Up to 8 bytes live inline; longer data is copied into a shared,
// reference-counted buffer when the copy flag asks for it, and otherwise
// referenced in place (the caller keeps those bytes alive).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/values/binary_value.h"

class TSimpleBinValue : public TBinaryValue {
 public:
  enum Storage : uint8_t { kStorageNone = 0, kStorageShared = 1, kStorageReference = 2, kStorageInline = 3 };

  // The empty value: no data, type 0, size 0, not valid.
  TSimpleBinValue();
  // Takes `src` as SetRaw does; the low byte of `flags` asks for a copy.
  explicit TSimpleBinValue(const yq_com::bin_value& src, uint32_t flags = 1);
  TSimpleBinValue(const TSimpleBinValue& other);
  TSimpleBinValue(TSimpleBinValue&& other) noexcept;
  TSimpleBinValue& operator=(TSimpleBinValue other) noexcept;
  ~TSimpleBinValue() override;

  uint32_t GetType() const override { return type_; }
  const void* GetData() const override;
  uint32_t GetSize() const override { return size_; }
  using TBinaryValue::Assign;
  HRESULT Assign(const yq_com::bin_value& other) override { return AssignOrFalse(other); }
  // Takes any data; the element size 0 means a 0-terminated text.
  bool SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t flags) override;

  Storage storage() const { return static_cast<Storage>(storage_); }

 private:
  struct SharedBuffer {
    std::atomic<uint32_t> references{1};
    unsigned char* bytes = nullptr;
  };
  union Slot {
    unsigned char inline_bytes[8];
    SharedBuffer* shared;
    const void* reference;
  };

  void Release();
  void Swap(TSimpleBinValue& other) noexcept;

  uint8_t storage_ = kStorageNone;
  uint8_t type_ = kBinNone;
  uint32_t size_ = 0;
  Slot slot_{};
};
