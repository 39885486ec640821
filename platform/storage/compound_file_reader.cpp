#include "platform/storage/compound_file_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::storage {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderFatSectors = 109;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr size_t kEntryBytes = 128;
constexpr uint32_t kMiniSectorBytes = 64;
constexpr int kMaxDepth = 256;
constexpr uint64_t kToChainEnd = UINT64_MAX;

enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t{Get32(p + 4)} << 32; }

GUID GuidFromFileBytes(const uint8_t* b) {
  GUID g;
  g.Data1 = Get32(b);
  g.Data2 = Get16(b + 4);
  g.Data3 = Get16(b + 6);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

struct Corrupt {};
struct ReadFailure {
  HRESULT hr;
};

struct DirEntry {
  std::u16string name;
  uint8_t type = kUnused;
  uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
  CLSID clsid{};
  uint32_t start = 0;
  uint64_t size = 0;
};

void Append(std::vector<Extent>& runs, uint64_t offset, uint64_t length) {
  if (!runs.empty() && runs.back().offset + runs.back().length == offset)
    runs.back().length += length;
  else
    runs.push_back({offset, length});
}

class Parser {
 public:
  explicit Parser(ByteSource& source) : source_(source), file_size_(source.Size()) {}

  ElementPtr Run() {
    Header();
    Fat();
    Directory();
    if (entries_.empty() || entries_[0].type != kRoot) throw Corrupt{};
    MiniStream();
    visited_.assign(entries_.size(), false);
    visited_[0] = true;
    auto root = NewStorageElement();
    root->clsid = entries_[0].clsid;
    Children(entries_[0].child, *root, 0);
    return root;
  }

 private:
  void Read(uint64_t offset, void* data, size_t size) {
    HRESULT hr = source_.ReadAt(offset, data, size);
    if (FAILED(hr)) throw ReadFailure{hr};
  }

  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) * sector_bytes_; }

  void Header() {
    uint8_t h[kHeaderBytes];
    Read(0, h, sizeof h);
    const uint16_t sector_shift = Get16(h + 30);
    if (Get16(h + 28) != 0xFFFE || (sector_shift != 9 && sector_shift != 12) || Get16(h + 32) != 6)
      throw Corrupt{};
    sector_bytes_ = uint32_t{1} << sector_shift;
    const uint64_t body = file_size_ > sector_bytes_ ? file_size_ - sector_bytes_ : 0;
    sectors_ = static_cast<uint32_t>(std::min<uint64_t>((body + sector_bytes_ - 1) / sector_bytes_, 0xFFFFFFFAu));
    used_.assign(sectors_, false);
    fat_sector_count_ = Get32(h + 44);
    first_directory_ = Get32(h + 48);
    mini_cutoff_ = Get32(h + 56);
    first_mini_fat_ = Get32(h + 60);
    mini_fat_sectors_ = Get32(h + 64);
    first_difat_ = Get32(h + 68);
    difat_sectors_ = Get32(h + 72);
    if (fat_sector_count_ > sectors_ || mini_fat_sectors_ > sectors_ || difat_sectors_ > sectors_) throw Corrupt{};
    for (size_t i = 0; i < kHeaderFatSectors && fat_sectors_.size() < fat_sector_count_; ++i)
      fat_sectors_.push_back(Get32(h + 76 + 4 * i));
  }

  void Claim(uint32_t sector) {
    if (sector >= sectors_ || used_[sector]) throw Corrupt{};
    used_[sector] = true;
  }

  void Fat() {
    std::vector<uint8_t> sector(sector_bytes_);
    const uint32_t per_sector = sector_bytes_ / 4;
    uint32_t next = first_difat_;
    for (uint32_t k = 0; k < difat_sectors_ && fat_sectors_.size() < fat_sector_count_; ++k) {
      Claim(next);
      Read(SectorOffset(next), sector.data(), sector.size());
      for (uint32_t i = 0; i + 1 < per_sector && fat_sectors_.size() < fat_sector_count_; ++i)
        fat_sectors_.push_back(Get32(sector.data() + 4 * i));
      next = Get32(sector.data() + 4 * (per_sector - 1));
    }
    if (fat_sectors_.size() != fat_sector_count_) throw Corrupt{};
    // Entries past the last sector of the file name nothing and are not kept.
    fat_.assign(std::min<uint64_t>(uint64_t{fat_sector_count_} * per_sector, sectors_), kEndOfChain);
    size_t at = 0;
    for (uint32_t s : fat_sectors_) {
      Claim(s);
      if (at >= fat_.size()) continue;
      Read(SectorOffset(s), sector.data(), sector.size());
      for (uint32_t i = 0; i < per_sector && at < fat_.size(); ++i) fat_[at++] = Get32(sector.data() + 4 * i);
    }
  }

  // The runs of a chain of whole sectors from `start`, `bytes` long (or to
  // the chain's end); each sector is claimed, so no two chains share one.
  std::vector<Extent> Chain(uint32_t start, uint64_t bytes) {
    std::vector<Extent> runs;
    uint64_t left = bytes;
    for (uint32_t s = start; left > 0;) {
      if (bytes == kToChainEnd && s == kEndOfChain) break;
      Claim(s);
      if (s >= fat_.size()) throw Corrupt{};
      const uint64_t take = std::min<uint64_t>(left, sector_bytes_);
      if (SectorOffset(s) + take > file_size_) throw Corrupt{};
      Append(runs, SectorOffset(s), take);
      if (bytes != kToChainEnd) left -= take;
      s = fat_[s];
    }
    return runs;
  }

  void Directory() {
    std::vector<uint8_t> entry(kEntryBytes);
    for (const Extent& x : Chain(first_directory_, kToChainEnd)) {
      for (uint64_t at = 0; at + kEntryBytes <= x.length; at += kEntryBytes) {
        Read(x.offset + at, entry.data(), kEntryBytes);
        entries_.push_back(ParseEntry(entry.data()));
      }
    }
  }

  DirEntry ParseEntry(const uint8_t* b) const {
    DirEntry e;
    e.type = b[66];
    if (e.type == kUnused) return e;
    const uint16_t name_bytes = Get16(b + 64);
    if (name_bytes > 64 || name_bytes % 2 != 0) throw Corrupt{};
    for (uint16_t i = 0; i + 2 < name_bytes; i += 2) e.name.push_back(static_cast<char16_t>(Get16(b + i)));
    e.left = Get32(b + 68);
    e.right = Get32(b + 72);
    e.child = Get32(b + 76);
    e.clsid = GuidFromFileBytes(b + 80);
    e.start = Get32(b + 116);
    // Files of 512-byte sectors keep only the low half of the size; writers
    // may leave anything in the high half.
    e.size = sector_bytes_ == 512 ? Get32(b + 120) : Get64(b + 120);
    return e;
  }

  void MiniStream() {
    const DirEntry& root = entries_[0];
    if (root.size > file_size_) throw Corrupt{};
    mini_container_ = Chain(root.start, root.size);
    uint64_t at = 0;
    for (const Extent& x : mini_container_) {
      container_starts_.push_back(at);
      at += x.length;
    }
    mini_sectors_ = static_cast<uint32_t>((root.size + kMiniSectorBytes - 1) / kMiniSectorBytes);
    mini_used_.assign(mini_sectors_, false);
    const uint64_t entries = std::min<uint64_t>(uint64_t{mini_fat_sectors_} * (sector_bytes_ / 4), mini_sectors_);
    mini_fat_.assign(entries, kEndOfChain);
    if (mini_fat_sectors_ == 0) return;
    size_t k = 0;
    for (const Extent& x : Chain(first_mini_fat_, uint64_t{mini_fat_sectors_} * sector_bytes_)) {
      std::vector<uint8_t> table(static_cast<size_t>(x.length));
      Read(x.offset, table.data(), table.size());
      for (size_t i = 0; i + 4 <= table.size() && k < mini_fat_.size(); i += 4) mini_fat_[k++] = Get32(&table[i]);
    }
  }

  std::vector<Extent> MiniChain(uint32_t start, uint64_t bytes) {
    std::vector<Extent> runs;
    uint64_t done = 0;
    for (uint32_t s = start; done < bytes;) {
      if (s >= mini_sectors_ || s >= mini_fat_.size() || mini_used_[s]) throw Corrupt{};
      mini_used_[s] = true;
      const uint64_t in_container = uint64_t{s} * kMiniSectorBytes;
      const uint64_t take = std::min<uint64_t>(bytes - done, kMiniSectorBytes);
      // Big sectors hold whole mini sectors, so one run holds this one.
      const size_t i = static_cast<size_t>(
          std::upper_bound(container_starts_.begin(), container_starts_.end(), in_container) -
          container_starts_.begin() - 1);
      const Extent& x = mini_container_[i];
      const uint64_t skip = in_container - container_starts_[i];
      if (skip + take > x.length) throw Corrupt{};
      Append(runs, x.offset + skip, take);
      done += take;
      s = mini_fat_[s];
    }
    return runs;
  }

  void Children(uint32_t first, Element& storage, int depth) {
    if (depth > kMaxDepth) throw Corrupt{};
    // The siblings form a binary tree; its in-order walk is the file's order.
    std::vector<uint32_t> pending;
    for (uint32_t at = first; at != kNoEntry || !pending.empty();) {
      for (; at != kNoEntry; at = entries_[at].left) {
        if (at >= entries_.size() || visited_[at]) throw Corrupt{};
        visited_[at] = true;
        pending.push_back(at);
      }
      const uint32_t id = pending.back();
      pending.pop_back();
      storage.children.push_back(MakeElement(entries_[id], depth));
      at = entries_[id].right;
    }
  }

  ElementPtr MakeElement(const DirEntry& e, int depth) {
    if (e.type != kStorage && e.type != kStream) throw Corrupt{};
    auto element = std::make_shared<Element>();
    element->name = e.name;
    element->clsid = e.clsid;
    if (e.type == kStorage) {
      element->is_storage = true;
      Children(e.child, *element, depth + 1);
      return element;
    }
    if (e.size > file_size_) throw Corrupt{};
    element->in_memory = false;
    element->stored_size = e.size;
    if (e.size > 0) element->extents = e.size < mini_cutoff_ ? MiniChain(e.start, e.size) : Chain(e.start, e.size);
    return element;
  }

  ByteSource& source_;
  uint64_t file_size_;
  uint32_t sector_bytes_ = 512;
  uint32_t sectors_ = 0;
  std::vector<bool> used_;
  uint32_t fat_sector_count_ = 0, first_directory_ = 0, mini_cutoff_ = 4096, first_mini_fat_ = 0;
  uint32_t mini_fat_sectors_ = 0, first_difat_ = 0, difat_sectors_ = 0;
  std::vector<uint32_t> fat_sectors_, fat_;
  std::vector<DirEntry> entries_;
  std::vector<bool> visited_;
  std::vector<Extent> mini_container_;
  std::vector<uint64_t> container_starts_;
  uint32_t mini_sectors_ = 0;
  std::vector<bool> mini_used_;
  std::vector<uint32_t> mini_fat_;
};

}  // namespace

HRESULT ReadCompoundFile(ByteSource& source, ElementPtr* root) {
  uint8_t signature[sizeof kSignature];
  if (source.Size() < kHeaderBytes || FAILED(source.ReadAt(0, signature, sizeof signature)) ||
      std::memcmp(signature, kSignature, sizeof kSignature) != 0)
    return STG_E_FILEALREADYEXISTS;
  try {
    *root = Parser(source).Run();
    return S_OK;
  } catch (const Corrupt&) {
    return STG_E_DOCFILECORRUPT;
  } catch (const ReadFailure& f) {
    return f.hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace kv::storage
