// The DOPs of observations judged by numpy (dops_judge.py), which reads
// the same RINEX observation and navigation files and computes its own
// orbits, common epochs, visibility and DOPs: the sample pair 0759-3040,
// a fan ray over it, and GPS+GLONASS occupations of 2012-10-31 over the
// broadcast files of that day.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/propobj/property_access.h"
#include "platform/geo/geo_calc.h"
#include "processing/results/dops/tests/dop_run_fixture.h"
#include "processing/results/dops/tests/python_judge.h"

namespace {

namespace fs = std::filesystem;
using kvresults::testing::ApproxPosition;
using kvresults::testing::DopRunTest;
using kvresults::testing::JsonNumber;
using kvresults::testing::JsonXyz;
using kvresults::testing::PythonJudgeAgrees;
using kvresults::testing::SampleFile;

// What the program computed for one observation, as the judge reads it.
struct TJudgedObservation {
  std::string name;
  int32_t mask = 0;
  std::vector<fs::path> navigation;
  // One base-rover combination: `a` and stations[0] belong to the base, `b` and stations[1] to the
  // rover. The epochs stay empty until the session's observer fills them during the computation.
  struct Pair {
    fs::path a, b;
    std::array<double, 3> stations[2];
    // First and last GPS time of the ray in total milliseconds. A plain vector leaves it empty,
    // which the JSON shows as null.
    std::optional<std::pair<int64_t, int64_t>> ray;
    std::vector<TCountDOPsSession::TEpochDops> epochs;
  };
  std::vector<Pair> pairs;
  bool valid = false;
  double hdop = 0, vdop = 0;

  // Writes one case as a single JSON object. The name and the paths go in verbatim, without
  // escaping, so they must contain no quote or backslash.
  std::string Json() const {
    std::ostringstream out;
    out << "{\"name\": \"" << name << "\", \"mask\": " << mask << ", \"nav\": [";
    for (size_t i = 0; i < navigation.size(); ++i) out << (i ? ", " : "") << "\"" << navigation[i].string() << "\"";
    out << "], \"pairs\": [";
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Pair& p = pairs[i];
      out << (i ? ", " : "") << "{\"a\": \"" << p.a.string() << "\", \"b\": \"" << p.b.string()
          << "\", \"stations\": [" << JsonXyz(p.stations[0]) << ", " << JsonXyz(p.stations[1]) << "], \"ray\": ";
      if (p.ray)
        out << "[" << p.ray->first << ", " << p.ray->second << "]";
      else
        out << "null";
      out << ", \"epochs\": [";
      for (size_t k = 0; k < p.epochs.size(); ++k) {
        const auto& e = p.epochs[k];
        // Each epoch becomes an array of six numbers told apart only by position: time, weight,
        // then HDOP and VDOP at index 0, then both at index 1. The judge's reading has to change
        // along with this order.
        out << (k ? ", " : "") << "[" << e.milliseconds << ", " << JsonNumber(e.weight) << ", " << JsonNumber(e.hdop[0])
            << ", " << JsonNumber(e.vdop[0]) << ", " << JsonNumber(e.hdop[1]) << ", " << JsonNumber(e.vdop[1]) << "]";
      }
      out << "]}";
    }
    out << "], \"valid\": " << (valid ? "true" : "false") << ", \"hdop\": " << JsonNumber(hdop)
        << ", \"vdop\": " << JsonNumber(vdop) << "}";
    return out.str();
  }
};

struct DopsJudgedTest : DopRunTest {
  // Creates the session on first use and returns the same one afterwards, so whatever a case
  // leaves in it, such as the observer or the position store, is still there for the next. The
  // cast down from the interface gives access to the computing methods that the cases call
  // directly.
  TCountDOPsSession* Session() {
    if (!session) EXPECT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
    return dynamic_cast<TCountDOPsSession*>(session.Get());
  }

  // Occupations by identity: their RINEX file and navigation files.
  struct TSource {
    fs::path file;
    std::vector<fs::path> navigation;
    std::array<double, 3> xyz{};
  };
  // Imports the file, notes its source and gives it a table point at `xyz`. Compute looks
  // occupations up with at(), which throws for one that was not made here. When the import fails
  // nothing is noted and null comes back, so the tests assert on the result before using it.
  ComPtr<IPropertyObject> Occupation(const fs::path& file, const std::vector<fs::path>& navigation,
                                     const std::array<double, 3>& xyz) {
    auto occupation = Import(file, navigation);
    if (occupation) {
      sources[occupation.Get()] = {file, navigation, xyz};
      TablePoint(occupation.Get(), xyz);
    }
    return occupation;
  }

