// What one host object holds, in one small buffer: an entry for each
// property that holds something (a value or its elements, a linked object,
// its owner, a set, a named link's kept name) and nothing for the others.
// A job holds hundreds of thousands of objects, each with a few values out
// of its class's dozens of properties, so a slot per property would cost
// more than the values themselves.
//
// Entries are keyed by the property's row index in its class (below 256)
// and are self-describing (row, kind, length where it varies, payload), so
// the store needs no schema to walk or free itself. A value's bytes are exactly those of its typed value (text with
// its terminating zero); pointers handed out stay valid until the next
// change of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/framework/property_object.h"

namespace host_store_detail {
// Base-128 numbers, low bits first.
inline uint32_t ReadNumber(const uint8_t* p, uint32_t* at) {
  uint32_t n = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = p[(*at)++];
    n |= static_cast<uint32_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return n;
  }
}
inline uint32_t NumberSize(uint32_t n) {
  uint32_t size = 1;
  for (; n >= 0x80; n >>= 7) ++size;
  return size;
}
// Answers the byte after the number.
inline uint8_t* WriteNumber(uint8_t* p, uint32_t n) {
  for (; n >= 0x80; n >>= 7) *p++ = static_cast<uint8_t>(n | 0x80);
  *p++ = static_cast<uint8_t>(n);
  return p;
}
}  // namespace host_store_detail

struct THostElement {
  const void* data = nullptr;  // null: the element holds no value
  uint32_t size = 0;
  bool present() const { return data != nullptr; }
};

class THostStore {
 public:
  THostStore() = default;
  THostStore(const THostStore&) = delete;
  THostStore& operator=(const THostStore&) = delete;
  ~THostStore();

  // Values. A single value is element 0 of a row that holds one.
  uint32_t ElementCount(uint8_t row) const;
  THostElement Element(uint8_t row, uint32_t index) const;
  // Sets element `index` (appending when it is one past the end); a null
  // data pointer makes that element hold no value.
  void SetElement(uint8_t row, uint32_t index, const void* data, uint32_t size);
  // The whole value of a single-valued property (the common case, kept quick).
  void SetSingle(uint8_t row, const void* data, uint32_t size);
  // The whole list of elements at once (a multi-valued property).
  template <class Source>  // Source: size() and operator[] giving THostElement
  void SetElements(uint8_t row, const Source& elements);
  void ClearValues(uint8_t row);

  // A linked object, held by the store.
  IPropertyObject* Target(uint8_t row) const { return static_cast<IPropertyObject*>(Pointer(row, kTarget)); }
  void SetTarget(uint8_t row, IPropertyObject* target);
  // The owner, not held: the owner holds its members.
  IPropertyObject* Owner(uint8_t row) const { return static_cast<IPropertyObject*>(Pointer(row, kOwner)); }
  void SetOwner(uint8_t row, IPropertyObject* owner);
  // A set the object holds.
  IPropertyObjectSet* Set(uint8_t row) const { return static_cast<IPropertyObjectSet*>(Pointer(row, kSet)); }
  void SetSet(uint8_t row, IPropertyObjectSet* set);
  // The name a named link keeps while no object answers it; "" when none.
  std::string_view KeptName(uint8_t row) const;
  void SetKeptName(uint8_t row, std::string_view name);

  // The elements of a row in order, each handed to f(THostElement); answers
  // their count.
  template <class F>
  uint32_t ForEachElement(uint8_t row, F&& f) const;

  // Loading a stored object: what it appends is counted first, so that the
  // block is allocated once rather than grown entry by entry.
  template <class Source>  // as SetElements takes it
  static uint32_t ValuesEntryBytes(const Source& elements) {
    const uint32_t payload = ValuesPayloadBytes(elements);
    return 2 + host_store_detail::NumberSize(payload) + payload;
  }
  static constexpr uint32_t kPointerEntryBytes = 2 + sizeof(void*);
  // Room for `more` bytes of entries beyond those held.
  void Reserve(uint32_t more);
  // The elements of a row that holds no value yet.
  template <class Source>
  void AppendValues(uint8_t row, const Source& elements);
  bool HoldsValues(uint8_t row) const { return Find(row, kValues) != npos; }

