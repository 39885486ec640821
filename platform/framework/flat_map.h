// A hash map for keys whose zero value (0, null) is never a key: open
// addressing with linear probing, keys and values in two plain arrays,
// erasing by shifting the run back (no tombstones). It costs about a third
// of a node-based map per entry, which matters for the maps that hold every
// object of a large job.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

template <class K, class V>
class TFlatMap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);

 public:
  TFlatMap() = default;
  TFlatMap(const TFlatMap&) = delete;
  TFlatMap& operator=(const TFlatMap&) = delete;
  TFlatMap(TFlatMap&& other) noexcept { Swap(other); }
  TFlatMap& operator=(TFlatMap&& other) noexcept {
    TFlatMap moved(static_cast<TFlatMap&&>(other));
    Swap(moved);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of key, or null.
  const V* Find(K key) const {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(key);; i = Next(i)) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == K{}) return nullptr;
    }
  }
  // Inserts or replaces.
  void Put(K key, V value) {
    if ((size_ + 1) * 4 > capacity_ * 3) Rehash(capacity_ == 0 ? 16 : capacity_ * 2);
    size_t i = Home(key);
    for (; keys_[i] != K{}; i = Next(i)) {
      if (keys_[i] == key) {
        values_[i] = value;
        return;
      }
    }
    keys_[i] = key;
    values_[i] = value;
    ++size_;
  }
  bool Erase(K key) {
    if (size_ == 0) return false;
    size_t i = Home(key);
    for (; keys_[i] != key; i = Next(i))
      if (keys_[i] == K{}) return false;
    // Entries after the hole that would no longer be found move into it.
    for (size_t j = Next(i);; j = Next(j)) {
      if (keys_[j] == K{}) break;
      const size_t home = Home(keys_[j]);
      const bool reachable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (!reachable) continue;
      keys_[i] = keys_[j];
      values_[i] = values_[j];
      i = j;
    }
    keys_[i] = K{};
    --size_;
    return true;
  }
  template <class F>  // F(K, V)
  void ForEach(F&& f) const {
    for (size_t i = 0; i < capacity_; ++i)
      if (keys_[i] != K{}) f(keys_[i], values_[i]);
  }
  void Clear() {
    TFlatMap empty;
    Swap(empty);
  }
  // Room for `count` entries without growing on the way.
  void Reserve(size_t count) {
    size_t capacity = capacity_ == 0 ? 16 : capacity_;
    while (count * 4 > capacity * 3) capacity *= 2;
    if (capacity != capacity_) Rehash(capacity);
  }
  size_t HeapBytes() const { return capacity_ * (sizeof(K) + sizeof(V)); }

 private:
  // An object's place follows its address within a stretch of memory as
  // wide as the table (16 bytes a slot), and each stretch starts at a
  // scrambled place: the objects of a large job, made one after another,
  // then land on the table in order, so entering or finding them in the
  // order they were made walks it instead of missing the cache each time.
  // Other keys are scattered.
  size_t Home(K key) const {
    if constexpr (std::is_pointer_v<K>) {
      const uint64_t x = reinterpret_cast<uintptr_t>(key) >> 4;
      const uint64_t stretch = x >> std::countr_zero(capacity_);
      return static_cast<size_t>(x + (Scatter(stretch) >> 32)) & (capacity_ - 1);
    } else {
      return static_cast<size_t>(Scatter(static_cast<uint64_t>(key)) >> 32) & (capacity_ - 1);
    }
  }
  static uint64_t Scatter(uint64_t x) { return x * 0x9E3779B97F4A7C15ull; }
  size_t Next(size_t i) const { return (i + 1) & (capacity_ - 1); }
  void Rehash(size_t capacity) {
    TFlatMap grown;
    // Zeroed keys are empty slots: calloc hands fresh memory over without
    // writing it, so a large map's pages are first touched by the entries
    // that land on them. A value is read only beside its key.
    grown.keys_.reset(static_cast<K*>(std::calloc(capacity, sizeof(K))));
    if (!grown.keys_) throw std::bad_alloc();
    grown.values_ = std::make_unique_for_overwrite<V[]>(capacity);
    grown.capacity_ = capacity;
    ForEach([&](K k, V v) { grown.Put(k, v); });
    Swap(grown);
  }
  void Swap(TFlatMap& other) noexcept {
    std::swap(keys_, other.keys_);
    std::swap(values_, other.values_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
  }

  struct FreeKeys {
    void operator()(K* keys) const { std::free(keys); }
  };
  std::unique_ptr<K[], FreeKeys> keys_;
  std::unique_ptr<V[]> values_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};
