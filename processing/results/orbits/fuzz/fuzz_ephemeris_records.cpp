// Any ephemeris keys and records, as an occupation's ephemeris interface
// hands them out, through the position store's fill and its interpolation.
// Input: the occupation's start (uint32 GPS seconds), its length in seconds
// (uint16), its GPS - UTC (int8), a flags byte (bit 0: the occupation has no
// ephemeris interface; bit 1: the enumerator cannot be made), then up to 48
// entries of 10 key bytes, a byte whose bit 0 makes the record's read fail,
// and 124 record bytes (fewer at the end of the input: zeros follow). Keys
// are handed out in that order; a read gets the record of the first entry
// whose key bytes are the key's.
// Checked: every stored slot is on the grid, a GPS or precise slot within
// the occupation's span rounded out, a GLONASS code has bit 7 and a slot
// number; Find answers what the map holds; PositionAt at a slot keeps the
// position and between two stored slots gives a finite point between them.
//
// Seeds: write_ephemeris_seeds CORPUS (records of the sample navigation files
// over their days, and precise records sampled from a GPS orbit).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gnssraw/ephemeris_interfaces.h"
#include "platform/objcore/gps_time.h"
#include "processing/results/orbits/sat_position_store.h"

namespace {

constexpr size_t kHeadBytes = 8;
constexpr size_t kKeyBytes = sizeof(_EphemKey);
constexpr size_t kEntryBytes = kKeyBytes + 1 + kGpsEphemerisBytes;
constexpr size_t kMostEntries = 48;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Entry {
  _EphemKey key{};
  bool read_fails = false;
  uint8_t record[kGpsEphemerisBytes] = {};
};

// Reference counting shared by the fakes: each deletes itself at zero.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;
  HRESULT Answer(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_OF(IUnknown) && iid != IID_OF(Interface)) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class FuzzEnumerator final : public Counted<IEnumEphemeris> {
 public:
  FuzzEnumerator(const std::vector<Entry>* entries, size_t next) : entries_(entries), next_(next) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return Answer(iid, ppv); }
  HRESULT Next(ULONG count, _EphemKey* keys, ULONG* fetched) override {
    ULONG given = 0;
    for (; given < count && next_ < entries_->size(); ++given) keys[given] = (*entries_)[next_++].key;
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    next_ = std::min(entries_->size(), next_ + count);
    return next_ < entries_->size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumEphemeris** out) override {
    *out = new FuzzEnumerator(entries_, next_);
    return S_OK;
  }

 private:
  const std::vector<Entry>* entries_;
  size_t next_;
};

class FuzzSource final : public Counted<IEphemerisSource> {
 public:
  FuzzSource(const std::vector<Entry>* entries, bool no_enumerator) : entries_(entries), no_enumerator_(no_enumerator) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return Answer(iid, ppv); }
  HRESULT CreateEnumerator(int32_t, int32_t, int32_t, int32_t, IEnumEphemeris** out) override {
    *out = no_enumerator_ ? nullptr : new FuzzEnumerator(entries_, 0);
    return no_enumerator_ ? E_FAIL : S_OK;
  }
  HRESULT ReadEphemeris(_EphemKey key, int32_t, uint8_t* buffer) override {
    for (const Entry& entry : *entries_) {
      if (std::memcmp(&entry.key, &key, kKeyBytes) != 0) continue;
      if (entry.read_fails) return E_FAIL;
      buffer[0] = 0xEE;  // the byte before the record is not the record's
      std::memcpy(buffer + 1, entry.record, kGpsEphemerisBytes);
      return 0;
    }
    return E_INVALIDARG;
  }

 private:
  const std::vector<Entry>* entries_;
  bool no_enumerator_;
};