  // The observation's DOPs as the session computes them, with every
  // epoch that carried weight; a fan ray's store holds its bases' orbits.
  TJudgedObservation Compute(const std::string& name, IPropertyObject* observation, int32_t mask,
                             TProcRay* ray = nullptr) {
    TJudgedObservation judged;
    judged.name = name;
    judged.mask = mask;
    TCountDOPsSession* dops = Session();
    // Maps a base and rover to their index in judged.pairs. The observer captures the map by
    // reference, so it may be set while the map is still empty, but the loops below must have
    // filled it before ObservationDOP runs. The key is ordered: a pair reported as rover, base
    // would make at() throw.
    std::map<std::pair<IPropertyObject*, IPropertyObject*>, size_t> pair_of;
    dops->SetEpochObserver([&](IPropertyObject* a, IPropertyObject* b, const TCountDOPsSession::TEpochDops& e) {
      judged.pairs[pair_of.at({a, b})].epochs.push_back(e);
    });
    const TComPropertyObjectSet bases(observation, 55, nullptr), rovers(observation, 56, nullptr);
    for (uint32_t i = 0; i < bases.count(); ++i) {
      const TSource& base = sources.at(bases.get_at(i).get());
      // The judge is given the navigation files of the bases only. For the backward vector
      // 3040-0759 that is 30400920.05n, not the file of 0759.
      judged.navigation.insert(judged.navigation.end(), base.navigation.begin(), base.navigation.end());
      for (uint32_t k = 0; k < rovers.count(); ++k) {
        const TSource& rover = sources.at(rovers.get_at(k).get());
        pair_of[{bases.get_at(i).get(), rovers.get_at(k).get()}] = judged.pairs.size();
        TJudgedObservation::Pair pair{base.file, rover.file, {base.xyz, rover.xyz}, {}, {}};
        if (ray != nullptr) {
          // A ray has a solved position of its own, which replaces the rover's table point as the
          // second station.
          pair.stations[1] = ray->position;
          // Property 7 is the start and property 8 a duration, so the end is their sum: a ray of
          // 150000 ms gives the window [start, start + 150000].
          const int64_t start = TGPSTimeMS(IPropertyObject_GetTime(observation, 7)).TotalMilliseconds();
          pair.ray = {start, start + TGPSTimeMS(IPropertyObject_GetTime(observation, 8)).TotalMilliseconds()};
        }
        judged.pairs.push_back(pair);
      }
    }
    if (ray != nullptr) {
      // The session is shared by the cases, so positions left from an earlier one are dropped
      // before the bases' orbits are filled in. Without a ray the store is not touched here.
      dops->PositionStore().Clear();
      for (uint32_t i = 0; i < bases.count(); ++i) dops->PositionStore().FillFromOccupation(bases.get_at(i).get());
    }
    // The epochs reach the observer during this call, and the two DOPs are written straight into
    // the result.
    judged.valid = dops->ObservationDOP(observation, &judged.hdop, &judged.vdop, mask, ray);
    // The observer refers to locals of this method while the session lives on, so it has to be
    // taken off before returning.
    dops->SetEpochObserver({});
    return judged;
  }

  ::testing::AssertionResult JudgeAgrees(const std::vector<TJudgedObservation>& cases) {
    const fs::path json = folder / "dops.json";
    {
      // The inner scope closes the stream, so the whole array is on disk before the judge opens
      // the file.
      std::ofstream out(json, std::ios::binary);
      out << "[";
      for (size_t i = 0; i < cases.size(); ++i) out << (i ? ",\n" : "") << cases[i].Json();
      out << "]\n";
    }
    // The judge's figures go into the test's output.
    auto agrees = PythonJudgeAgrees("the DOP judge", KV_DOPS_JUDGE, {json.string()});
    std::printf("%s", agrees.message());
    return agrees;
  }

