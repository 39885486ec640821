#include "platform/gnssraw/split.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/host/host_calls.h"

namespace {

namespace rec = kv::gnssraw::record;

// Occupation properties the split sets itself; everything else is copied.
constexpr int32_t kName = 1, kStart = 6, kEnd = 7, kDuration = 8, kSpanStart = 9, kSpanEnd = 10;
constexpr int32_t kDisabledSatellites = 101;
// The occupation's raw data changed (its epochs are other ones now).
constexpr int32_t kEventRawDataChanged = 70;
constexpr uint64_t kNanosPerSecond = 1000000000;

// An epoch's exact time, nanoseconds since the epoch of GPS time.
uint64_t EpochTimeNs(const uint8_t* record) {
  uint32_t seconds = 0, rest = 0;
  uint16_t ms = 0;
  std::memcpy(&seconds, record + rec::kGpsSeconds, 4);
  std::memcpy(&ms, record + rec::kMilliseconds, 2);
  std::memcpy(&rest, record + rec::kNanoseconds, 4);
  return seconds * kNanosPerSecond + ms * uint64_t{1000000} + rest % 1000000;
}

uint64_t Milliseconds(uint64_t ns) { return (ns + 500000) / 1000000; }

TStoredBinValue TimeValue(const _bin_value_descr& descr, uint64_t ns) {
  const uint32_t words[2] = {static_cast<uint32_t>(ns / kNanosPerSecond), static_cast<uint32_t>(ns % kNanosPerSecond)};
  return TStoredBinValue({descr.type, 8, 1}, words);
}

bool ReadTime(const TComPropertyObject& o, int32_t id, uint64_t* ns, _bin_value_descr* descr) {
  TStoredBinValue v;
  if (FAILED(o.get_value(id, v)) || v.GetByteSize() != 8 || v.GetData() == nullptr) return false;
  uint32_t words[2];
  std::memcpy(words, v.GetData(), 8);
  *ns = words[0] * kNanosPerSecond + words[1];
  *descr = v.GetDescr();
  return true;
}

// The flags of the epochs [first, first + count) of an occupation of
// `total` epochs, re-indexed for an occupation of `count` epochs.
std::vector<uint8_t> PartFlags(const std::vector<uint8_t>& flags, uint32_t total, uint32_t first, uint32_t count) {
  std::vector<uint8_t> part;
  for (size_t index = 0; index < flags.size(); ++index) {
    const size_t epoch = index % total;
    const size_t code = index / total;
    if (epoch < first || epoch >= first + count || flags[index] == 0) continue;
    const size_t moved = epoch - first + size_t{count} * code;
    if (part.size() <= moved) part.resize(moved + 1, 0);
    part[moved] = flags[index];
  }
  return part;
}

HRESULT WriteFlags(const TComPropertyObject& o, const std::vector<uint8_t>& flags, POExecutionContext* ctx) {
  HRESULT hr = o.set_value_dims(kDisabledSatellites, static_cast<uint32_t>(flags.size()), true, ctx);
  for (size_t i = 0; i < flags.size() && SUCCEEDED(hr); ++i) {
    hr = o.set_value(kDisabledSatellites, TStoredBinValue::Of(kBinUnsigned, flags[i]), static_cast<int32_t>(i), true,
                     ctx);
  }
  return hr;
}

// Every property of the original but the name, the span, the duration,
// the flags, the owner and the sets; values the new object refuses (read-
// only or derived ones) are left to it.
void CopyProperties(const TComPropertyObject& from, const TComPropertyObject& to, POExecutionContext* ctx) {
  IPropertyObjectFactory* factory = from->GetMapFactory();
  if (factory == nullptr) return;
  int32_t id = 0;
  for (uint32_t i = 0; factory->EnumerateProp(i, &id) == S_OK; ++i) {
    if (id == kName || (id >= kStart && id <= kSpanEnd) || id == kDisabledSatellites || id == kPropOwner) continue;
    uint32_t flags = 0;
    factory->get_PropFlags(id, &flags);
    if ((flags & kPropFlagSet) != 0) continue;
    if ((flags & kPropFlagObject) != 0) {
      const TComPropertyObject linked = from.get_object(id);
      if (linked) to.set_object(id, linked.get(), true, ctx);
      continue;
    }
    if (from->IsValidProperty(id) != S_OK) continue;
    uint32_t elements = 1;
    if (from->get_ValueDims(id, &elements) != S_OK || elements == 0) elements = 1;
    for (uint32_t e = 0; e < elements; ++e) {
      TStoredBinValue v;
      if (SUCCEEDED(from.get_value(id, v, static_cast<int32_t>(e))) && v.GetType() != kBinNone)
        to.set_value(id, v, static_cast<int32_t>(e), true, ctx);
    }
  }
}

}  // namespace

std::string SplitPartName(const std::string& name, size_t part) {
  return part == 0 ? name : name + " " + std::to_string(part + 1);
}

