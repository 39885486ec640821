// Satellite positions per second filling the position store for one whole
// day of broadcast orbits (samples/gnss/brdc3050.12n and .12g, 2012-10-31),
// GPS and GLONASS apart, beside the references that compute the same kind
// of positions, in one run on the same machine and load:
//   FillGpsDay, FillGlonassDay  the store's FillFromOccupation on an
//       occupation of the whole day imported the way the host imports it
//       (GPS: every satellite at every 128 s slot from its first record;
//       GLONASS: every record over its window);
//   RtklibDay  rnx2rtkp -p 0 (trace off) computing every satellite of both
//       files at every slot of the day, its reading and positioning
//       included: the positions are the epochs times the satellites;
//   NumpyGpsDay, NumpyGlonassDay  numpy computing the store's slots by its
//       own rule (bench/ephemeris_reference.py, the orbit tests' GLONASS
//       reference), its computation alone timed.
// items_per_second is positions per second; the summary sets the store's
// rates beside RTKLIB's (goals: GPS at least 20 times, GLONASS at least 5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "bench/bench_round.h"
#include "platform/process/child_process.h"
#include "platform/proccore/proccore.h"
#include "processing/results/orbits/sat_position_store.h"
#include "tools/resultsprobe/probe_sessions.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSlot = 128;
// 2012-10-31 00:00:00 GPS time in GPS seconds; the day has 675 slots.
constexpr uint32_t kDayStart = 1035590400;
constexpr uint32_t kDaySlots = 86400 / kSlot;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_ephemeris: %s\n", what.c_str());
  std::exit(1);
}

std::string Line(std::string content, const std::string& label) {
  content.resize(60, ' ');
  return content + label + "\n";
}

// A RINEX 2.11 observation text: C1 = 0.001 m for `satellites` ("G01",
// "R05", ...) at `epochs` seconds after the day's start.
std::string Observation(const std::vector<std::string>& satellites, const std::vector<uint32_t>& epochs,
                        double interval) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%10.3f", interval);
  std::string text = Line("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                     Line("BNCH", "MARKER NAME") +
                     Line("  3800000.0000  1000000.0000  5000000.0000", "APPROX POSITION XYZ") +
                     Line("     1    C1", "# / TYPES OF OBSERV") + Line(buffer, "INTERVAL") +
                     Line("  2012    10    31     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
                     Line("", "END OF HEADER");
  for (uint32_t t : epochs) {
    std::snprintf(buffer, sizeof buffer, " 12 10 31 %2u %2u %10.7f  0%3zu", t / 3600, t / 60 % 60,
                  static_cast<double>(t % 60), satellites.size());
    for (size_t k = 0; k < satellites.size(); k += 12) {
      text += k == 0 ? std::string(buffer) : std::string(32, ' ');
      for (size_t s = k; s < satellites.size() && s < k + 12; ++s) text += satellites[s];
      text += "\n";
    }
    for (size_t s = 0; s < satellites.size(); ++s) text += "         0.001\n";
  }
  return text;
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) Fail("cannot write " + file.string());
}

