// The raw epochs of GPS occupations as the DOP computation reads them: a
// reader per occupation of a pair, and a cache that keeps every epoch of up
// to two occupations in memory between pairs, so that a base occupation
// shared by consecutive observations is read once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/property_object.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/objcore/gps_time_ms.h"

inline constexpr size_t kEpochRecordSize = 2216;
inline constexpr uint32_t kEpochsPerBlock = 1024;
// Reader bit the DOP computation uses, and the flag that keeps an entry's
// epochs once its readers are gone.
inline constexpr uint16_t kEpochReaderBit = 0x1;
inline constexpr uint16_t kEpochKeep = 0x10;

// Prepares a record for a read of the full epoch: 24 satellite items of
// space, the library's own count cleared, the item space's bounds.
void PrepareEpochRecord(uint8_t* record);
// The epoch time of a record (seconds and milliseconds).
TGPSTimeMS EpochRecordTime(const uint8_t* record);

// The epochs of one occupation, in blocks of 1024 records in epoch order.
struct TEpochCacheEntry {
  // The key only, never called (whoever fills the cache keeps the
  // occupation alive while its entry stands); null when the entry is free.
  IPropertyObject* occupation = nullptr;
  uint16_t flags = 0;                  // reader bits and kEpochKeep
  uint16_t block_count = 0;
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> blocks;
  uint32_t epoch_count = 0;
  std::vector<bool> unreadable;  // epochs whose read failed: passed over

  bool Free() const { return occupation == nullptr; }
  // Record i, or null past the end or when its read failed.
  const uint8_t* Record(uint32_t i) const;
};

class TEpochCache {
 public:
  static constexpr size_t kEntries = 2;

  // With `lock` off the cache never takes its lock (one thread only).
  explicit TEpochCache(bool lock) : lock_(lock) {}
  ~TEpochCache() { FreeAll(); }
  TEpochCache(const TEpochCache&) = delete;
  TEpochCache& operator=(const TEpochCache&) = delete;

  void Free(TEpochCacheEntry& entry);
  void FreeAll();
  TEpochCacheEntry* Find(IPropertyObject* occupation);
  // The entry holding the occupation, else the first free one (`is_new`
  // set); null when both hold other occupations.
  TEpochCacheEntry* FindOrFree(IPropertyObject* occupation, bool* is_new);

  // Upkeep between pairs: before a pair, entries of other occupations go;
  // after it, the pair's entries are kept past their readers' release.
  void FreeAllBut(IPropertyObject* a, IPropertyObject* b);
  void Keep(IPropertyObject* occupation);

  void Lock() {
    if (lock_) mutex_.lock();
  }
  void Unlock() {
    if (lock_) mutex_.unlock();
  }
  TEpochCacheEntry& Entry(size_t i) { return entries_[i]; }

 private:
  bool lock_;
  std::recursive_mutex mutex_;
  std::array<TEpochCacheEntry, kEntries> entries_;
};

// The raw epochs of an occupation as the common-epoch walk reads them: the
// occupation's raw-epoch source, its span [6, 7) and recording interval
// (79). `Of` takes them from the occupation on the calling thread (the
// host's, for a worker that must not touch the user's objects).
struct TEpochSide {
  IPropertyObject* occupation = nullptr;  // the cache's key only
  ComPtr<IRawEpochSource> source;         // none without raw data
  TGPSTimeMS start, end;
  uint32_t interval_ms = 0;

  static TEpochSide Of(IPropertyObject* occupation);
};

// Reads the epochs of one occupation, through the cache when it has room.
class TEpochReader {
 public:
  // `occupation` keys the cache; the epochs come from `source`, which reads
  // the occupation's raw data as it stood when the source was made and
  // touches the occupation no more.
  TEpochReader(IPropertyObject* occupation, ComPtr<IRawEpochSource> source, TEpochCache* cache, uint16_t bit);
  // The source asked of the occupation on the calling thread.
  TEpochReader(IPropertyObject* occupation, TEpochCache* cache, uint16_t bit);
  ~TEpochReader() { Release(); }
  TEpochReader(const TEpochReader&) = delete;
  TEpochReader& operator=(const TEpochReader&) = delete;

  bool HasSource() const { return static_cast<bool>(source_); }
  uint32_t Count();
  // The record of epoch i; null past the last epoch or when its read fails.
  const uint8_t* Epoch(uint32_t i);
  // Clears this reader's bit in its cache entry (an entry left without
  // flags is freed) and lets the occupation's raw data go.
  void Release();

 private:
  bool FillEntry(TEpochCacheEntry& entry);
  bool ReadInto(uint32_t i, uint8_t* record);

  ComPtr<IRawEpochSource> source_;
  TEpochCache* cache_;
  uint16_t bit_;
  IPropertyObject* occupation_;
  std::array<uint8_t, kEpochRecordSize> own_{};
  int64_t own_index_ = -1;
  int64_t count_ = -1;  // -1 until asked
};
