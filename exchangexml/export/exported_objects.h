// The exporter's record of the objects it has asked for, with each one's
// element (null once written, or when the object is not written). An
// export of a large job enters every object and asks for most of them
// again, so an entry is one key beside its value in one array: a lookup
// and the entry that follows it touch one cache line. Keys are scattered
// over the table, which keeps its runs short whatever the addresses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/framework/property_object.h"

class TExchangeXMLElement;

class TExportedObjects {
 public:
  // The entry of an object, or null.
  TExchangeXMLElement* const* Find(IPropertyObject* object) const {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(object);; i = Next(i)) {
      if (slots_[i].object == object) return &slots_[i].element;
      if (slots_[i].object == nullptr) return nullptr;
    }
  }
  // Brings the object's home slot towards the cache ahead of its lookup.
  void Prefetch(IPropertyObject* object) const {
    if (capacity_ != 0) __builtin_prefetch(&slots_[Home(object)]);
  }
  // Enters or replaces.
  void Put(IPropertyObject* object, TExchangeXMLElement* element) {
    if ((size_ + 1) * 4 > capacity_ * 3) Grow(capacity_ == 0 ? 64 : capacity_ * 2);
    size_t i = Home(object);
    for (; slots_[i].object != nullptr; i = Next(i)) {
      if (slots_[i].object == object) {
        slots_[i].element = element;
        return;
      }
    }
    slots_[i] = {object, element};
    ++size_;
  }
  // Room for `count` entries without growing on the way.
  void Reserve(size_t count) {
    size_t capacity = capacity_ == 0 ? 64 : capacity_;
    while (count * 4 > capacity * 3) capacity *= 2;
    if (capacity != capacity_) Grow(capacity);
  }
  size_t size() const { return size_; }
  void Clear() {
    slots_.reset();
    capacity_ = size_ = 0;
  }

 private:
  struct Slot {
    IPropertyObject* object;
    TExchangeXMLElement* element;
  };
  size_t Home(IPropertyObject* object) const {
    const uint64_t x = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(x >> (64 - std::countr_zero(capacity_)));
  }
  size_t Next(size_t i) const { return (i + 1) & (capacity_ - 1); }
  void Grow(size_t capacity) {
    Slots old = std::move(slots_);
    const size_t old_capacity = capacity_;
    // Empty slots are zeros: calloc hands fresh memory over without
    // writing it first.
    slots_.reset(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
    if (!slots_) throw std::bad_alloc();
    capacity_ = capacity;
    size_ = 0;
    for (size_t i = 0; i < old_capacity; ++i)
      if (old[i].object != nullptr) Put(old[i].object, old[i].element);
  }

  struct FreeSlots {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  using Slots = std::unique_ptr<Slot[], FreeSlots>;
  Slots slots_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};
