/*
 * Keeps an object's property entries packed in one malloc'd byte block and finds them by walking
 * it from the front. Readers go from Find to an entry's offset and decode the payload in place, so
 * element data and names they answer point into the block. Writers of values and names build the
 * payload in an Encoder and pass it to Replace, which moves the later entries; pointer writers go
 * through SetPointer, which also keeps the reference counts. An offset holds only until the next
 * change.
 */
#include "platform/host/objects/host_store.h"

#include <cstdlib>
#include <new>

#include "platform/framework/snug_size.h"

using host_store_detail::NumberSize;
using host_store_detail::ReadNumber;
using host_store_detail::WriteNumber;

namespace {

// Grows a buffer of malloc'd bytes; the store is the hot path of every load,
// so it keeps a little room for the next entries but never doubles.
uint8_t* Grow(uint8_t* data, uint32_t* capacity, uint32_t needed) {
  const auto room = static_cast<uint32_t>(SnugAllocationSize(needed));
  void* grown = std::realloc(data, room);
  // Thrown before the capacity or the caller's pointer changes: after a failed realloc the old
  // block is still allocated and still the store's.
  if (grown == nullptr) throw std::bad_alloc();
  *capacity = room;
  return static_cast<uint8_t*>(grown);
}

}  // namespace

namespace host_store_detail {

Encoder::~Encoder() {
  if (bytes_ != small_) std::free(bytes_);
}

// With 60 bytes used and 10 more wanted, 70 exceeds the 64 on the stack, so 140 are taken. It is
// malloc and a copy rather than realloc because the first buffer is the array inside the object.
void Encoder::Reserve(uint32_t more) {
  if (size_ + more <= capacity_) return;
  const uint32_t want = (size_ + more) * 2;
  auto* grown = static_cast<uint8_t*>(std::malloc(want));
  if (grown == nullptr) throw std::bad_alloc();
  std::memcpy(grown, bytes_, size_);
  if (bytes_ != small_) std::free(bytes_);
  bytes_ = grown;
  capacity_ = want;
}

void Encoder::Number(uint32_t n) {
  // Five bytes are the most a 32-bit number takes at seven bits a byte; 300 takes two, AC 02.
  Reserve(5);
  WriteNumber(bytes_ + size_, n);
  size_ += NumberSize(n);
}

void Encoder::Bytes(const void* p, uint32_t n) {
  Reserve(n);
  if (n != 0) std::memcpy(bytes_ + size_, p, n);
  size_ += n;
}

}  // namespace host_store_detail

THostStore::~THostStore() {
  for (uint32_t at = 0; at < size_; at = EntryEnd(at)) {
    const auto kind = static_cast<Kind>(data_[at + 1]);
    // Only targets and sets were counted when stored; an owner was not, so releasing it here would
    // drop somebody else's reference.
    if (kind != kTarget && kind != kSet) continue;
    IUnknown* held = nullptr;
    std::memcpy(&held, data_ + at + 2, sizeof held);
    if (held != nullptr) held->Release();
  }
  std::free(data_);
}

// A values entry at 0 with a 6-byte payload has its length at 2 and its payload at 3, so it ends
// at 9; a pointer's entry is its two key bytes and the pointer.
uint32_t THostStore::EntryEnd(uint32_t at) const {
  uint32_t p = at + 2;
  if (!HasLength(static_cast<Kind>(data_[at + 1]))) return p + sizeof(void*);
  const uint32_t n = ReadNumber(data_, &p);
  return p + n;
}

uint32_t THostStore::Payload(uint32_t at) const {
  uint32_t p = at + 2;
  if (HasLength(static_cast<Kind>(data_[at + 1]))) ReadNumber(data_, &p);
  return p;
}

