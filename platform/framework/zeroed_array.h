// A growable array of plain values whose new elements are zero, taken from
// calloc: a large array's fresh pages are then not written until something
// is stored on them, where a vector would clear every element first.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <class T>
class TZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  TZeroedArray() = default;
  TZeroedArray(const TZeroedArray&) = delete;
  TZeroedArray& operator=(const TZeroedArray&) = delete;
  ~TZeroedArray() { std::free(data_); }

  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // At least `size` elements; those added are zero.
  void Grow(size_t size) {
    if (size <= size_) return;
    T* grown = data_ == nullptr ? static_cast<T*>(std::calloc(size, sizeof(T)))
                                : static_cast<T*>(std::realloc(data_, size * sizeof(T)));
    if (grown == nullptr) throw std::bad_alloc();
    if (data_ != nullptr) std::memset(static_cast<void*>(grown + size_), 0, (size - size_) * sizeof(T));
    data_ = grown;
    size_ = size;
  }
  void Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};
