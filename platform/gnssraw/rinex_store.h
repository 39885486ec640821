// The parsed raw data of one source: an observation file and the navigation
// files that came with it, read from their texts (the job keeps the texts,
// never paths). A store is immutable once built and may be shared by any
// number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gnssraw/gnss_time.h"

namespace kv::gnssraw {

// A file's text with the name it was imported under (messages name it).
struct NamedText {
  std::string name;
  std::string text;
};

struct RinexSource {
  NamedText observation;
  std::vector<NamedText> navigation;
};

// A line for the user: which file, which line (1-based; 0 for the whole
// file) and what happened.
struct ParseMessage {
  std::string file;
  uint32_t line = 0;
  std::string text;
};

// Satellite codes, one byte: GPS PRN as is, GLONASS 0x80 | slot,
// SBAS 0x40 | (PRN - 100).
constexpr uint8_t kGlonassCodeBit = 0x80;
constexpr uint8_t kSbasCodeBit = 0x40;
// 'G', 'R' or 'S' for a code, as RINEX names the system.
char SystemOfCode(uint8_t code);
int NumberOfCode(uint8_t code);  // PRN, slot, or PRN - 100

// One observation field as written: F14.3 value (kept as thousandths so it
// is written back digit for digit), loss-of-lock and strength digits
// (' ' when blank).
struct ObservationValue {
  int64_t thousandths = 0;
  char lossOfLock = ' ';
  char strength = ' ';
  bool present = false;

  double Value() const { return static_cast<double>(thousandths) / 1000.0; }
};

// A satellite of an epoch: its values, one per observation type of its
// system, in the header's order.
struct SatelliteObservations {
  uint8_t code = 0;
  uint32_t firstValue = 0;
  uint16_t valueCount = 0;
};

struct Epoch {
  GpsTime time;
  uint8_t flag = 0;  // 0 or 1; events are kept apart
  bool hasClockOffset = false;
  int64_t clockOffsetPicoseconds = 0;
  uint32_t firstSatellite = 0;
  uint16_t satelliteCount = 0;
  uint32_t line = 0;

  double ClockOffsetSeconds() const { return static_cast<double>(clockOffsetPicoseconds) * 1e-12; }
};

// Epoch records with flags 2 to 5: a kinematic segment starts (2), a new
// site occupation (3), header lines (4), an external event (5). The lines
// that follow them are kept as text.
struct EpochEvent {
  uint8_t flag = 0;
  std::optional<GpsTime> time;
  std::vector<std::string> lines;
  uint32_t line = 0;
  std::size_t nextEpoch = 0;  // index of the first observation epoch after it
};

struct ObservationHeader {
  int versionMajor = 2;
  int versionMinor = 10;  // hundredths: 2.11 -> 11, 3.04 -> 4
  char satelliteSystem = 'G';
  std::vector<std::string> lines;  // every header line as read, END OF HEADER last
  std::string markerName;
  std::string receiverNumber, receiverType, receiverVersion;
  std::string antennaNumber, antennaType;
  std::array<double, 3> approxPosition{};
  std::array<double, 3> antennaDeltaHEN{};
  // Observation types per system ('G', 'R', 'S'); RINEX 2 gives every
  // system the same list.
  std::map<char, std::vector<std::string>> observationTypes;
  std::optional<double> interval;
  std::string timeSystem;  // "GPS", "GLO", ...
  std::optional<int> leapSeconds;
};

// One navigation field (D19.12); blank fields are kept blank.
struct NavigationValue {
  double value = 0;
  bool present = false;
};

struct Ephemeris {
  uint8_t code = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;  // as written (RINEX 2 writes a fraction)
  // The three clock fields of the first line, then every broadcast-orbit
  // field in file order.
  std::vector<NavigationValue> values;
  uint32_t line = 0;
};

// A time-system correction: GPUT (GPS to UTC), GLUT (GLONASS to UTC), ...
struct TimeCorrection {
  std::string kind;
  double a0 = 0, a1 = 0;
  int64_t referenceTime = 0, referenceWeek = 0;
  // RINEX 2 GLONASS files give a reference date instead of week and time.
  std::optional<std::array<int, 3>> referenceDate;
};

struct NavigationFile {
  std::string name;
  int versionMajor = 2;
  int versionMinor = 10;
  char system = 'G';  // 'G', 'R' or 'M'
  std::vector<std::string> headerLines;
  // "GPSA", "GPSB" (RINEX 2 ION ALPHA / ION BETA) and other systems' sets.
  std::map<std::string, std::array<double, 4>> ionosphere;
  std::vector<TimeCorrection> timeCorrections;
  std::optional<int> leapSeconds;
  std::vector<Ephemeris> ephemerides;
};

struct RinexStore {
  std::string observationName;
  ObservationHeader header;
  std::vector<Epoch> epochs;  // strictly ascending times
  std::vector<SatelliteObservations> satellites;
  std::vector<ObservationValue> values;
  std::vector<EpochEvent> events;
  // Seconds added to the file's times to reach GPS time (leap seconds for a
  // file in UTC); the writer takes them off again.
  int64_t timeShiftSeconds = 0;
  std::vector<NavigationFile> navigation;
  std::map<int, int> glonassChannels;  // slot -> frequency channel

  std::span<const SatelliteObservations> SatellitesOf(const Epoch& epoch) const {
    return std::span(satellites).subspan(epoch.firstSatellite, epoch.satelliteCount);
  }
  std::span<const ObservationValue> ValuesOf(const SatelliteObservations& satellite) const {
    return std::span(values).subspan(satellite.firstValue, satellite.valueCount);
  }
  const std::vector<std::string>& TypesOf(uint8_t code) const;
  std::optional<int> GlonassChannel(int slot) const;
};

// The outcome of reading a source: a store, or the refusal of the
// observation file (naming the file and line); messages either way.
struct StoreOutcome {
  std::shared_ptr<const RinexStore> store;
  std::string refusal;
  std::vector<ParseMessage> messages;
};

StoreOutcome BuildRinexStore(const RinexSource& source);

// The same outcome for the same texts, parsed once per process however many
// threads ask at once. A store stays shared while someone holds it.
std::shared_ptr<const StoreOutcome> SharedRinexStore(const RinexSource& source);

}  // namespace kv::gnssraw
