#include "platform/gnssraw/ephemeris_records.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kv::gnssraw {
namespace {

static_assert(std::endian::native == std::endian::little, "the records are little-endian");

// Field places in a navigation record's values: the three clock terms, then
// the broadcast orbit lines in file order.
enum GpsValue : std::size_t {
  kCrs = 4, kDeltaN, kM0, kCuc, kE, kCus, kSqrtA, kToe, kCic, kOmega0, kCis, kI0, kCrc, kOmega, kOmegaDot, kIdot
};
enum GlonassValue : std::size_t { kX = 3, kVx, kAx, kY = 7, kVy, kAy, kZ = 11, kVz, kAz };

double ValueAt(const Ephemeris& e, std::size_t place) {
  return place < e.values.size() && e.values[place].present ? e.values[place].value : 0.0;
}

template <class T>
void Put(EphemerisRecord& record, std::size_t offset, T value) {
  std::memcpy(record.bytes.data() + offset, &value, sizeof value);
}

void PutTime(EphemerisRecord& record, GpsTime time) {
  const int64_t day = time.seconds / 86400;
  const int64_t ms = (time.seconds % 86400) * 1000 + time.nanoseconds / 1000000;
  Put(record, 1, static_cast<uint32_t>(ms));
  Put(record, 5, static_cast<uint32_t>(day));
}

}  // namespace

uint32_t EphemerisRecordSize(uint8_t kind) {
  switch (kind) {
    case kEphemerisGpsBroadcast:
      return kGpsEphemerisBytes;
    case kEphemerisGlonassBroadcast:
      return kGlonassEphemerisBytes;
    case kEphemerisPrecise:
      return kPreciseEphemerisBytes;
    default:
      return 0;
  }
}

EphemerisRecord GpsEphemerisRecord(const Ephemeris& e) {
  EphemerisRecord r;
  r.kind = kEphemerisGpsBroadcast;
  const auto semicircles = [&](std::size_t place) { return ValueAt(e, place) / kSemicirclePi; };
  r.bytes[0] = e.code;
  Put(r, 13, static_cast<uint32_t>(std::llround(ValueAt(e, kToe))));
  Put(r, 33, static_cast<float>(semicircles(kDeltaN)));
  Put(r, 37, semicircles(kM0));
  Put(r, 45, ValueAt(e, kE));
  Put(r, 53, ValueAt(e, kSqrtA));
  Put(r, 61, static_cast<float>(ValueAt(e, kCic)));
  Put(r, 65, static_cast<float>(ValueAt(e, kCis)));
  Put(r, 69, static_cast<float>(ValueAt(e, kCrc)));
  Put(r, 73, static_cast<float>(ValueAt(e, kCrs)));
  Put(r, 77, static_cast<float>(ValueAt(e, kCuc)));
  Put(r, 81, static_cast<float>(ValueAt(e, kCus)));
  Put(r, 85, semicircles(kOmega));
  Put(r, 93, semicircles(kOmega0));
  Put(r, 101, static_cast<float>(semicircles(kOmegaDot)));
  Put(r, 105, semicircles(kI0));
  Put(r, 113, static_cast<float>(semicircles(kIdot)));
  return r;
}

EphemerisRecord GlonassEphemerisRecord(const Ephemeris& e) {
  EphemerisRecord r;
  r.kind = kEphemerisGlonassBroadcast;
  r.bytes[0] = static_cast<uint8_t>(e.code & 0x3F);
  const double whole = std::floor(e.second);
  const auto nanoseconds = static_cast<uint32_t>(std::llround((e.second - whole) * 1e9));
  PutTime(r, GpsTimeFromCalendar({e.year, e.month, e.day, e.hour, e.minute, static_cast<int>(whole), nanoseconds}));
  Put(r, 17, ValueAt(e, kX));
  Put(r, 25, ValueAt(e, kY));
  Put(r, 33, ValueAt(e, kZ));
  Put(r, 41, static_cast<float>(ValueAt(e, kVx)));
  Put(r, 45, static_cast<float>(ValueAt(e, kVy)));
  Put(r, 49, static_cast<float>(ValueAt(e, kVz)));
  Put(r, 53, static_cast<float>(ValueAt(e, kAx)));
  Put(r, 57, static_cast<float>(ValueAt(e, kAy)));
  Put(r, 61, static_cast<float>(ValueAt(e, kAz)));
  return r;
}

EphemerisRecord PreciseEphemerisRecord(uint8_t code, GpsTime time, const std::array<double, 3>& km) {
  EphemerisRecord r;
  r.kind = kEphemerisPrecise;
  r.bytes[0] = code;
  PutTime(r, time);
  Put(r, 31, km[0]);
  Put(r, 39, km[1]);
  Put(r, 47, km[2]);
  return r;
}

std::vector<EphemerisRecord> BroadcastEphemerisRecords(const RinexStore& store) {
  std::vector<EphemerisRecord> records;
  for (const NavigationFile& file : store.navigation)
    for (const Ephemeris& e : file.ephemerides) {
      const char system = SystemOfCode(e.code);
      if (system == 'G') records.push_back(GpsEphemerisRecord(e));
      if (system == 'R') records.push_back(GlonassEphemerisRecord(e));
    }
  return records;
}

std::optional<int> NavigationLeapSeconds(const RinexStore& store) {
  std::optional<int> any;
  for (const NavigationFile& file : store.navigation) {
    if (!file.leapSeconds) continue;
    if (file.system == 'R') return file.leapSeconds;
    if (!any) any = file.leapSeconds;
  }
  return any;
}

}  // namespace kv::gnssraw
