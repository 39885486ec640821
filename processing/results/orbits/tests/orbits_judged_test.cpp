// Orbits judged from outside. By RTKLIB: every GPS record of three days of
// broadcast navigation at every grid slot within two hours of its toe
// (1 mm), every GLONASS record of two days within half an hour of tb (1 m:
// RTKLIB integrates in Earth-fixed axes with 60 s steps, these orbits in
// the inertial axes of tb with about 225 s steps); GLONASS also by numpy
// integrating the same equations (1 mm with the same steps, 0.25 m with
// 1 s steps); precise slots by numpy's cubic through the same samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/gnssraw/ephemeris_records.h"
#include "processing/results/orbits/orbit_fills.h"
#include "processing/results/orbits/tests/orbit_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace gr = kv::gnssraw;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int64_t kWeek = 604800;

std::string RunJudge(const std::vector<std::string>& arguments, int* status) {
  std::string command = kPython;
  for (const auto& a : arguments) command += " '" + a + "'";
  command += " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return "cannot run " + command;
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  *status = pclose(pipe);
  return output;
}

// toe as GPS seconds: the week of the record's clock time, moved by a week
// when toe lies more than half a week from it.
int64_t AbsoluteToe(const gr::Ephemeris& e) {
  const gr::GpsTime toc = gr::GpsTimeFromCalendar(
      {e.year, e.month, e.day, e.hour, e.minute, static_cast<int>(e.second), 0});
  const int64_t week = toc.seconds / kWeek * kWeek;
  const auto toe = static_cast<int64_t>(std::llround(e.values.at(11).value));
  int64_t absolute = week + toe;
  if (absolute - toc.seconds > kWeek / 2) absolute -= kWeek;
  if (absolute - toc.seconds < -kWeek / 2) absolute += kWeek;
  return absolute;
}

struct NavigationCase {
  std::string name;
  std::string path;
};

// The slots a record's orbit reaches and RTKLIB computes too; each line
// "G|R <record line> <PRN|slot> <GPS seconds> <x> <y> <z>".
void WriteGpsPositions(const gr::Ephemeris& e, const gr::EphemerisRecord& record, std::ostream& out) {
  const int64_t toe = AbsoluteToe(e);
  TSatPositionStore store;
  FillGpsSlots(store, TGpsEphemeris(record.bytes.data()), static_cast<uint32_t>(toe - 7200),
               static_cast<uint32_t>(toe + 7200), [&](uint8_t code, uint32_t slot, const triad& p) {
                 if (std::llabs(int64_t{slot} - toe) > 7200) return;
                 char line[160];
                 std::snprintf(line, sizeof line, "G %u %u %u %.6f %.6f %.6f\n", e.line, code, slot, p[0], p[1], p[2]);
                 out << line;
               });
}

void WriteGlonassPositions(const gr::Ephemeris& e, const gr::EphemerisRecord& record, int32_t gps_minus_utc,
                           std::ostream& out) {
  const TGlonassEphemeris ephemeris(record.bytes.data(), gps_minus_utc);
  uint32_t ms = 0, day = 0;
  std::memcpy(&ms, record.bytes.data() + 1, 4);
  std::memcpy(&day, record.bytes.data() + 5, 4);
  const int64_t tb = int64_t{day} * 86400 + ms / 1000 / 1800 * 1800 + 900 + gps_minus_utc;
  TSatPositionStore store;
  FillGlonassSlots(store, ephemeris, [&](uint8_t code, uint32_t slot, const triad& p) {
    if (std::llabs(int64_t{slot} - tb) > 1800) return;
    char line[160];
    std::snprintf(line, sizeof line, "R %u %u %u %.6f %.6f %.6f\n", e.line, code & 0x3F, slot, p[0], p[1], p[2]);
    out << line;
  });
}

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class RtklibOrbits : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(RtklibOrbits, EveryRecordAgreesWithRtklibNearItsReferenceTime) {
  ASSERT_EQ(access(kPython, X_OK), 0) << kPython << " is missing: the orbit judge needs it";
  const NavigationCase& file = GetParam();
  std::ifstream in(file.path, std::ios::binary);
  ASSERT_TRUE(in) << file.path;
  std::stringstream text;
  text << in.rdbuf();
  gr::RinexSource source{{"synt.o", kvresults::testing::SyntheticObservation(2012, 10, 31, 0, 1, 600)},
                         {{file.name, text.str()}}};
  const auto outcome = gr::BuildRinexStore(source);
  ASSERT_TRUE(outcome.store) << outcome.refusal;
  const auto& ephemerides = outcome.store->navigation.at(0).ephemerides;
  const auto records = gr::BroadcastEphemerisRecords(*outcome.store);
  ASSERT_EQ(records.size(), ephemerides.size());

  const fs::path positions =
      fs::temp_directory_path() / ("orbit-positions-" + std::to_string(getpid()) + "-" + file.name);
  const bool glonass = outcome.store->navigation.at(0).system == 'R';
  {
    std::ofstream out(positions);
    const int32_t gps_minus_utc = gr::NavigationLeapSeconds(*outcome.store).value_or(0);
    if (glonass) ASSERT_NE(gps_minus_utc, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (glonass)
        WriteGlonassPositions(ephemerides[i], records[i], gps_minus_utc, out);
      else
        WriteGpsPositions(ephemerides[i], records[i], out);
    }
  }
  int status = 0;
  const std::string verdict =
      RunJudge({KV_ORBIT_JUDGE, glonass ? "glonass" : "gps", file.path, positions.string()}, &status);
  EXPECT_EQ(status, 0) << verdict;
  std::printf("%s", verdict.c_str());
  if (glonass) {
    // The same positions against numpy's integration of the same equations.
    const std::string scheme = RunJudge({KV_GLONASS_SCHEME_JUDGE, file.path, positions.string()}, &status);
    EXPECT_EQ(status, 0) << scheme;
    std::printf("%s", scheme.c_str());
  }
  fs::remove(positions);
}