  // The entries as they are kept, and an empty store started with such
  // entries (values and kept names only: no object is held by them).
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  void StartWith(const uint8_t* entries, uint32_t size);

  // Bytes taken from the heap, for the memory figures.
  size_t Capacity() const { return capacity_; }
  // Brings the first entries towards the cache.
  void Prefetch() const {
    if (data_ != nullptr) __builtin_prefetch(data_);
  }

 private:
  enum Kind : uint8_t { kValues = 1, kTarget = 2, kOwner = 3, kSet = 4, kKeptName = 5 };
  // Offset of the entry of (row, kind), or npos.
  static constexpr uint32_t npos = UINT32_MAX;
  uint32_t Find(uint8_t row, Kind kind) const;
  uint32_t EntryEnd(uint32_t at) const;
  // Values and names carry their length, so that walking past them is
  // one number; pointers are eight bytes.
  static bool HasLength(Kind kind) { return kind == kValues || kind == kKeptName; }
  uint32_t Payload(uint32_t at) const;
  template <class Source>
  static uint32_t ValuesPayloadBytes(const Source& elements) {
    using host_store_detail::NumberSize;
    uint32_t payload = NumberSize(static_cast<uint32_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
      const THostElement e = elements[i];
      payload += e.present() ? NumberSize(e.size + 1) + e.size : 1;
    }
    return payload;
  }
  void* Pointer(uint8_t row, Kind kind) const;
  // Replaces the entry of (row, kind) with `bytes` (none: removes it).
  void Replace(uint8_t row, Kind kind, const uint8_t* bytes, uint32_t n);
  void SetPointer(uint8_t row, Kind kind, IUnknown* value, bool held);

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

namespace host_store_detail {
// The bytes of one entry's payload: base-128 numbers and raw bytes, on the
// stack while small. A run of elements is its count, then each element as
// 0 (no value) or its size + 1 followed by its bytes.
class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();
  void Number(uint32_t n);
  void Bytes(const void* p, uint32_t n);
  void Element(THostElement e) {
    if (!e.present()) return Number(0);
    Number(e.size + 1);
    Bytes(e.data, e.size);
  }
  const uint8_t* data() const { return bytes_; }
  uint32_t size() const { return size_; }

 private:
  void Reserve(uint32_t more);
  uint8_t small_[64];
  uint8_t* bytes_ = small_;
  uint32_t size_ = 0;
  uint32_t capacity_ = sizeof small_;
};
}  // namespace host_store_detail

template <class Source>
void THostStore::SetElements(uint8_t row, const Source& elements) {
  if (elements.size() == 0) return ClearValues(row);
  // Encoded whole before the store changes: the elements may point into it.
  host_store_detail::Encoder e;
  e.Number(static_cast<uint32_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) e.Element(elements[i]);
  Replace(row, kValues, e.data(), e.size());
}

template <class F>
uint32_t THostStore::ForEachElement(uint8_t row, F&& f) const {
  using host_store_detail::ReadNumber;
  const uint32_t at = Find(row, kValues);
  if (at == npos) return 0;
  uint32_t p = Payload(at);
  const uint32_t count = ReadNumber(data_, &p);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = ReadNumber(data_, &p);
    f(n == 0 ? THostElement{} : THostElement{data_ + p, n - 1});
    if (n != 0) p += n - 1;
  }
  return count;
}

template <class Source>
void THostStore::AppendValues(uint8_t row, const Source& elements) {
  using host_store_detail::NumberSize;
  using host_store_detail::WriteNumber;
  const uint32_t payload = ValuesPayloadBytes(elements);
  const uint32_t bytes = 2 + NumberSize(payload) + payload;
  Reserve(bytes);
  uint8_t* p = data_ + size_;
  *p++ = row;
  *p++ = kValues;
  p = WriteNumber(p, payload);
  p = WriteNumber(p, static_cast<uint32_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    const THostElement e = elements[i];
    if (!e.present()) {
      *p++ = 0;
      continue;
    }
    p = WriteNumber(p, e.size + 1);
    std::memcpy(p, e.data, e.size);
    p += e.size;
  }
  size_ += bytes;
}