  // The keys are plain pointers that hold no reference; a test keeps its occupations alive in its
  // own ComPtrs for as long as it calls Compute.
  std::map<IPropertyObject*, TSource> sources;
  // Being a member of the derived fixture, it is released before the base fixture's `run`, whose
  // address it was created with.
  ComPtr<IEngineSession> session;
};

size_t EpochCount(const TJudgedObservation& o) {
  size_t n = 0;
  for (const auto& p : o.pairs) n += p.epochs.size();
  return n;
}

TEST_F(DopsJudgedTest, TheSamplePairAgreesWithNumpy) {
  const auto base = Occupation(SampleFile("07590920.05o"), {SampleFile("07590920.05n")},
                               ApproxPosition(SampleFile("07590920.05o")));
  const auto rover = Occupation(SampleFile("30400920.05o"), {SampleFile("30400920.05n")},
                                ApproxPosition(SampleFile("30400920.05o")));
  ASSERT_TRUE(base && rover);
  const auto vector = Observation({base.Get()}, {rover.Get()});
  // The same two files with the roles swapped, so the order of the stations and the base's
  // navigation file change while the observations stay the same.
  const auto backward = Observation({rover.Get()}, {base.Get()});
  std::vector<TJudgedObservation> cases = {Compute("0759-3040, mask 15", vector.Get(), 15),
                                           Compute("0759-3040, mask 25", vector.Get(), 25),
                                           Compute("3040-0759, mask 15", backward.Get(), 15)};
  EXPECT_TRUE(cases[0].valid);
  EXPECT_EQ(EpochCount(cases[0]), 12u) << "12 common epochs under the exact-millisecond rule";
  // Every epoch must count the same, the first and last included.
  for (const auto& e : cases[0].pairs[0].epochs) EXPECT_DOUBLE_EQ(e.weight, 30.0);

  TProcFan& fan = run.Job().kinematic_fans[{nullptr, nullptr}];
  const auto rover_xyz = ApproxPosition(SampleFile("30400920.05o"));
  // The ray runs from 60 s to 210 s after the rover's first epoch, and its position is moved 3 m
  // in X and -2 m in Y so that it differs from the rover's table point.
  TProcRay& ray = Ray(fan, base.Get(), rover.Get(), 60000, 150000, {rover_xyz[0] + 3, rover_xyz[1] - 2, rover_xyz[2]});
  cases.push_back(Compute("a fan ray over 3040", ray.observation.get(), 15, &ray));
  EXPECT_EQ(EpochCount(cases.back()), 5u);
  EXPECT_TRUE(JudgeAgrees(cases));
}