// The occupation: its span (6, 7), GPS - UTC (77) and, unless told not to,
// the ephemeris interface over the entries. Lives on the stack.
class FuzzOccupation final : public IPropertyObject {
 public:
  FuzzOccupation(uint32_t start, uint32_t end, int32_t gps_minus_utc, const std::vector<Entry>* entries,
                 bool has_source, bool no_enumerator)
      : start_(start), end_(end), gps_minus_utc_(gps_minus_utc), entries_(entries), has_source_(has_source),
        no_enumerator_(no_enumerator) {}
  HRESULT get_Value_raw(int32_t id, void* data, int32_t) override {
    if (id == 6 || id == 7) {
      const TGPSTimeNS time(id == 6 ? start_ : end_, 0);
      std::memcpy(data, &time, sizeof time);
    } else if (id == 77) {
      std::memcpy(data, &gps_minus_utc_, sizeof gps_minus_utc_);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_OF(IEphemerisSource) || !has_source_) return E_NOINTERFACE;
    *ppv = static_cast<IEphemerisSource*>(new FuzzSource(entries_, no_enumerator_));
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT get_Value(int32_t, yq_com::bin_value*, int32_t) override { return E_NOTIMPL; }
  HRESULT set_Value(int32_t, const yq_com::bin_value&, int32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT IsValidValue(int32_t, const yq_com::bin_value&, int32_t) override { return E_NOTIMPL; }
  HRESULT get_Object(int32_t, IPropertyObject**, int32_t) override { return E_NOTIMPL; }
  HRESULT set_Object(int32_t, IPropertyObject*, BOOL, POExecutionContext*, int32_t) override { return E_NOTIMPL; }
  HRESULT get_Members(int32_t, const GUID*, IPropertyObjectSet**) override { return E_NOTIMPL; }
  HRESULT get_ValueDims(int32_t, uint32_t*) override { return E_NOTIMPL; }
  uint32_t get_value_flags(int32_t) override { return 0; }
  HRESULT IsValidProperty(int32_t) override { return E_NOTIMPL; }
  HRESULT SetEmpty(int32_t, int32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT DestroyObject(BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT CopyObject(IPropertyObject*, uint32_t, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT get_Handle(uint32_t*) override { return E_NOTIMPL; }
  HRESULT set_Handle(uint32_t) override { return E_NOTIMPL; }
  HRESULT get_CLSID(GUID*) override { return E_NOTIMPL; }
  HRESULT is_CLSID(REFCLSID) override { return S_FALSE; }
  HRESULT is_GUID(REFGUID) override { return S_FALSE; }
  HRESULT SendEvent(int32_t, int32_t, uint32_t, IPropertyObject*, uint32_t) override { return E_NOTIMPL; }
  HRESULT SendPost(int32_t, int32_t, uint32_t, IUnknown*, uint32_t) override { return E_NOTIMPL; }
  HRESULT PostInit() override { return S_OK; }
  HRESULT set_Value_raw(int32_t, const void*, uint32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  IPropertyObjectFactory* GetMapFactory() override { return nullptr; }
  TMapPropertyObjectImp* GetMapObject() override { return nullptr; }

 private:
  uint32_t start_, end_;
  int32_t gps_minus_utc_;
  const std::vector<Entry>* entries_;
  bool has_source_, no_enumerator_;
};

bool Between(double value, double a, double b) {
  return std::isfinite(value) && value >= std::min(a, b) - 1e-6 && value <= std::max(a, b) + 1e-6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return 0;
  uint32_t start = 0;
  uint16_t length = 0;
  std::memcpy(&start, data, 4);
  std::memcpy(&length, data + 4, 2);
  const auto gps_minus_utc = static_cast<int8_t>(data[6]);
  const uint8_t flags = data[7];
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + length, UINT32_MAX));

  std::vector<Entry> entries;
  for (size_t at = kHeadBytes; at < size && entries.size() < kMostEntries; at += kEntryBytes) {
    Entry entry;
    const size_t available = std::min(kEntryBytes, size - at);
    uint8_t bytes[kEntryBytes] = {};
    std::memcpy(bytes, data + at, available);
    std::memcpy(&entry.key, bytes, kKeyBytes);
    entry.read_fails = (bytes[kKeyBytes] & 1) != 0;
    std::memcpy(entry.record, bytes + kKeyBytes + 1, kGpsEphemerisBytes);
    entries.push_back(entry);
  }

  FuzzOccupation occupation(start, end, gps_minus_utc, &entries, (flags & 1) == 0, (flags & 2) != 0);
  TSatPositionStore store;
  store.FillFromOccupation(&occupation);
  if ((flags & 1) != 0 || (flags & 2) != 0) Check(store.Slots().empty());

  const uint64_t span_from = start & ~uint64_t{kSlotSeconds - 1};
  const uint64_t span_to = SlotCeil(end);
  size_t visited = 0;
  for (const auto& [key, position] : store.Slots()) {
    Check(key.time % kSlotSeconds == 0);
    const bool glonass = (key.code & 0xC0) == 0x80;
    if (!glonass) Check(key.time >= span_from && key.time <= span_to);
    const TIntPoint3* found = store.Find(key.code, key.time);
    Check(found != nullptr && *found == position);
    // Interpolation: at the slot itself, and within it toward the next slot.
    if (visited++ % 7 != 0) continue;
    const auto at_slot = store.PositionAt(key.time, key.code);
    Check(at_slot && (*at_slot)[0] == position.x && (*at_slot)[1] == position.y && (*at_slot)[2] == position.z);
    // Any time within the slot, up to its last millisecond, lies on the
    // chord toward the next slot.
    const double t = key.time + (size > 100 ? data[size - 1] % 128 : 64) + 0.999;
    const TIntPoint3* next = key.time <= UINT32_MAX - kSlotSeconds ? store.Find(key.code, key.time + kSlotSeconds) : nullptr;
    const auto p = store.PositionAt(t, key.code);
    Check(p.has_value() == (next != nullptr));
    if (p)
      Check(Between((*p)[0], position.x, next->x) && Between((*p)[1], position.y, next->y) &&
            Between((*p)[2], position.z, next->z));
  }
  return 0;
}