// The day's occupations (one per navigation file) and RTKLIB's input,
// made once for every benchmark of the run.
class Day {
 public:
  Day() {
    folder_ = bench::NewRunFolder("kvbenchephem-");
    if (folder_.empty()) Fail("no folder for the run");
    gps_nav_ = fs::path(KV_SAMPLES_DIR) / "gnss" / "brdc3050.12n";
    glonass_nav_ = fs::path(KV_SAMPLES_DIR) / "gnss" / "brdc3050.12g";
    // The occupation's span: its first epoch to the last slot of the day.
    std::vector<uint32_t> epochs;
    for (uint32_t t = 0; t < 86400; t += 1800) epochs.push_back(t);
    Write(folder_ / "bnch3050.12o", Observation({"G03"}, epochs, 1800));
    gps_ = Open({(folder_ / "bnch3050.12o").string()}, gps_nav_);
    glonass_ = Open({(folder_ / "bnch3050.12o").string()}, glonass_nav_);

    // Every satellite of both files at every slot of the day, for RTKLIB.
    std::set<std::string> satellites;
    for (auto* sessions : {gps_.get(), glonass_.get()}) {
      TSatPositionStore store;
      store.FillFromOccupation(Occupation(*sessions));
      for (const auto& [key, position] : store.Slots()) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%02u", key.code & 0x80 ? 'R' : 'G', key.code & 0x3F);
        satellites.insert(name);
      }
    }
    satellites_ = satellites.size();
    std::vector<uint32_t> slots;
    for (uint32_t k = 0; k < kDaySlots; ++k) slots.push_back(k * kSlot);
    Write(folder_ / "day.obs", Observation({satellites.begin(), satellites.end()}, slots, kSlot));
    tool_ = kvproccore::FindTool();
    if (tool_.empty()) Fail("rnx2rtkp (Debian package rtklib) must be on PATH, or KV_RNX2RTKP name it");
  }
  ~Day() {
    gps_.reset();
    glonass_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  IPropertyObject* Gps() const { return Occupation(*gps_); }
  IPropertyObject* Glonass() const { return Occupation(*glonass_); }
  size_t RtklibPositions() const { return satellites_ * kDaySlots; }

  double RunRtklib() const {
    kv::process::SpawnOptions options;
    options.argv = {tool_, "-p", "0", "-m", "0", "-sys", "G,R", "-o", "day.pos", "day.obs", gps_nav_.string(),
                    glonass_nav_.string()};
    options.current_folder = folder_.string();
    options.stdout_file = options.stderr_file = (folder_ / "tool.err").string();
    const Clock::time_point start = Clock::now();
    kv::process::ChildProcess child;
    std::string error;
    if (!child.Start(options, &error)) Fail(error);
    child.HasExited(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (child.exit_code() != 0) Fail("rnx2rtkp failed; see " + (folder_ / "tool.err").string());
    return seconds;
  }

  // numpy's computation of one system's day: (positions, seconds).
  std::pair<double, double> RunNumpy(bool glonass) const {
    const std::string command = std::string("/usr/bin/python3 '") + KV_SOURCE_DIR + "/bench/ephemeris_reference.py' " +
                                (glonass ? "glonass '" + glonass_nav_.string() + "'"
                                         : "gps '" + gps_nav_.string() + "' " + std::to_string(kDayStart) + " " +
                                               std::to_string(kDayStart + (kDaySlots - 1) * kSlot));
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) Fail("cannot run " + command);
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) Fail(command + " failed (python3-numpy installed?)");
    double positions = 0, seconds = 0;
    if (std::sscanf(buffer, "{\"positions\": %lf, \"seconds\": %lf}", &positions, &seconds) != 2)
      Fail("numpy's answer does not read: " + std::string(buffer));
    return {positions, seconds};
  }

 private:
  std::unique_ptr<resultsprobe::ProbeSessions> Open(const std::vector<std::string>& observation,
                                                    const fs::path& navigation) {
    auto sessions = std::make_unique<resultsprobe::ProbeSessions>();
    resultsprobe::SessionSource source;
    source.base = observation;
    source.navigation = {navigation.string()};
    if (!sessions->Open(source, std::cerr)) Fail("cannot import the day with " + navigation.string());
    return sessions;
  }
  static IPropertyObject* Occupation(const resultsprobe::ProbeSessions& sessions) {
    return sessions.Sessions().at(0).bases.at(0).Get();
  }

  fs::path folder_, gps_nav_, glonass_nav_;
  std::unique_ptr<resultsprobe::ProbeSessions> gps_, glonass_;
  size_t satellites_ = 0;
  std::string tool_;
};

const Day& TheDay() {
  static const Day day;
  return day;
}

void Fill(benchmark::State& state, IPropertyObject* occupation) {
  TSatPositionStore store;
  for (auto _ : state) {
    store.Clear();
    store.FillFromOccupation(occupation);
    benchmark::DoNotOptimize(store.Slots().size());
  }
  state.counters["positions"] = static_cast<double>(store.Slots().size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * store.Slots().size()));
}

void FillGpsDay(benchmark::State& state) { Fill(state, TheDay().Gps()); }
void FillGlonassDay(benchmark::State& state) { Fill(state, TheDay().Glonass()); }

void RtklibDay(benchmark::State& state) {
  const Day& day = TheDay();
  for (auto _ : state) state.SetIterationTime(day.RunRtklib());
  state.counters["positions"] = static_cast<double>(day.RtklibPositions());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * day.RtklibPositions()));
}

void Numpy(benchmark::State& state, bool glonass) {
  const Day& day = TheDay();
  double positions = 0;
  for (auto _ : state) {
    const auto [count, seconds] = day.RunNumpy(glonass);
    positions = count;
    state.SetIterationTime(seconds);
  }
  state.counters["positions"] = positions;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions));
}

void NumpyGpsDay(benchmark::State& state) { Numpy(state, false); }
void NumpyGlonassDay(benchmark::State& state) { Numpy(state, true); }

const int kRepetitions = bench::Measured(5, 1);
BENCHMARK(FillGpsDay)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(FillGlonassDay)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(RtklibDay)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NumpyGpsDay)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NumpyGlonassDay)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
