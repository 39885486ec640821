/*
 * Hands out an occupation's raw epoch records by index. TEpochReader::Epoch looks for the
 * occupation's cache entry, else fills a free one with all its epochs at once, else reads the
 * single epoch into the reader's own buffer. An entry lives while it has a flag: readers set and
 * clear their bit, and Keep adds one that outlasts them until FreeAllBut or FreeAll drops the
 * entry. Entries change under the cache's lock, which Release holds while Free takes it again, so
 * the mutex has to be recursive.
 */
#include "processing/results/dops/epoch_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/propobj/property_access.h"
#include "platform/gnssraw/raw_epoch_record.h"

namespace rec = kv::gnssraw::record;

namespace {

constexpr int32_t kOccupationStart = 6;
constexpr int32_t kOccupationEnd = 7;
constexpr int32_t kOccupationInterval = 79;  // milliseconds

// The blocks are spaced by the header's size while reads write the record layout; if the two
// differed, records could overlap or overrun their block.
static_assert(rec::kSize == kEpochRecordSize);

// Read arguments of a full record: 24 items of space, all content.
constexpr uint32_t kItemSpace = 24;
constexpr uint32_t kFullContent = rec::kContentHeader | rec::kContentSatellites | rec::kContentSignals;
// Blocks an entry can count (a 16-bit count).
constexpr uint32_t kMaxBlocks = 0xFFFF;

// Takes the cache's lock for a scope when the cache has locking on.
class TCacheLock {
 public:
  explicit TCacheLock(TEpochCache* cache) : cache_(cache) { cache_->Lock(); }
  ~TCacheLock() { cache_->Unlock(); }
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  TEpochCache* cache_;
};

void PutU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

void PrepareEpochRecord(uint8_t* record) {
  record[rec::kSatelliteCount] = kItemSpace;
  record[rec::kPhaseFrequencies] = 0;
  // The item space's bounds, as offsets in the record on this platform.
  PutU32(record + rec::kSatelliteArrayField, rec::kSatellites);
  PutU32(record + rec::kSignalArrayField, rec::kSignals);
}

TGPSTimeMS EpochRecordTime(const uint8_t* record) {
  uint32_t seconds = 0;
  uint16_t milliseconds = 0;
  std::memcpy(&seconds, record + rec::kGpsSeconds, sizeof seconds);
  std::memcpy(&milliseconds, record + rec::kMilliseconds, sizeof milliseconds);
  return TGPSTimeMS(seconds, milliseconds);
}

// The range test comes first because indexing `unreadable` is unchecked. Epoch 2500 lies in block
// 2 at slot 452, byte 1,001,632 of that block.
const uint8_t* TEpochCacheEntry::Record(uint32_t i) const {
  if (i >= epoch_count || unreadable[i]) return nullptr;
  return blocks[i / kEpochsPerBlock].get() + size_t{i % kEpochsPerBlock} * kEpochRecordSize;
}

void TEpochCache::Free(TEpochCacheEntry& entry) {
  TCacheLock lock(this);
  entry = TEpochCacheEntry{};
}

void TEpochCache::FreeAll() {
  for (TEpochCacheEntry& entry : entries_) Free(entry);
}

TEpochCacheEntry* TEpochCache::Find(IPropertyObject* occupation) {
  // A free entry's key is null too, so without this test a null occupation would match a free
  // entry.
  if (occupation == nullptr) return nullptr;
  for (TEpochCacheEntry& entry : entries_)
    if (entry.occupation == occupation) return &entry;
  return nullptr;
}

// Returning a free entry does not claim it: it stays free until its occupation is set, so the
// caller holds the lock from here through the fill.
TEpochCacheEntry* TEpochCache::FindOrFree(IPropertyObject* occupation, bool* is_new) {
  *is_new = false;
  if (TEpochCacheEntry* entry = Find(occupation)) return entry;
  for (TEpochCacheEntry& entry : entries_) {
    if (entry.Free()) {
      *is_new = true;
      return &entry;
    }
  }
  return nullptr;
}

// Goes by key alone, whatever flags stand, so it also drops entries marked kEpochKeep. Records
// handed out from a dropped entry are gone with its blocks.
void TEpochCache::FreeAllBut(IPropertyObject* a, IPropertyObject* b) {
  for (TEpochCacheEntry& entry : entries_) {
    if (!entry.Free() && entry.occupation != a && entry.occupation != b) Free(entry);
  }
}

void TEpochCache::Keep(IPropertyObject* occupation) {
  TCacheLock lock(this);
  if (TEpochCacheEntry* entry = Find(occupation)) entry->flags |= kEpochKeep;
}

TEpochSide TEpochSide::Of(IPropertyObject* occupation) {
  TEpochSide side;
  side.occupation = occupation;
  if (occupation == nullptr) return side;
  occupation->QueryInterface(IID_OF(IRawEpochSource), side.source.AsVoidOut());
  side.start = TGPSTimeMS(IPropertyObject_GetTime(occupation, kOccupationStart));
  side.end = TGPSTimeMS(IPropertyObject_GetTime(occupation, kOccupationEnd));
  side.interval_ms = GetPropertyULong(occupation, kOccupationInterval);
  return side;
}

TEpochReader::TEpochReader(IPropertyObject* occupation, ComPtr<IRawEpochSource> source, TEpochCache* cache,
                           uint16_t bit)
    : source_(std::move(source)), cache_(cache), bit_(bit), occupation_(occupation) {}

TEpochReader::TEpochReader(IPropertyObject* occupation, TEpochCache* cache, uint16_t bit)
    : TEpochReader(occupation, TEpochSide::Of(occupation).source, cache, bit) {}

uint32_t TEpochReader::Count() {
  // A failed count is remembered as 0 and not asked for again.
  if (count_ < 0) {
    uint32_t count = 0;
    if (!source_ || FAILED(source_->GetEpochCount(&count))) count = 0;
    count_ = count;
  }
  return static_cast<uint32_t>(count_);
}

bool TEpochReader::ReadInto(uint32_t i, uint8_t* record) {
  PrepareEpochRecord(record);
  // Only S_OK counts as read; any other success code is taken as a failure.
  return source_->ReadEpochs(i, 1, kItemSpace, 0, kFullContent, record) == S_OK;
}

// Builds everything in locals and moves it in at the end, so a block that cannot be had leaves the
// entry free. For 2500 epochs it makes 3 blocks, the last of 452 records. An epoch that cannot be
// read is only marked, so indices keep matching the source's.
bool TEpochReader::FillEntry(TEpochCacheEntry& entry) {
  const uint32_t count = Count();
  const uint32_t block_count = (count + (kEpochsPerBlock - 1)) / kEpochsPerBlock;
  if (count == 0 || block_count > kMaxBlocks) return false;
  // Memory that cannot be had leaves the epochs to direct reads.
  auto blocks = std::unique_ptr<std::unique_ptr<uint8_t[]>[]>(new (std::nothrow) std::unique_ptr<uint8_t[]>[block_count]);
  if (!blocks) return false;
  std::vector<bool> unreadable(count, false);
  for (uint32_t b = 0; b < block_count; ++b) {
    const uint32_t first = b * kEpochsPerBlock;
    const uint32_t in_block = std::min(kEpochsPerBlock, count - first);
    blocks[b].reset(new (std::nothrow) uint8_t[size_t{in_block} * kEpochRecordSize]());
    if (!blocks[b]) return false;
    for (uint32_t k = 0; k < in_block; ++k)
      unreadable[first + k] = !ReadInto(first + k, blocks[b].get() + size_t{k} * kEpochRecordSize);
  }
  entry.occupation = occupation_;
  entry.flags = bit_;
  entry.block_count = static_cast<uint16_t>(block_count);
  entry.blocks = std::move(blocks);
  entry.epoch_count = count;
  entry.unreadable = std::move(unreadable);
  return true;
}

const uint8_t* TEpochReader::Epoch(uint32_t i) {
  if (!source_ || i >= Count()) return nullptr;
  if (cache_ != nullptr) {
    if (TEpochCacheEntry* entry = cache_->Find(occupation_)) {
      if ((entry->flags & bit_) != bit_) {
        TCacheLock lock(cache_);
        entry->flags |= bit_;
      }
      return entry->Record(i);
    }
    TCacheLock lock(cache_);
    bool is_new = false;
    if (TEpochCacheEntry* entry = cache_->FindOrFree(occupation_, &is_new)) {
      if (!is_new) {
        entry->flags |= bit_;
        return entry->Record(i);
      }
      if (FillEntry(*entry)) return entry->Record(i);
    }
  }
  if (own_index_ != i) {
    // The index is dropped before the read: a failed read may have changed the buffer, and a later
    // call for the old epoch would take it as still good.
    own_index_ = -1;
    if (!ReadInto(i, own_.data())) return nullptr;
    own_index_ = i;
  }
  return own_.data();
}

void TEpochReader::Release() {
  if (cache_ != nullptr && occupation_ != nullptr) {
    TCacheLock lock(cache_);
    if (TEpochCacheEntry* entry = cache_->Find(occupation_)) {
      // After Keep, flags of 0x11 become 0x10 and the epochs stay; without it, 0x1 becomes 0 and
      // the entry is freed.
      entry->flags &= static_cast<uint16_t>(~bit_);
      if (entry->flags == 0) cache_->Free(*entry);
    }
  }
  source_.Reset();
  occupation_ = nullptr;
  cache_ = nullptr;
}