uint32_t THostStore::Find(uint8_t row, Kind kind) const {
  // The walk every property access makes: entries are few and short, their
  // lengths mostly one byte.
  for (uint32_t at = 0; at < size_;) {
    // The first match wins, so the store must hold at most one entry for a row and kind; one row
    // may have entries of several kinds.
    if (data_[at] == row && data_[at + 1] == kind) return at;
    if (!HasLength(static_cast<Kind>(data_[at + 1])))
      at += 2 + sizeof(void*);
    else if (data_[at + 2] < 0x80)
      at += 3 + data_[at + 2];
    else
      at = EntryEnd(at);
  }
  return npos;
}

// `bytes` must not point into the store, since growing or shifting would move it before the copy.
// A 4-byte single value makes a 9-byte entry (row, kind, length 6, count 1, size 5, data); making
// it 8 bytes wide gives 13, so the entries after it move up by 4.
void THostStore::Replace(uint8_t row, Kind kind, const uint8_t* bytes, uint32_t n) {
  const uint32_t at = Find(row, kind);
  const uint32_t old_end = at == npos ? size_ : EntryEnd(at);
  const uint32_t start = at == npos ? size_ : at;
  const uint32_t old_len = old_end - start;
  const uint32_t head = 2 + (HasLength(kind) ? NumberSize(n) : 0);
  const uint32_t new_len = bytes != nullptr ? head + n : 0;
  const uint32_t new_size = size_ - old_len + new_len;
  if (new_size > capacity_) data_ = Grow(data_, &capacity_, new_size);
  // memmove, as the old and new places of the tail overlap. It must run before the new entry is
  // written, which may reach over the tail's first bytes.
  if (new_len != old_len && old_end < size_)
    std::memmove(data_ + start + new_len, data_ + old_end, size_ - old_end);
  if (bytes != nullptr) {
    data_[start] = row;
    data_[start + 1] = kind;
    if (HasLength(kind)) WriteNumber(data_ + start + 2, n);
    std::memcpy(data_ + start + head, bytes, n);
  }
  size_ = new_size;
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }
}

// Counts elements without a value too; 0 means that the row has no values entry.
uint32_t THostStore::ElementCount(uint8_t row) const {
  const uint32_t at = Find(row, kValues);
  if (at == npos) return 0;
  uint32_t p = Payload(at);
  return ReadNumber(data_, &p);
}

THostElement THostStore::Element(uint8_t row, uint32_t index) const {
  const uint32_t at = Find(row, kValues);
  if (at == npos) return {};
  uint32_t p = Payload(at);
  const uint32_t count = ReadNumber(data_, &p);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = ReadNumber(data_, &p);
    // The stored number is the size plus one: 0 is no value, while 1 is a present value of zero
    // bytes, answered with a non-null pointer.
    if (i == index) return n == 0 ? THostElement{} : THostElement{data_ + p, n - 1};
    if (n != 0) p += n - 1;
  }
  return {};
}


void THostStore::SetSingle(uint8_t row, const void* data, uint32_t size) {
  // Null removes the whole entry here, whereas SetElement keeps the element's place and marks it
  // empty.
  if (data == nullptr) return ClearValues(row);
  host_store_detail::Encoder e;  // encoded first: `data` may point into the store
  e.Number(1);
  e.Element({data, size});
  Replace(row, kValues, e.data(), e.size());
}

void THostStore::SetElement(uint8_t row, uint32_t index, const void* data, uint32_t size) {
  const THostElement e = data != nullptr ? THostElement{data, size} : THostElement{};
  const uint32_t at = Find(row, kValues);
  uint32_t p = at == npos ? 0 : Payload(at);
  const uint32_t count = at == npos ? 0 : ReadNumber(data_, &p);
  if (index == 0 && count <= 1 && data != nullptr) return SetSingle(row, data, size);
  // The others are copied as they are encoded, in one pass.
  host_store_detail::Encoder out;
  const uint32_t new_count = index >= count ? index + 1 : count;
  out.Number(new_count);
  for (uint32_t i = 0; i < count; ++i) {
    // `start` is taken before the size is read, so that an untouched element is copied together
    // with its size number.
    const uint32_t start = p;
    const uint32_t n = ReadNumber(data_, &p);
    if (n != 0) p += n - 1;
    if (i == index)
      out.Element(e);
    else
      out.Bytes(data_ + start, p - start);
  }
  // Fills any gap up to the index: with 2 elements and index 4, elements 2 and 3 are written as
  // empty and the count becomes 5.
  for (uint32_t i = count; i < new_count; ++i) {
    if (i == index)
      out.Element(e);
    else
      out.Number(0);
  }
  Replace(row, kValues, out.data(), out.size());
}

