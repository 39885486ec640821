// The growable array that library classes derive from. Only what its users
// ask of it: size, element access, append, and setting the size together
// with the step by which the storage grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T, class ARG = const T&>
class CArray {
 public:
  CArray() = default;

  intptr_t GetSize() const { return static_cast<intptr_t>(items_.size()); }
  intptr_t GetCount() const { return GetSize(); }
  bool IsEmpty() const { return items_.empty(); }

  // A negative step keeps the current one; new elements are
  // default-constructed, dropped ones destroyed.
  void SetSize(intptr_t new_size, intptr_t grow_by = -1) {
    if (grow_by >= 0) grow_by_ = grow_by;
    if (new_size < 0) new_size = 0;
    items_.resize(static_cast<size_t>(new_size));
  }

  intptr_t Add(ARG element) {
    if (items_.size() == items_.capacity() && grow_by_ > 0) {
      items_.reserve(items_.size() + static_cast<size_t>(grow_by_));
    }
    items_.push_back(element);
    return GetSize() - 1;
  }

  void RemoveAll() { items_.clear(); }

  const T& GetAt(intptr_t index) const { return items_.at(static_cast<size_t>(index)); }
  T& ElementAt(intptr_t index) { return items_.at(static_cast<size_t>(index)); }
  const T& operator[](intptr_t index) const { return GetAt(index); }
  T& operator[](intptr_t index) { return ElementAt(index); }

 private:
  std::vector<T> items_;
  intptr_t grow_by_ = 0;
};