// A RINEX 2.11 mixed observation file of 2012-10-31 (GPS time): C1 of the
// satellites named, an epoch every `step_s` seconds from hh:mm on.
std::string MixedRinex(const std::string& marker, const std::array<double, 3>& xyz, int hour, int minute, int count,
                       int step_s, const std::vector<std::string>& satellites) {
  // RINEX header labels start in column 61, so the content is padded, or cut, to exactly 60
  // characters.
  auto line = [](std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label + "\n";
  };
  char buffer[128];
  std::string text = line("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                     line(marker, "MARKER NAME");
  std::snprintf(buffer, sizeof buffer, "%14.4f%14.4f%14.4f", xyz[0], xyz[1], xyz[2]);
  text += line(buffer, "APPROX POSITION XYZ") + line("     1    C1", "# / TYPES OF OBSERV");
  std::snprintf(buffer, sizeof buffer, "%10.3f", static_cast<double>(step_s));
  text += line(buffer, "INTERVAL");
  std::snprintf(buffer, sizeof buffer, "  2012    10    31    %2d    %2d    0.0000000     GPS", hour, minute);
  text += line(buffer, "TIME OF FIRST OBS") + line("", "END OF HEADER");
  for (int i = 0; i < count; ++i) {
    // Seconds since midnight, split again into hours, minutes and seconds below. The date is
    // fixed, so the epochs must not run past the end of the day: from 01:10 with 15 s steps, epoch
    // 200 is 4200 + 3000 = 7200 s, printed as 2 0 0.
    const int s = (hour * 60 + minute) * 60 + i * step_s;
    std::snprintf(buffer, sizeof buffer, " 12 10 31 %2d %2d%11.7f  0%3zu", s / 3600, s / 60 % 60,
                  static_cast<double>(s % 60), satellites.size());
    std::string head = buffer;
    // An epoch line of RINEX 2 holds at most 12 satellites; the rest go on continuation lines
    // indented by 32 columns, the width of the epoch head. The rover's 23 satellites take one line
    // of 12 and one of 11.
    for (size_t k = 0; k < satellites.size(); k += 12) {
      text += k == 0 ? head : std::string(32, ' ');
      for (size_t j = k; j < std::min(k + 12, satellites.size()); ++j) text += satellites[j];
      text += "\n";
    }
    // All satellites share one range, since DOPs depend on where the satellites stand and not on
    // the distances measured.
    for (size_t k = 0; k < satellites.size(); ++k) text += "  22000000.000\n";
  }
  return text;
}

std::array<double, 3> Cartesian(double latitude_deg, double longitude_deg, double height) {
  // The factor is pi / 180; the conversion takes radians and overwrites the triad in place with X,
  // Y and Z.
  triad p(latitude_deg * 0.017453292519943295, longitude_deg * 0.017453292519943295, height);
  Ellipsoid().BLH_to_XYZ(p);
  return {p[0], p[1], p[2]};
}

TEST_F(DopsJudgedTest, GpsAndGlonassOccupationsAgreeWithNumpy) {
  // Those above the horizon of the stations between 01:00 and 02:00: ten
  // GPS and GLONASS satellites each, some rising and setting.
  const std::vector<std::string> sky = {"G05", "G08", "G09", "G12", "G15", "G17", "G18", "G19",
                                        "G22", "G24", "G26", "G28", "R01", "R02", "R07", "R08",
                                        "R09", "R10", "R11", "R12", "R18", "R19", "R20", "R21"};
  // The stations track different sets: 24 satellites at the base, 23 at the rover and 22 at both.
  std::vector<std::string> rover_sky = sky;
  std::erase(rover_sky, "G22");
  std::erase(rover_sky, "R21");
  rover_sky.insert(rover_sky.begin(), "G02");  // below the horizon
  const std::vector<fs::path> navigation = {SampleFile("brdc3050.12n"), SampleFile("brdc3050.12g")};
  const auto base_xyz = Cartesian(48.0, 11.0, 500), rover_xyz = Cartesian(48.03, 11.04, 520);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // when they are imported below. The base covers 01:00 to 02:00 every 30 s, the rover 01:10 to
  // 02:00 every 15 s.
  std::ofstream(folder / "base3050.12o") << MixedRinex("BASE", base_xyz, 1, 0, 121, 30, sky);
  std::ofstream(folder / "rovr3050.12o") << MixedRinex("ROVR", rover_xyz, 1, 10, 201, 15, rover_sky);
  const auto base = Occupation(folder / "base3050.12o", navigation, base_xyz);
  const auto rover = Occupation(folder / "rovr3050.12o", navigation, rover_xyz);
  ASSERT_TRUE(base && rover);
  EXPECT_EQ(GetPropertyULong(base.Get(), 77), 16u) << "GPS - UTC from the GLONASS file's LEAP SECONDS";
  const auto vector = Observation({base.Get()}, {rover.Get()});
  std::vector<TJudgedObservation> cases = {Compute("mixed, mask 10", vector.Get(), 10),
                                           Compute("mixed, mask 0", vector.Get(), 0),
                                           Compute("mixed, mask 60", vector.Get(), 60)};
  EXPECT_TRUE(cases[0].valid);
  // The rover's 15 s epochs meet the base's on every second one: 3000 s / 30 s + 1 = 101.
  EXPECT_EQ(EpochCount(cases[0]), 101u) << "every 30 s from 01:10 to 02:00";
  EXPECT_FALSE(cases[2].valid) << "too few satellites that high";

  TProcFan& fan = run.Job().kinematic_fans[{nullptr, nullptr}];
  // From 01:20 to 01:30, at the rover's own position, so this case differs from the vector at mask
  // 10 in its time window and in taking the ray path.
  TProcRay& ray = Ray(fan, base.Get(), rover.Get(), 600000, 600000, rover_xyz);
  cases.push_back(Compute("mixed fan ray", ray.observation.get(), 10, &ray));
  EXPECT_TRUE(JudgeAgrees(cases));
}

}  // namespace
