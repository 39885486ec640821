#include "processing/engine/job/raw_epoch_probe.h"

#include <atomic>
#include <algorithm>
#include <limits>
#include <memory>

#include "platform/gnssraw/raw_data_interfaces.h"

namespace {

constexpr size_t kSatelliteCount = 24;  // u8
constexpr size_t kSignals = 200;
constexpr size_t kSignalSize = 28;
constexpr uint16_t kAnotherSignalFollows = 0x0080;
constexpr uint16_t kCarrierPhasePresent = 0x0200;
constexpr size_t kMaxScannedEntries = 24;

constexpr uint32_t kWholeRecord = 0x7;  // header, satellite and signal entries

// The host's GPS occupation with raw data answers IRawEpochSource.
bool ReadRawEpochSource(IPropertyObject* occupation, uint32_t* epoch_count, TRawEpochRecord* first_epoch) {
  ComPtr<IRawEpochSource> source;
  if (FAILED(occupation->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut())) || !source) return false;
  if (FAILED(source->GetEpochCount(epoch_count))) return false;
  if (*epoch_count == 0) return true;
  (*first_epoch)[kSatelliteCount] = static_cast<uint8_t>(kRawEpochSatelliteCapacity);
  return SUCCEEDED(source->ReadEpochs(0, 1, kRawEpochSatelliteCapacity, 0, kWholeRecord, first_epoch->data()));
}

std::atomic<RawEpochReader> current_reader{&ReadRawEpochSource};

uint16_t SignalFlags(const TRawEpochRecord& record, size_t entry) {
  const size_t at = kSignals + entry * kSignalSize;
  return static_cast<uint16_t>(record[at] | (record[at + 1] << 8));
}

}  // namespace

RawEpochReader SetRawEpochReader(RawEpochReader reader) {
  return current_reader.exchange(reader != nullptr ? reader : &ReadRawEpochSource);
}

uint8_t FirstEpochCarriesPhase(const TRawEpochRecord& record) {
  if (record[kSatelliteCount] == 0) return 0;
  for (size_t entry = 0; entry < kMaxScannedEntries; ++entry) {
    const uint16_t flags = SignalFlags(record, entry);
    if (flags & kCarrierPhasePresent) return 1;
    if (!(flags & kAnotherSignalFollows)) break;
  }
  return 0;
}

TRawEpochFacts ProbeRawEpochs(IPropertyObject* occupation) {
  TRawEpochFacts facts;
  uint32_t count = 0;
  auto record = std::make_unique<TRawEpochRecord>();
  record->fill(0);
  if (occupation == nullptr || !current_reader.load()(occupation, &count, record.get())) return facts;
  facts.epoch_count = static_cast<int32_t>(std::min<uint32_t>(count, std::numeric_limits<int32_t>::max()));
  if (count > 0) facts.first_epoch_flag = FirstEpochCarriesPhase(*record);
  return facts;
}
