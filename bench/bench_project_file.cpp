// Saving and loading jobs of 10,000, 100,000 and 1,000,000 WGS84 points
// (bench_job.h) beside SQLite writing and reading the same values as rows,
// in one run on the same machine, disk and load:
//   JobMemory/N    a process of its own builds, saves, takes apart and loads
//                  the job: its peak (ru_maxrss), the heap per point after the
//                  load and the times of its steps, as counters;
//   SaveJob/N      the job written to a new file;
//   SqliteWrite/N  its rows written to a new database in the same folder;
//   LoadJob/N      the job file read into a new job;
//   SqliteRead/N   the rows read back into structs.
// Times are wall-clock: a save waits for the disk. A size whose projected
// peak does not fit the run's memory budget (half the memory the machine has
// available, or KV_BENCH_MEMORY_MB) is reported as skipped, with the figure
// it was projected from. KV_BENCH_POINTS="1000,5000" runs other sizes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_job.h"
#include "bench/bench_round.h"
#include "bench/process_memory.h"
#include "bench/sqlite_anchor.h"

namespace {

// How this program is started as a measuring process:
//   bench_project_file --kv_job_memory POINTS LIMIT_BYTES FOLDER
constexpr std::string_view kMemoryChildFlag = "--kv_job_memory";
constexpr double kMiB = 1024.0 * 1024.0;

std::string NewFolder() {
  std::string folder = bench::NewRunFolder("kvbenchjob-");
  if (folder.empty()) {
    std::perror("bench_project_file: a folder for the run");
    std::exit(1);
  }
  return folder;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- The measuring process: one size, from an empty heap to a loaded job.

int MeasureJobMemory(int points, const std::string& folder) {
  bench::StartJobModule(folder);
  // The baseline is an empty job, loaded: what every job costs whatever it holds.
  ComPtr<IPropertyObject> job = bench::BuildJob(0);
  bench::SaveJob(job.Get(), folder + "/empty.kvp");
  bench::CloseJob(job);
  job = bench::LoadJob(folder + "/empty.kvp");
  const size_t heap_empty = bench::HeapInUse();
  bench::CloseJob(job);

  const size_t heap_before_build = bench::HeapInUse();
  auto start = std::chrono::steady_clock::now();
  job = bench::BuildJob(points);
  const double build = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  bench::SaveJob(job.Get(), folder + "/job.kvp");
  const double save = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  bench::CloseJob(job);
  const double close_built = SecondsSince(start);
  const size_t heap_after_close = bench::HeapInUse();
  start = std::chrono::steady_clock::now();
  job = bench::LoadJob(folder + "/job.kvp");
  const double load = SecondsSince(start);
  const size_t heap_loaded = bench::HeapInUse();
  start = std::chrono::steady_clock::now();
  bench::CloseJob(job);
  const double close_loaded = SecondsSince(start);

  std::printf("heap_empty %zu\nheap_loaded %zu\nfile_bytes %ju\n", heap_empty, heap_loaded,
              static_cast<uintmax_t>(std::filesystem::file_size(folder + "/job.kvp")));
  // What a job taken apart leaves behind (it would count as part of the loaded job).
  std::printf("heap_left_by_built_job %td\n", static_cast<ptrdiff_t>(heap_after_close) - static_cast<ptrdiff_t>(heap_before_build));
  std::printf("build_seconds %.6f\nsave_seconds %.6f\nclose_built_seconds %.6f\n", build, save, close_built);
  std::printf("load_seconds %.6f\nclose_loaded_seconds %.6f\n", load, close_loaded);
  return 0;
}

// ---- What the measuring processes found, per size, asked for once each.

struct JobMemory {
  bool measured = false;
  std::string why_not;
  double peak_bytes = 0, seconds = 0;
  std::map<std::string, double> figures;  // as the measuring process wrote them
};

std::map<int, JobMemory>& MemoryBySize() {
  static std::map<int, JobMemory> by_size;
  return by_size;
}

size_t MemoryBudget() {
  if (const char* mb = std::getenv("KV_BENCH_MEMORY_MB"); mb != nullptr && std::atoll(mb) > 0)
    return static_cast<size_t>(std::atoll(mb)) * 1024 * 1024;
  return bench::AvailableMemory() / 2;
}

std::string Megabytes(double bytes) { return std::to_string(static_cast<long long>(bytes / kMiB)) + " MB"; }

// A size is measured only when the peak of the largest smaller size, taken
// up in proportion, fits the budget: the machine is shared.
const JobMemory& MemoryOf(int points) {
  auto& by_size = MemoryBySize();
  if (auto it = by_size.find(points); it != by_size.end()) return it->second;
  JobMemory& m = by_size[points];
  const size_t budget = MemoryBudget();
  for (auto it = by_size.rbegin(); it != by_size.rend(); ++it) {
    if (it->first >= points || !it->second.measured) continue;
    const double projected = it->second.peak_bytes * points / it->first;
    if (projected > static_cast<double>(budget)) {
      m.why_not = "skipped: would need about " + Megabytes(projected) + " (" + Megabytes(it->second.peak_bytes) +
                  " at " + std::to_string(it->first) + " points); the run allows " + Megabytes(budget) +
                  " (half the available memory, or KV_BENCH_MEMORY_MB)";
      return m;
    }
    break;
  }
  // The folder is made and removed here, so that a measuring process that
  // fails leaves nothing behind.
  const std::string folder = NewFolder();
  const bench::ChildRun run = bench::RunThisProgram(
      {std::string(kMemoryChildFlag), std::to_string(points), std::to_string(budget), folder});
  std::filesystem::remove_all(folder);
  if (!run.ok) {
    m.why_not = run.failure + " (its memory was limited to " + Megabytes(budget) + ")";
    return m;
  }
  std::istringstream in(run.output);
  std::string key;
  double value = 0;
  while (in >> key >> value) m.figures[key] = value;
  if (!m.figures.contains("heap_loaded")) {
    m.why_not = "the measuring process reported no figures";
    return m;
  }
  m.measured = true;
  m.peak_bytes = static_cast<double>(run.peak_bytes);
  m.seconds = run.seconds;
  return m;
}

void JobMemoryBench(benchmark::State& state, int points) {
  const JobMemory& m = MemoryOf(points);
  if (!m.measured) state.SkipWithError(m.why_not.c_str());
  for (auto _ : state) state.SetIterationTime(m.seconds);
  if (!m.measured) return;
  auto figure = [&](const char* key) {
    auto it = m.figures.find(key);
    return it != m.figures.end() ? it->second : 0.0;
  };
  state.counters["points"] = points;
  state.counters["peak_bytes"] = m.peak_bytes;
  state.counters["heap_per_point"] = (figure("heap_loaded") - figure("heap_empty")) / points;
  state.counters["heap_left_per_point"] = figure("heap_left_by_built_job") / points;
  state.counters["file_bytes_per_point"] = figure("file_bytes") / points;
  for (const char* step : {"build_seconds", "save_seconds", "close_built_seconds", "load_seconds",
                           "close_loaded_seconds"})
    state.counters[step] = figure(step);
}

// ---- The timed side: one size at a time is held, built once.

struct SizeState {
  std::string folder;
  int points = 0;
  ComPtr<IPropertyObject> built;  // held only while saves are measured
  std::string job_file;           // empty until a save has written it
  uintmax_t job_bytes = 0;
  std::vector<bench::PointValues> values;  // what the SQLite rows hold
};
SizeState* current = nullptr;

SizeState& TheState() {
  static SizeState s = [] {
    SizeState s;
    s.folder = NewFolder();
    bench::StartJobModule(s.folder);
    return s;
  }();
  current = &s;
  return s;
}

// One size at a time is held: another size's job and files go first.
SizeState& SwitchTo(int points) {
  SizeState& s = TheState();
  if (s.points == points) return s;
  if (s.built) bench::CloseJob(s.built);
  for (const char* file : {"/job.kvp", "/rows.sqlite"}) std::filesystem::remove(s.folder + file);
  s.job_file.clear();
  s.values.clear();
  s.values.shrink_to_fit();
  s.points = points;
  return s;
}

// The size's job, built and held while saves are measured.
SizeState& WithBuiltJob(int points) {
  SizeState& s = SwitchTo(points);
  if (!s.built) s.built = bench::BuildJob(points);
  return s;
}

// The size's job file, which the last measured save wrote; the built job goes,
// so that loads are measured with one job in memory.
SizeState& WithJobFile(int points) {
  SizeState& s = SwitchTo(points);
  if (s.job_file.empty()) {
    WithBuiltJob(points);
    bench::SaveJob(s.built.Get(), s.folder + "/job.kvp");
    s.job_file = s.folder + "/job.kvp";
    s.job_bytes = std::filesystem::file_size(s.job_file);
  }
  if (s.built) bench::CloseJob(s.built);
  return s;
}

const std::vector<bench::PointValues>& ValuesOf(int points) {
  SizeState& s = SwitchTo(points);
  if (s.values.empty()) {
    s.values.reserve(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) s.values.push_back(bench::PointAt(i));
  }
  return s.values;
}

// The timed side of a size runs only where its measuring process could.
bool Fits(benchmark::State& state, int points) {
  const JobMemory& m = MemoryOf(points);
  if (!m.measured) state.SkipWithError(m.why_not.c_str());
  return m.measured;
}

void Finish(benchmark::State& state, int points, double file_bytes) {
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["points"] = points;
  state.counters["file_bytes"] = file_bytes;
}

void SaveJobBench(benchmark::State& state, int points) {
  const bool fits = Fits(state, points);
  SizeState* s = fits ? &WithBuiltJob(points) : nullptr;
  const std::string path = fits ? s->folder + "/job.kvp" : std::string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    bench::SaveJob(s->built.Get(), path);
  }
  if (!fits) return;
  s->job_file = path;
  s->job_bytes = std::filesystem::file_size(path);
  Finish(state, points, static_cast<double>(s->job_bytes));
}

void LoadJobBench(benchmark::State& state, int points) {
  const bool fits = Fits(state, points);
  SizeState* s = fits ? &WithJobFile(points) : nullptr;
  for (auto _ : state) {
    ComPtr<IPropertyObject> job = bench::LoadJob(s->job_file);
    state.PauseTiming();
    bench::CloseJob(job);
    state.ResumeTiming();
  }
  if (fits) Finish(state, points, static_cast<double>(s->job_bytes));
}

void SqliteWriteBench(benchmark::State& state, int points) {
  const bool fits = Fits(state, points);
  const std::vector<bench::PointValues>* values = fits ? &ValuesOf(points) : nullptr;
  const std::string path = fits ? SwitchTo(points).folder + "/rows.sqlite" : std::string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    bench::WriteSqliteRows(path, *values);
  }
  if (fits) Finish(state, points, static_cast<double>(std::filesystem::file_size(path)));
}