HRESULT Split(const std::vector<TSplitPoint>& points, TComPropertyObject occupation, IUnknown* environment,
              std::vector<TComPropertyObject>* made) {
  if (!occupation) return E_POINTER;
  if (points.empty()) return E_INVALIDARG;
  ComPtr<IRawEpochSource> raw;
  if (FAILED(occupation->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut())) || !raw) return E_NOINTERFACE;
  uint32_t total = 0;
  if (FAILED(raw->GetEpochCount(&total))) return E_NOINTERFACE;

  // Every point first: a refused one changes nothing.
  std::vector<uint64_t> boundaries;  // the split epochs' exact times
  std::vector<uint32_t> firsts;      // and their indexes
  std::array<uint8_t, rec::kSize> record{};
  for (const TSplitPoint& point : points) {
    if (point.epoch_index <= 0 || static_cast<uint32_t>(point.epoch_index) >= total) return E_INVALIDARG;
    if (!firsts.empty() && static_cast<uint32_t>(point.epoch_index) <= firsts.back()) return E_INVALIDARG;
    record.fill(0);
    if (raw->ReadEpochs(static_cast<uint32_t>(point.epoch_index), 1, 0, 0, rec::kContentHeader, record.data()) != S_OK)
      return E_INVALIDARG;
    const uint64_t epoch_ns = EpochTimeNs(record.data());
    const uint64_t point_ns = point.time.Seconds() * kNanosPerSecond + point.time.Nanoseconds();
    if (Milliseconds(epoch_ns) != Milliseconds(point_ns)) return E_INVALIDARG;
    boundaries.push_back(epoch_ns);
    firsts.push_back(static_cast<uint32_t>(point.epoch_index));
  }
  uint64_t start = 0, end = 0;
  _bin_value_descr time_descr, end_descr;
  if (!ReadTime(occupation, kStart, &start, &time_descr) || !ReadTime(occupation, kEnd, &end, &end_descr))
    return E_INVALIDARG;
  TStoredBinValue duration_probe;
  occupation.get_value(kDuration, duration_probe);
  const _bin_value_descr duration_descr = duration_probe.GetByteSize() == 8 ? duration_probe.GetDescr() : time_descr;

  std::vector<uint8_t> flags;
  uint32_t flag_count = 0;
  if (occupation->get_ValueDims(kDisabledSatellites, &flag_count) == S_OK) {
    flags.resize(flag_count, 0);
    for (uint32_t i = 0; i < flag_count; ++i) {
      TStoredBinValue v;
      if (SUCCEEDED(occupation.get_value(kDisabledSatellites, v, static_cast<int32_t>(i))) && v.GetByteSize() == 1)
        flags[i] = *static_cast<const uint8_t*>(v.GetData());
    }
  }
  TStoredBinValue name_value;
  occupation.get_value(kName, name_value);
  const std::string name = name_value.GetType() == kBinText && name_value.GetData() != nullptr
                               ? static_cast<const char*>(name_value.GetData())
                               : std::string();
  GUID clsid{};
  occupation->get_CLSID(&clsid);
  const TComPropertyObject job = occupation.get_object(kPropOwner);

  POExecutionContext context;
  HRESULT hr = context.Init("Split", environment, true);
  if (FAILED(hr)) return hr;
  std::vector<TComPropertyObject> parts{occupation};
  for (size_t p = 1; p <= firsts.size() && SUCCEEDED(hr); ++p) {
    ComPtr<IPropertyObject> object;
    hr = KVCoGetNewObj(clsid, environment, &object);
    if (FAILED(hr) || !object) {
      hr = FAILED(hr) ? hr : E_OUTOFMEMORY;
      break;
    }
    TComPropertyObject part(object.Get());
    CopyProperties(occupation, part, &context);
    hr = part.set_value(kName, TStoredBinValue::Text(SplitPartName(name, p)), 0, true, &context);
    parts.push_back(part);
  }
  // Part p runs from its split epoch (the original from its start) to the
  // next split epoch (the last to the original's former end).
  for (size_t p = 0; p < parts.size() && SUCCEEDED(hr); ++p) {
    const TComPropertyObject& part = parts[p];
    const uint64_t from = p == 0 ? start : boundaries[p - 1];
    const uint64_t to = p < boundaries.size() ? boundaries[p] : end;
    const uint32_t first = p == 0 ? 0 : firsts[p - 1];
    const uint32_t count = (p < firsts.size() ? firsts[p] : total) - first;
    if (p > 0) {
      for (int32_t id : {kStart, kSpanStart})
        if (SUCCEEDED(hr)) hr = part.set_value(id, TimeValue(time_descr, from), 0, true, &context);
    }
    for (int32_t id : {kEnd, kSpanEnd})
      if (SUCCEEDED(hr)) hr = part.set_value(id, TimeValue(end_descr, to), 0, true, &context);
    if (SUCCEEDED(hr)) hr = part.set_value(kDuration, TimeValue(duration_descr, to - from), 0, true, &context);
    const std::vector<uint8_t> part_flags = PartFlags(flags, total, first, count);
    if (SUCCEEDED(hr) && (p > 0 ? !part_flags.empty() : !flags.empty())) hr = WriteFlags(part, part_flags, &context);
    if (SUCCEEDED(hr) && p > 0 && job) hr = part.set_object(kPropOwner, job.get(), true, &context);
    if (SUCCEEDED(hr)) context.AddEvent(part.get(), kEventRawDataChanged, nullptr);
  }
  if (FAILED(hr)) return hr;  // the unreleased context undoes what was done
  hr = context.Release(true, false);
  if (SUCCEEDED(hr) && made != nullptr) made->insert(made->end(), parts.begin() + 1, parts.end());
  return hr;
}