INSTANTIATE_TEST_SUITE_P(
    NavigationFiles, RtklibOrbits,
    ::testing::Values(NavigationCase{"brdc3050_12n", std::string(KV_SAMPLES_DIR) + "/gnss/brdc3050.12n"},
                      NavigationCase{"07590920_05n", std::string(KV_SAMPLES_DIR) + "/gnss/07590920.05n"},
                      NavigationCase{"brdc1820_10n", KV_ORBIT_TEST_DATA "/brdc1820.10n"},
                      NavigationCase{"brdc3050_12g", std::string(KV_SAMPLES_DIR) + "/gnss/brdc3050.12g"},
                      NavigationCase{"brdc0910_09g", std::string(KV_SAMPLES_DIR) + "/gnss/brdc0910.09g"}),
    [](const auto& info) { return info.param.name; });

// Between two slots the store's chord stands for the orbit: a few metres
// from it a second from a slot, about a kilometre mid-slot. Either side of
// every slot boundary within an hour of each satellite's reference time,
// at a few milliseconds, half a second and nearly a second from it (the
// fractions a 2, 5 or 10 Hz receiver meets), the position lies within 50 m
// of RTKLIB's orbit at that very time; a position taken from the wrong
// slot lies some 400 km off.
TEST(RtklibOrbitsBetweenSlots, PositionsEitherSideOfEverySlotBoundaryFollowTheOrbitAtTheirTime) {
  ASSERT_EQ(access(kPython, X_OK), 0) << kPython << " is missing: the orbit judge needs it";
  const std::string navigation = std::string(KV_SAMPLES_DIR) + "/gnss/07590920.05n";
  std::ifstream in(navigation, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto outcome = gr::BuildRinexStore(
      {{"07590920.05o", kvresults::testing::GnssSample("07590920.05o")}, {{"07590920.05n", text.str()}}});
  ASSERT_TRUE(outcome.store) << outcome.refusal;
  const auto& ephemerides = outcome.store->navigation.at(0).ephemerides;
  const auto records = gr::BroadcastEphemerisRecords(*outcome.store);
  ASSERT_EQ(records.size(), ephemerides.size());

  const fs::path positions = fs::temp_directory_path() / ("boundary-positions-" + std::to_string(getpid()));
  std::ofstream out(positions);
  std::set<uint8_t> seen;
  size_t written = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const uint8_t code = records[i].bytes[0] & 0x3F;
    if (!seen.insert(code).second) continue;  // the store serves each satellite from its first record
    const int64_t toe = AbsoluteToe(ephemerides[i]);
    TSatPositionStore store;
    FillGpsSlots(store, TGpsEphemeris(records[i].bytes.data()), static_cast<uint32_t>(toe - 3600),
                 static_cast<uint32_t>(toe + 3600));
    const uint32_t first = SlotFloor(static_cast<uint32_t>(toe - 3600));
    for (uint32_t boundary = first + kSlotSeconds; boundary + kSlotSeconds <= SlotCeil(toe + 3600);
         boundary += kSlotSeconds) {
      for (const double before : {1.0, 0.0}) {
        for (const double fraction : {0.004, 0.5, 0.996}) {
          const double t = boundary - before + fraction;
          const auto p = store.PositionAt(t, code);
          ASSERT_TRUE(p.has_value()) << int(code) << " at " << t;
          char line[160];
          std::snprintf(line, sizeof line, "G %u %u %.3f %.3f %.3f %.3f\n", ephemerides[i].line, code, t, (*p)[0],
                        (*p)[1], (*p)[2]);
          out << line;
          ++written;
        }
      }
    }
  }
  out.close();
  EXPECT_GT(written, seen.size() * 50 * 6);
  int status = 0;
  const std::string verdict = RunJudge({KV_ORBIT_JUDGE, "gps", navigation, positions.string(), "50"}, &status);
  EXPECT_EQ(status, 0) << verdict;
  std::printf("%s", verdict.c_str());
  fs::remove(positions);
}

}  // namespace