void SqliteReadBench(benchmark::State& state, int points) {
  const bool fits = Fits(state, points);
  const std::string path = fits ? SwitchTo(points).folder + "/rows.sqlite" : std::string();
  if (fits && !std::filesystem::exists(path)) bench::WriteSqliteRows(path, ValuesOf(points));
  for (auto _ : state) {
    bench::SqliteRows rows = bench::ReadSqliteRows(path);
    state.PauseTiming();
    if (rows.points.size() != static_cast<size_t>(points) || rows.codes.size() != rows.points.size() ||
        rows.records.size() != rows.points.size())
      state.SkipWithError("SQLite read back another number of rows than it wrote");
    rows = {};
    state.ResumeTiming();
  }
  if (fits) Finish(state, points, static_cast<double>(std::filesystem::file_size(path)));
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Measuring processes first, while this process is still small: a child's
// ru_maxrss counts the resident memory its parent had when it started. The
// anchor runs right beside our figure of the same size, under the same load.
void RegisterAll() {
  const std::vector<int> sizes = bench::JobSizes();
  for (int points : sizes)
    benchmark::RegisterBenchmark(("JobMemory/" + std::to_string(points)).c_str(), JobMemoryBench, points)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  using Fn = void (*)(benchmark::State&, int);
  const std::pair<const char*, Fn> timed[] = {{"SaveJob/", SaveJobBench},
                                              {"SqliteWrite/", SqliteWriteBench},
                                              {"LoadJob/", LoadJobBench},
                                              {"SqliteRead/", SqliteReadBench}};
  for (int points : sizes)
    for (const auto& [name, fn] : timed) {
      auto* b = benchmark::RegisterBenchmark((name + std::to_string(points)).c_str(), fn, points)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->ReportAggregatesOnly(true)
                    ->ComputeStatistics("min", Min)
                    ->ComputeStatistics("max", Max);
      // A million points takes long: fewer repetitions of one save or load.
      if (bench::SmallRound())
        b->Iterations(1);
      else if (points >= 1000000)
        b->Repetitions(3)->Iterations(1);
      else if (points >= 100000)
        b->Repetitions(10)->Iterations(1);
      else
        b->Repetitions(10);
    }
}

// The job and the run's folder go before main returns, so that no file is
// left behind.
void TearDown() {
  if (current == nullptr) return;
  if (current->built) bench::CloseJob(current->built);
  std::filesystem::remove_all(current->folder);
}

}  // namespace

int main(int argc, char** argv) {
  bench::BeFirstToGoWhenMemoryRunsOut();
  if (argc == 5 && argv[1] == kMemoryChildFlag) {
    bench::LimitMemoryTo(std::strtoull(argv[3], nullptr, 10));
    return MeasureJobMemory(std::atoi(argv[2]), argv[4]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