void THostStore::StartWith(const uint8_t* entries, uint32_t size) {
  // Does nothing on a store that already has entries. The bytes are copied without any AddRef, so
  // a target or set among them would be released by the destructor without having been counted.
  if (size_ != 0 || size == 0) return;
  data_ = Grow(data_, &capacity_, size);
  std::memcpy(data_, entries, size);
  size_ = size;
}

void THostStore::Reserve(uint32_t more) {
  if (size_ + more > capacity_) data_ = Grow(data_, &capacity_, size_ + more);
}

void THostStore::ClearValues(uint8_t row) { Replace(row, kValues, nullptr, 0); }

void* THostStore::Pointer(uint8_t row, Kind kind) const {
  const uint32_t at = Find(row, kind);
  if (at == npos) return nullptr;
  void* p = nullptr;
  // Copied out bytewise because entries are packed, so the pointer may lie at an unaligned offset.
  std::memcpy(&p, data_ + at + 2, sizeof p);
  return p;
}

void THostStore::SetPointer(uint8_t row, Kind kind, IUnknown* value, bool held) {
  const uint32_t at = Find(row, kind);
  IUnknown* old = nullptr;
  if (at != npos) std::memcpy(&old, data_ + at + 2, sizeof old);
  // Also ends the case of clearing a pointer that has no entry, as both are null; below, a null
  // value therefore means an entry to remove.
  if (old == value) return;
  if (held && value != nullptr) value->AddRef();
  if (value != nullptr && at != npos) {
    std::memcpy(data_ + at + 2, &value, sizeof value);  // a pointer's entry keeps its size
  } else if (value != nullptr) {
    // A new entry goes last, as Replace would put it, without looking again.
    if (size_ + kPointerEntryBytes > capacity_) data_ = Grow(data_, &capacity_, size_ + kPointerEntryBytes);
    data_[size_] = row;
    data_[size_ + 1] = kind;
    std::memcpy(data_ + size_ + 2, &value, sizeof value);
    size_ += kPointerEntryBytes;
  } else
    Replace(row, kind, nullptr, 0);
  // Last: letting go may run code that reads this store again.
  if (held && old != nullptr) old->Release();
}

void THostStore::SetTarget(uint8_t row, IPropertyObject* target) { SetPointer(row, kTarget, target, true); }
void THostStore::SetOwner(uint8_t row, IPropertyObject* owner) { SetPointer(row, kOwner, owner, false); }
void THostStore::SetSet(uint8_t row, IPropertyObjectSet* set) { SetPointer(row, kSet, set, true); }

std::string_view THostStore::KeptName(uint8_t row) const {
  const uint32_t at = Find(row, kKeptName);
  if (at == npos) return {};
  return {reinterpret_cast<const char*>(data_ + Payload(at)), EntryEnd(at) - Payload(at)};
}

void THostStore::SetKeptName(uint8_t row, std::string_view name) {
  // An empty name has no entry, so KeptName answers the same for it as for a name never set. The
  // bytes are kept without a terminating zero; the entry's length bounds them.
  if (name.empty()) return Replace(row, kKeptName, nullptr, 0);
  host_store_detail::Encoder e;  // copied first: `name` may point into the store
  e.Bytes(name.data(), static_cast<uint32_t>(name.size()));
  Replace(row, kKeptName, e.data(), e.size());
}