namespace {

// Precise positions sampled every 900 s from broadcast orbits (built in
// memory: RINEX carries none), interpolated onto the grid.
TEST(PreciseOrbits, SlotsFollowNumpysCubicThroughTheSameFourSamples) {
  ASSERT_EQ(access(kPython, X_OK), 0) << kPython << " is missing: the precise-orbit judge needs it";
  gr::RinexSource source{{"synt.o", kvresults::testing::SyntheticObservation(2012, 10, 31, 0, 1, 600)},
                         {{"brdc3050.12n", kvresults::testing::GnssSample("brdc3050.12n")}}};
  const auto outcome = gr::BuildRinexStore(source);
  ASSERT_TRUE(outcome.store);
  const auto records = gr::BroadcastEphemerisRecords(*outcome.store);
  const gr::GpsTime day = gr::GpsTimeFromCalendar({2012, 10, 31, 0, 0, 0, 0});
  const auto start = static_cast<uint32_t>(day.seconds + 3 * 3600 + 17), end = start + 4 * 3600;
  std::map<TSatSlotKey, TIntPoint3> table;
  std::set<uint8_t> seen;
  const fs::path file = fs::temp_directory_path() / ("precise-slots-" + std::to_string(getpid()));
  std::ofstream out(file);
  char line[160];
  for (const auto& record : records) {
    const uint8_t code = record.bytes[0];
    if (!seen.insert(code).second || seen.size() > 8) continue;
    const TGpsEphemeris orbit(record.bytes.data());
    // The last satellite gets three samples only: it must get no slots.
    const int samples = seen.size() == 8 ? 3 : 40;
    for (int k = 0; k < samples; ++k) {
      const int64_t t = day.seconds + 900 * k + (code % 3) * 30;  // not on the grid
      const triad p = orbit.PositionAt(static_cast<double>(t % 604800));
      const auto precise = gr::PreciseEphemerisRecord(code, {t, 0}, {p[0] / 1000, p[1] / 1000, p[2] / 1000});
      AddPreciseSample(table, precise.bytes.data());
    }
  }
  for (const auto& [key, p] : table) {
    std::snprintf(line, sizeof line, "S %u %u %d %d %d\n", key.code, key.time, p.x, p.y, p.z);
    out << line;
  }
  TSatPositionStore store;
  std::map<TSatSlotKey, triad> computed;
  FillPreciseSlots(store, table, start, end, [&](uint8_t code, uint32_t slot, const triad& p) {
    computed[{code, slot}] = p;
    std::snprintf(line, sizeof line, "P %u %u %.9f %.9f %.9f\n", code, slot, p[0], p[1], p[2]);
    out << line;
  });
  out.close();
  EXPECT_EQ(store.Slots().size(), 7u * ((SlotCeil(end) - SlotFloor(start)) / 128 + 1));
  // What is stored is each computed position rounded by +0.5 and truncation.
  for (const auto& [key, p] : computed) {
    const TIntPoint3* stored = store.Find(key.code, key.time);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->x, static_cast<int32_t>(std::trunc(p[0] + 0.5)));
    EXPECT_EQ(stored->y, static_cast<int32_t>(std::trunc(p[1] + 0.5)));
    EXPECT_EQ(stored->z, static_cast<int32_t>(std::trunc(p[2] + 0.5)));
  }
  int status = 0;
  const std::string verdict = RunJudge({KV_PRECISE_CUBIC_JUDGE, file.string()}, &status);
  fs::remove(file);
  EXPECT_EQ(status, 0) << verdict;
  std::printf("%s", verdict.c_str());
}

}  // namespace
