// Reading the fields of a 2216-byte raw epoch record (the raw-data
// library's layout) that the epoch lists show. A record is outside input:
// its satellite count is clamped to the record's 24 entries wherever
// entries are read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/gnssraw/raw_epoch_record.h"

namespace epochgrid {

namespace rec = kv::gnssraw::record;

// Solution flags (offset 32).
inline constexpr uint16_t kSolPosition = 0x0001;
inline constexpr uint16_t kSolClockOffset = 0x0002;
inline constexpr uint16_t kSolPdop = 0x0004;
inline constexpr uint16_t kSolVelocity = 0x0008;
inline constexpr uint16_t kSolClockDrift = 0x0010;
inline constexpr uint16_t kSolKindMask = 0x01C0;
inline constexpr uint16_t kSolStandalone = 0x0040;
inline constexpr uint16_t kSolCodeDifferential = 0x0080;
inline constexpr uint16_t kSolPhaseFloat = 0x00C0;
inline constexpr uint16_t kSolPhaseFixed = 0x0100;
inline constexpr uint16_t kSolHardware = 0x0200;
inline constexpr uint16_t kSolSoftware = 0x0400;
inline constexpr uint16_t kSolSourceMask = 0x0600;

// Record offsets beyond the raw-data library's own constants.
inline constexpr size_t kOffPdop = 66;
inline constexpr size_t kOffVelocityX = 70;
inline constexpr size_t kOffClockDrift = 82;
inline constexpr uint16_t kSignalSmoothingPresent = 0x0800;

struct TRawEpochRecord {
  std::array<uint8_t, rec::kSize> bytes{};

  template <class T>
  T At(size_t offset) const {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  void Put(size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }

  // Set before a read: capacity 24, the two array fields as offsets.
  void PrepareForRead() {
    bytes[rec::kSatelliteCount] = static_cast<uint8_t>(rec::kMaxSatellites);
    bytes[rec::kPhaseFrequencies] = 0;
    Put<uint32_t>(rec::kSatelliteArrayField, static_cast<uint32_t>(rec::kSatellites));
    Put<uint32_t>(rec::kSignalArrayField, static_cast<uint32_t>(rec::kSignals));
  }

  uint32_t Seconds() const { return At<uint32_t>(rec::kGpsSeconds); }
  uint16_t Milliseconds() const { return At<uint16_t>(rec::kMilliseconds); }
  // The count as stored (what the "Satellites" column would otherwise show).
  uint8_t StoredSatelliteCount() const { return bytes[rec::kSatelliteCount]; }
  uint32_t SatelliteCount() const {
    return std::min<uint32_t>(bytes[rec::kSatelliteCount], static_cast<uint32_t>(rec::kMaxSatellites));
  }
  uint16_t SolutionFlags() const { return At<uint16_t>(rec::kSolutionFlags); }
  double X() const { return At<double>(rec::kPositionX); }
  double Y() const { return At<double>(rec::kPositionX + 8); }
  double Z() const { return At<double>(rec::kPositionX + 16); }
  double ClockOffset() const { return At<double>(rec::kClockOffset); }
  float Pdop() const { return At<float>(kOffPdop); }
  float Velocity(int axis) const { return At<float>(kOffVelocityX + 4 * static_cast<size_t>(axis)); }
  float ClockDrift() const { return At<float>(kOffClockDrift); }

  // Satellite i (below 24).
  uint8_t SatelliteCode(uint32_t i) const { return bytes[rec::kSatellites + rec::kSatelliteSize * i + rec::kSatelliteCode]; }
  uint8_t Elevation(uint32_t i) const { return bytes[rec::kSatellites + rec::kSatelliteSize * i + rec::kElevation]; }

  // Signal j (0 to 2) of satellite i (below 24).
  size_t SignalOffset(uint32_t i, uint32_t j) const { return rec::kSignals + rec::kSignalSize * (3 * i + j); }
  uint16_t SignalFlags(uint32_t i, uint32_t j) const { return At<uint16_t>(SignalOffset(i, j) + rec::kSignalFlags); }
  uint8_t SignalToNoise(uint32_t i, uint32_t j) const { return bytes[SignalOffset(i, j) + rec::kSignalToNoise]; }
  double Pseudorange(uint32_t i, uint32_t j) const { return At<double>(SignalOffset(i, j) + rec::kPseudorange); }
  double CarrierPhase(uint32_t i, uint32_t j) const { return At<double>(SignalOffset(i, j) + rec::kCarrierPhase); }
  float Doppler(uint32_t i, uint32_t j) const { return At<float>(SignalOffset(i, j) + rec::kDoppler); }
  float Smoothing(uint32_t i, uint32_t j) const { return At<float>(SignalOffset(i, j) + rec::kSmoothing); }
};
static_assert(sizeof(TRawEpochRecord) == rec::kSize);

// The rows' item data.
struct TEpochItem {
  int32_t epoch = 0;
  TRawEpochRecord* record = nullptr;  // owned
};

struct TEpochContentsItem {
  int32_t epoch = 0;
  int32_t satellite = 0;
  int32_t signal = 0;
  const TRawEpochRecord* record = nullptr;  // the epoch row's
  uint8_t disabled = 0;
  uint8_t first_signal = 0;
};

// Frees an epoch row's data: its record, then the item.
inline void FreeEpochItem(TEpochItem* item) {
  if (item == nullptr) return;
  delete item->record;
  delete item;
}

}  // namespace epochgrid
