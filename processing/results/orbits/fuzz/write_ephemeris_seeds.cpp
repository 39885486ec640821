// Writes the seed corpus of fuzz_ephemeris_records: the broadcast records of
// the sample navigation files over spans of their days, and precise records
// sampled every 900 s from GPS orbits (RINEX carries none), laid out as the
// fuzz target reads its input.
//   write_ephemeris_seeds <corpus folder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gnssraw/ephemeris_records.h"

namespace {

namespace fs = std::filesystem;
using namespace kv::gnssraw;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A one-epoch observation text: the reader wants one beside navigation.
std::string Observation(int year) {
  const auto line = [](std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label + "\n";
  };
  return line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") + line("SEED", "MARKER NAME") +
         line("     1    C1", "# / TYPES OF OBSERV") + line("", "END OF HEADER") + " " +
         std::to_string(year % 100 / 10) + std::to_string(year % 10) + " 10 31  0  0  0.0000000  0  1G03\n" +
         "  24767686.375\n";
}

std::vector<EphemerisRecord> Records(const std::string& navigation, int year) {
  RinexSource source{{"seed.o", Observation(year)}, {{navigation, Read(fs::path(KV_SAMPLES_DIR) / "gnss" / navigation)}}};
  const StoreOutcome outcome = BuildRinexStore(source);
  if (!outcome.store) return {};
  return BroadcastEphemerisRecords(*outcome.store);
}

// Head: start, length, GPS - UTC, flags; then key, read flag, record.
std::string Input(uint32_t start, uint16_t length, int8_t gps_minus_utc, const std::vector<EphemerisRecord>& records) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &start, 4);
  std::memcpy(bytes.data() + 4, &length, 2);
  bytes[6] = static_cast<char>(gps_minus_utc);
  uint32_t index = 0;
  for (const EphemerisRecord& record : records) {
    _EphemKey key{index++, 0, static_cast<uint16_t>(record.kind << 8)};
    bytes.append(reinterpret_cast<const char*>(&key), sizeof key);
    bytes.push_back('\0');
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  return bytes;
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_ephemeris_seeds <corpus folder>\n";
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  const auto day2012 = static_cast<uint32_t>(GpsTimeFromCalendar({2012, 10, 31, 0, 0, 0, 0}).seconds);
  const auto day2005 = static_cast<uint32_t>(GpsTimeFromCalendar({2005, 4, 2, 0, 0, 0, 0}).seconds);
  const std::vector<EphemerisRecord> gps = Records("brdc3050.12n", 2012);
  const std::vector<EphemerisRecord> glonass = Records("brdc3050.12g", 2012);
  const std::vector<EphemerisRecord> sample = Records("07590920.05n", 2005);
  if (gps.empty() || glonass.empty() || sample.empty()) {
    std::cerr << "write_ephemeris_seeds: the sample navigation files do not read\n";
    return 1;
  }
  const auto first = [](const std::vector<EphemerisRecord>& all, size_t n) {
    return std::vector<EphemerisRecord>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
  };
  Write(out / "gps-two-hours", Input(day2012, 7200, 16, first(gps, 24)));
  Write(out / "glonass", Input(day2012, 3600, 16, first(glonass, 24)));
  Write(out / "sample-hour", Input(day2005, 3600, 13, first(sample, 12)));
  // Precise samples of two satellites every 900 s, then broadcast records.
  std::vector<EphemerisRecord> mixed;
  for (int satellite = 0; satellite < 2; ++satellite) {
    const EphemerisRecord& orbit = gps[static_cast<size_t>(satellite)];
    double sqrt_a = 0;
    std::memcpy(&sqrt_a, orbit.bytes.data() + 53, 8);
    for (int k = 0; k < 8; ++k) {
      // A circle of the orbit's radius stands for the orbit: the fill only
      // needs four samples of one satellite around each slot.
      const double angle = 0.1 * k, radius = sqrt_a * sqrt_a / 1000.0;
      mixed.push_back(PreciseEphemerisRecord(orbit.bytes[0], {day2012 + 900 * k, 0},
                                             {radius * std::cos(angle), radius * std::sin(angle), 100.0 * k}));
    }
  }
  for (const auto& more : {first(gps, 6), first(glonass, 6)}) mixed.insert(mixed.end(), more.begin(), more.end());
  Write(out / "precise-and-broadcast", Input(day2012 + 600, 5400, 16, mixed));
  std::cout << "write_ephemeris_seeds: 4 seeds in " << out.string() << "\n";
  return 0;
}
