/*
 * Holds a value of any type in an eight-byte slot whose meaning storage_ selects: the bytes
 * themselves, a counted shared buffer, or a pointer to the caller's bytes. SetRaw picks the
 * storage, GetData reads it back, and Release gives it up. Copies share a buffer by raising its
 * count; moves and assignment go through Swap.
 */
#include "framework/values/simple_value.h"

#include <cstring>
#include <new>
#include <utility>

// The base starts out valid, so the empty value has to clear the flag itself.
TSimpleBinValue::TSimpleBinValue() { SetValidFlag(false); }

TSimpleBinValue::TSimpleBinValue(const yq_com::bin_value& src, uint32_t flags) {
  SetRaw(src.GetType(), src.GetData(), src.GetSize(), flags);
}

// The slot is copied as it is. Relaxed order is enough for the count, since `other` holds a
// reference throughout and the count cannot reach zero meanwhile.
TSimpleBinValue::TSimpleBinValue(const TSimpleBinValue& other)
    : TBinaryValue(other), storage_(other.storage_), type_(other.type_), size_(other.size_), slot_(other.slot_) {
  if (storage_ == kStorageShared) slot_.shared->references.fetch_add(1, std::memory_order_relaxed);
}

TSimpleBinValue::TSimpleBinValue(TSimpleBinValue&& other) noexcept : TSimpleBinValue() { Swap(other); }

// The parameter is already a copy, so self-assignment is harmless and the old data goes when
// `other` is destroyed.
TSimpleBinValue& TSimpleBinValue::operator=(TSimpleBinValue other) noexcept {
  Swap(other);
  return *this;
}

TSimpleBinValue::~TSimpleBinValue() { Release(); }

void TSimpleBinValue::Swap(TSimpleBinValue& other) noexcept {
  const bool valid = IsValid();
  SetValidFlag(other.IsValid());
  other.SetValidFlag(valid);
  std::swap(storage_, other.storage_);
  std::swap(type_, other.type_);
  std::swap(size_, other.size_);
  std::swap(slot_, other.slot_);
}

// Leaves type_ and size_ as they were; SetRaw overwrites both right after.
void TSimpleBinValue::Release() {
  if (storage_ == kStorageShared && slot_.shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete[] slot_.shared->bytes;
    delete slot_.shared;
  }
  storage_ = kStorageNone;
  slot_ = Slot{};
}

const void* TSimpleBinValue::GetData() const {
  switch (storage_) {
    case kStorageShared: return slot_.shared->bytes;
    case kStorageReference: return slot_.reference;
    case kStorageInline: return slot_.inline_bytes;
    default: return nullptr;
  }
}

bool TSimpleBinValue::SetRaw(uint32_t type, const void* data, uint32_t size, uint32_t flags) {
  // The new storage is made before the old one goes: `data` may point into
  // this value's own bytes.
  Slot next{};
  uint8_t next_storage = kStorageNone;
  bool taken = true;
  if (data != nullptr) {
    // Size 0 means the data must be 0-terminated: "abc" takes 4 bytes and fits inline, yet size_
    // stays 0.
    const size_t length = size != 0 ? size : std::strlen(static_cast<const char*>(data)) + 1;
    if (length <= sizeof next.inline_bytes) {
      std::memcpy(next.inline_bytes, data, length);
      next_storage = kStorageInline;
    } else if ((flags & 0xFF) != 0) {
      auto* buffer = new (std::nothrow) SharedBuffer;
      unsigned char* bytes = buffer ? new (std::nothrow) unsigned char[length] : nullptr;
      if (bytes != nullptr) {
        std::memcpy(bytes, data, length);
        buffer->bytes = bytes;
        next.shared = buffer;
        next_storage = kStorageShared;
      } else {
        delete buffer;
        taken = false;  // out of memory: the value ends up empty
      }
    } else {
      next.reference = data;
      next_storage = kStorageReference;
    }
  }
  Release();
  slot_ = next;
  storage_ = next_storage;
  type_ = static_cast<uint8_t>(type);
  size_ = size;
  // Null data counts as taken but leaves the value invalid, with the given type and size still
  // recorded.
  SetValidFlag(next_storage != kStorageNone);
  return taken;
}
