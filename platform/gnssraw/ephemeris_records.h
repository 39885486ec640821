// Ephemeris records in the byte layouts the processing side reads, made
// from the navigation records of a store (GPS and GLONASS broadcast) or
// built in memory (precise positions, which RINEX does not carry), and a
// source that serves a list of them through IEphemerisSource.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gnssraw/ephemeris_interfaces.h"
#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw {

// The value the orbit formulas multiply semicircles by; RINEX gives
// radians, the records semicircles.
inline constexpr double kSemicirclePi = 3.1415926535898;

struct EphemerisRecord {
  uint8_t kind = kEphemerisGpsBroadcast;
  std::array<uint8_t, kGpsEphemerisBytes> bytes{};  // the first SizeOf(kind) count
};
uint32_t EphemerisRecordSize(uint8_t kind);

// GPS record: code 0, toe (s of week) 13, float Δn 33, M0 37, e 45, √A 53,
// floats Cic 61, Cis 65, Crc 69, Crs 73, Cuc 77, Cus 81, ω 85, Ω0 93,
// float Ω̇ 101, i0 105, float IDOT 113 (angles and rates in semicircles).
EphemerisRecord GpsEphemerisRecord(const Ephemeris& ephemeris);
// GLONASS record: slot 0, ms of the day 1 and day number 5 of the record
// time as the file gives it (UTC; days since 1980-01-06), doubles x, y, z
// 17, 25, 33 (km), floats vx, vy, vz 41, 45, 49 (km/s), ax, ay, az 53, 57,
// 61 (km/s²).
EphemerisRecord GlonassEphemerisRecord(const Ephemeris& ephemeris);
// Precise record: code 0, ms of the day 1 and day number 5 of the GPS
// time, doubles x, y, z 31, 39, 47 (km).
EphemerisRecord PreciseEphemerisRecord(uint8_t code, GpsTime time, const std::array<double, 3>& km);

// Every GPS and GLONASS broadcast record of the store's navigation files,
// in file order.
std::vector<EphemerisRecord> BroadcastEphemerisRecords(const RinexStore& store);

// GPS − UTC from a navigation file's LEAP SECONDS line (a GLONASS file's
// first), none when no navigation file gives it.
std::optional<int> NavigationLeapSeconds(const RinexStore& store);

// A source over a fixed list of records; keys are their places in it.
HRESULT CreateEphemerisSource(std::shared_ptr<const std::vector<EphemerisRecord>> records, IEphemerisSource** out);

}  // namespace kv::gnssraw
