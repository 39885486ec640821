// IEphemerisSource and IEnumEphemeris over a shared, fixed list of records.
#include <atomic>
#include <cstring>
#include <limits>

#include "platform/gnssraw/ephemeris_records.h"

namespace kv::gnssraw {
namespace {

using RecordList = std::shared_ptr<const std::vector<EphemerisRecord>>;

template <class Interface>
class RefCounted : public Interface {
 public:
  virtual ~RefCounted() = default;
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_OF(IUnknown) && iid != IID_OF(Interface)) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

_EphemKey KeyOf(std::size_t index, uint8_t kind) {
  _EphemKey key;
  key.index = static_cast<uint32_t>(index);
  key.kindWord = static_cast<uint16_t>(kind << 8);
  return key;
}

class EphemerisEnumerator final : public RefCounted<IEnumEphemeris> {
 public:
  EphemerisEnumerator(RecordList records, int32_t kind, std::size_t next)
      : records_(std::move(records)), kind_(kind), next_(next) {}

  HRESULT Next(ULONG count, _EphemKey* keys, ULONG* fetched) override {
    if (keys == nullptr && count > 0) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_POINTER;
    ULONG done = 0;
    for (; done < count && Advance(); ++done) keys[done] = KeyOf(next_ - 1, (*records_)[next_ - 1].kind);
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    ULONG done = 0;
    while (done < count && Advance()) ++done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumEphemeris** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new EphemerisEnumerator(records_, kind_, next_);
    return S_OK;
  }

 private:
  // Moves past the next record of the chosen kind; false at the end.
  bool Advance() {
    while (next_ < records_->size()) {
      const uint8_t kind = (*records_)[next_++].kind;
      if (kind_ < 0 || kind == kind_) return true;
    }
    return false;
  }

  RecordList records_;
  int32_t kind_;
  std::size_t next_;
};

class EphemerisSource final : public RefCounted<IEphemerisSource> {
 public:
  explicit EphemerisSource(RecordList records) : records_(std::move(records)) {}

  HRESULT CreateEnumerator(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t kind,
                           IEnumEphemeris** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (reserved1 != 0 || reserved2 != 0 || reserved3 != 0 || kind < -1 ||
        kind > std::numeric_limits<uint8_t>::max())
      return E_INVALIDARG;
    *out = new EphemerisEnumerator(records_, kind, 0);
    return S_OK;
  }
  HRESULT ReadEphemeris(_EphemKey key, int32_t reserved, uint8_t* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    if (reserved != 0 || key.index >= records_->size()) return E_INVALIDARG;
    const EphemerisRecord& record = (*records_)[key.index];
    if (record.kind != EphemerisKindOf(key) || key.reserved != 0 || (key.kindWord & 0xFF) != 0) return E_INVALIDARG;
    std::memcpy(buffer + 1, record.bytes.data(), EphemerisRecordSize(record.kind));
    return S_OK;
  }

 private:
  RecordList records_;
};

}  // namespace

HRESULT CreateEphemerisSource(RecordList records, IEphemerisSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!records) return E_INVALIDARG;
  *out = new EphemerisSource(std::move(records));
  return S_OK;
}

}  // namespace kv::gnssraw
