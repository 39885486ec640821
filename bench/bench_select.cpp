// Select Points, Select None and Invert Selection on jobs of 10,000,
// 100,000 and 1,000,000 coded points on two layers (bench_job.h), through
// the host's selection source of a project environment, beside an anchor
// measured in the same run: a walk over the job's objects reading property
// 1 of every point through the generic interface and matching it with
// fnmatch(3).
//   SelectDefaults/N   every criterion at its default: every mask, the layer
//                      lookup, every point selected (replacing);
//   SelectNameMask/N   Name mask "P1*", Clear current selection on;
//   AnchorWalk/N       the walk and fnmatch("P1*");
//   SelectNone/N       the common filter removing a selection of all points;
//   Invert/N           the same inverting it (everything else gets selected).
// Each reports s_per_point. At the end the ratios the goals are stated in
// are printed: (ours / anchor) per size, and how that ratio grows from the
// smallest to the largest size. KV_BENCH_POINTS="1000,5000" runs other sizes.
#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_job.h"
#include "bench/bench_round.h"
#include "framework/propobj/property_access.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "select/points/point_filter.h"

namespace {

struct TOpenJob {
  ComPtr<IPropertyObject> job;
  ComPtr<IUnknown> environment;
  ComPtr<IPropertyObjectSelectionSource> source;
};

// One job per size, built on first use and kept for the run, in a folder
// of the run's own.
std::map<int, TOpenJob> jobs;
std::string run_folder;

TOpenJob& JobOf(int points) {
  if (run_folder.empty()) {
    const std::string folder = bench::NewRunFolder("kvbenchselect-");
    if (folder.empty()) {
      std::perror("bench_select: a folder for the run");
      std::exit(1);
    }
    bench::StartJobModule(folder);
    run_folder = folder;
  }
  TOpenJob& open = jobs[points];
  if (!open.job) {
    open.job = bench::BuildJob(points);
    bench::Check(KVCoCreateProjectEnvironment(nullptr, open.job.Get(), &open.environment),
                 "a project environment");
    ComPtr<IServiceProvider> services = open.environment.As<IServiceProvider>();
    bench::Check(services ? S_OK : E_NOINTERFACE, "the environment's services");
    bench::Check(services->QueryService(IID_OF(IPropertyObjectSelectionSource),
                                        IID_OF(IPropertyObjectSelectionSource), open.source.AsVoidOut()),
                 "the selection source");
  }
  return open;
}

std::map<std::string, std::map<int, double>>& Figures() {
  static std::map<std::string, std::map<int, double>> figures;
  return figures;
}

// Points per second as a rate counter, inverted: seconds per point.
void Report(benchmark::State& state, int points) {
  state.counters["s_per_point"] = benchmark::Counter(
      static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Select(TOpenJob& open, IObjectFilter* filter, int32_t mode) {
  bench::Check(open.source->SelectByFilter(open.environment.Get(), filter, mode, 0, 0), "a selection change");
}

ComPtr<IObjectFilter> CommonFilter(TOpenJob& open) {
  ComPtr<IObjectFilter> filter;
  bench::Check(KVCoCreateCommonObjectFilter(&filter, nullptr, false, false, false, open.environment.Get()),
               "the common filter");
  return filter;
}

// Select Points with `criteria`, replacing the selection. Every run starts
// from an empty selection (cleared untimed), so that each size does the same
// work: a job of 1,000,000 points runs once, a small one many times, and
// left to itself only the first run would find a selection to change.
void SelectPoints(benchmark::State& state, const TPointCriteria& criteria) {
  const int points = static_cast<int>(state.range(0));
  TOpenJob& open = JobOf(points);
  ComPtr<IObjectFilter> filter = CreateSelectPointsFilter(criteria);
  ComPtr<IObjectFilter> common = CommonFilter(open);
  for (auto _ : state) {
    state.PauseTiming();
    Select(open, common.Get(), kSelectRemove);
    state.ResumeTiming();
    Select(open, filter.Get(), kSelectReplace);
  }
  Report(state, points);
}

// The job's objects depth first through their owner sets, as the
// selection source walks its candidates.
void Walk(IPropertyObject* owner, size_t& matched) {
  ComPtr<IPropertyObjectSet> owned;
  if (FAILED(owner->get_Members(50, nullptr, &owned)) || !owned) return;
  const uint32_t n = owned->count();
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (FAILED(owned->get_at(i, &member)) || !member) continue;
    if (member->is_GUID(CLSID_HostPoint) == S_OK &&
        fnmatch("P1*", GetPropertyString(member.Get(), 1).c_str(), 0) == 0)
      ++matched;
    Walk(member.Get(), matched);
  }
}

void AnchorWalk(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  TOpenJob& open = JobOf(points);
  for (auto _ : state) {
    size_t matched = 0;
    Walk(open.job.Get(), matched);
    benchmark::DoNotOptimize(matched);
  }
  Report(state, points);
}

// The common filter applied with `mode` to a selection of every point
// (made untimed before each run).
void ChangeFullSelection(benchmark::State& state, int32_t mode) {
  const int points = static_cast<int>(state.range(0));
  TOpenJob& open = JobOf(points);
  ComPtr<IObjectFilter> all = CreateSelectPointsFilter(TPointCriteria{});
  ComPtr<IObjectFilter> common = CommonFilter(open);
  for (auto _ : state) {
    state.PauseTiming();
    Select(open, all.Get(), kSelectReplace);
    state.ResumeTiming();
    Select(open, common.Get(), mode);
  }
  Report(state, points);
}

// Collects each run's time per point for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With --benchmark_repetitions the median stands for its runs.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      const int points = static_cast<int>(run.run_name.args.empty() ? 0 : std::stoi(run.run_name.args));
      if (run.iterations > 0 && points > 0)
        Figures()[name][points] = run.GetAdjustedRealTime() * 1e9 /
                                  benchmark::GetTimeUnitMultiplier(run.time_unit) / points;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatios() {
  auto& figures = Figures();
  const auto& anchor = figures["AnchorWalk"];
  for (const char* ours : {"SelectDefaults", "SelectNameMask"}) {
    const auto& mine = figures[ours];
    double first = 0, last = 0;
    for (const auto& [points, ns] : mine) {
      auto it = anchor.find(points);
      if (it == anchor.end() || it->second <= 0) continue;
      const double ratio = ns / it->second;
      if (first == 0) first = ratio;
      last = ratio;
      std::printf("%s/%d: %.1f ns per point, %.2f x the anchor (%.1f ns per point)\n", ours, points, ns, ratio,
                  it->second);
    }
    if (first > 0) std::printf("%s: ratio at the largest size / ratio at the smallest: %.2f\n", ours, last / first);
  }
  for (const char* ours : {"SelectNone", "Invert"})
    for (const auto& [points, ns] : figures[ours]) std::printf("%s/%d: %.1f ns per point\n", ours, points, ns);
}

}  // namespace

int main(int argc, char** argv) {
  TPointCriteria name_mask;
  name_mask.name_mask = "P1*";
  const std::vector<int> sizes = bench::JobSizes();
  // Two seconds of timed runs at every size: at 1,000,000 points the
  // default half second is one or two runs, and the ratios the goals are
  // stated in would rest on the first touch of a million objects. A small
  // round runs each a few times.
  const double kMinSeconds = bench::Measured(2.0, 0.01);
  for (int points : sizes) {
    benchmark::RegisterBenchmark("SelectDefaults", SelectPoints, TPointCriteria{})
        ->Arg(points)->MinTime(kMinSeconds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelectNameMask", SelectPoints, name_mask)
        ->Arg(points)->MinTime(kMinSeconds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AnchorWalk", AnchorWalk)->Arg(points)->MinTime(kMinSeconds)->Unit(benchmark::kMillisecond);
  }
  // Select None and Invert on a selection of 100,000 (or the first size
  // beyond; the first size in a small round).
  for (int points : sizes)
    if (points >= bench::Measured(100000, 0)) {
      benchmark::RegisterBenchmark("SelectNone", ChangeFullSelection, kSelectRemove)->Arg(points)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("Invert", ChangeFullSelection, kSelectInvert)->Arg(points)->Unit(benchmark::kMillisecond);
      break;
    }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios();
  benchmark::Shutdown();
  // The jobs and the run's folder go before main returns, so that nothing
  // is left behind.
  for (auto& [points, open] : jobs) {
    open.source.Reset();
    open.environment.Reset();
    bench::CloseJob(open.job);
  }
  if (!run_folder.empty()) std::filesystem::remove_all(run_folder);
  return 0;
}
