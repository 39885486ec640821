// One processing run of the sample pair 0759 -> 3040 beside rnx2rtkp alone,
// in one run on the same machine and load:
//   run   the processing command executed on the imported job as kvhost runs
//         it (engine -> run -> raw-data export -> core -> results written into
//         the job), its group session started and polled every millisecond
//         here, not on the host runner's 100 ms timer;
//   tool  rnx2rtkp started directly on the original RINEX files with the
//         configuration and command line the core recorded in a warm-up run,
//         so it does exactly the work the core gave it.
// The two alternate (run first in even rounds, tool first in odd ones) for
// KV_BENCH_ROUNDS rounds (21 by default, at least 10; one in a small
// round, bench_round.h); each round's run
// works on the job loaded afresh from the imported file, outside the timing.
// Counters hold the medians in seconds, their spread, the ratio of the
// medians (run / tool), and the median of each of the run's stages as seen
// from outside: the files that end them appearing in the run folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_round.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/process/child_process.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "tools/kvhost/command_context.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/transfer_commands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProcessingProgId = "Korvel.Processing.1";
constexpr const char* kRinexImportProgId = "Korvel.RinexImport.1";
constexpr const char* kRoverFile = "30400920.05o";
constexpr const char* kBaseFile = "07590920.05o";
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr int kMinRounds = 10;
// The static vector's dx (property 19) as the tool solves the pair.
constexpr int32_t kPropVectorDx = 19;
constexpr double kExpectedDx = -2022.770;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_processing: %s\n", what.c_str());
  std::exit(1);
}

void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    Fail(what + " failed: " + code);
  }
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int Rounds() {
  if (bench::SmallRound()) return 1;
  const char* text = std::getenv("KV_BENCH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 21;
  return std::max(rounds, kMinRounds);
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The registry, user folder and modules of a host of this process's own.
class Host {
 public:
  explicit Host(const fs::path& folder) {
    SetUserDir(folder.string() + "/");
    Check(kv::SetRegistryFile((folder / "registry.reg").string()), "the registry");
    for (const char* module : {"processing", "KVProject", "VumoData"})
      Check(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/" + module + ".so"),
            std::string("registering ") + module);
    Check(KVCoGetRootEnvironment(&root_), "the host's root environment");
  }
  IUnknown* root() const { return root_.Get(); }

 private:
  ComPtr<IUnknown> root_;
};

// `kvhost import --filter Korvel.RinexImport.1 0759 3040 --save job.kvp`,
// in this process: the occupation filter the import starts runs here too.
void ImportSamplePair(IUnknown* root, const fs::path& job_file) {
  const kvhost::CommandSpec* spec = kvhost::FindCommand("import", "");
  if (spec == nullptr) Fail("kvhost has no import command");
  const fs::path gnss = fs::path(KV_SAMPLES_DIR) / "gnss";
  kvhost::GlobalOptions globals;
  kvhost::ParseResult parsed =
      kvhost::ParseCommand(*spec,
                           {"--filter", kRinexImportProgId, (gnss / kBaseFile).string(), (gnss / kRoverFile).string(),
                            "--save", job_file.string()},
                           globals);
  if (!parsed.command) Fail("the import's command line: " + parsed.error);
  kvhost::ProgressDisplay progress(std::cerr, kvhost::ProgressDisplay::Mode::kQuiet);
  std::ostringstream out;
  const kvhost::CommandContext context{*spec, *parsed.command, root, progress, out, std::cerr};
  Check(kvhost::ImportCommand(context), "importing the sample pair");
}

// The run's stages, seen from outside as the files that end each appearing
// in the run folder; each stage's time runs from the end of the one before.
struct Stage {
  const char* counter;
  std::string file;  // empty: the run folder itself; the last stage ends with the run
};
std::vector<Stage> Stages(const std::string& unit) {
  return {{"stage_setup_seconds", ""},                       // command, run, job prepared, run folder made
          {"stage_export_seconds", "static.ini"},            // raw data exported, the static task written
          {"stage_core_setup_seconds", unit + ".cmd"},       // the core read its task and the raw data
          {"stage_tool_seconds", unit + ".stat"},            // rnx2rtkp ran, its end noticed
          {"stage_result_file_seconds", "res_static.rxd"},   // its output read, the result file written
          {"stage_results_seconds", ""}};                    // the results read and written into the job
}

struct RunTimes {
  double total = 0;
  std::vector<double> stages;  // as Stages(), when every file was seen
  fs::path folder;
};

double VectorDx(IPropertyObject* job) {
  for (const auto& member : kvhost::MembersOf(job)) {
    if (kvhost::ClassNameOf(member.Get()) != "StaticVector") continue;
    double dx = 0;
    if (member->get_Value_raw(kPropVectorDx, &dx, 0) == S_OK) return dx;
  }
  return 0;
}

// The run folder the engine made: trashed as soon as it exists.
std::optional<fs::path> RunFolder() {
  for (const std::string& file : kv::TrashedFiles())
    if (fs::path(file).filename().string().rfind("SOL", 0) == 0) return fs::path(file);
  return std::nullopt;
}

// One processing run on the job loaded afresh from `job_file`. `unit` is
// the core's unit name once known: its files mark the stages.
RunTimes RunProcessing(IUnknown* root, const fs::path& job_file, const std::string& unit) {
  kvhost::ProgressDisplay progress(std::cerr, kvhost::ProgressDisplay::Mode::kQuiet);
  std::optional<kvhost::Job> job;
  Check(kvhost::LoadJob(root, job_file.string(), kvhost::kLoadForReading, progress, &job, std::cerr), "loading the job");
  RunTimes times;
  {
    kvhost::ProjectEnvironment environment;
    Check(environment.Open(root, job->get(), std::cerr), "opening the job's environment");
    THostEnvironment* host = THostEnvironment::From(environment.get());
    if (host == nullptr) Fail("the job's environment is no host environment");
    TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
    selection.insert(job->get(), false);
    ComPtr<IPropStorage> parameters;
    Check(KVCoCreatePropStorage(&parameters), "the run's parameters");
    CLSID engine{};
    Check(CLSIDFromProgID(kProcessingProgId, &engine), "the processing engine's class");
    TComLogStream section(host->Log(), "Processing", 1);

    const Clock::time_point start = Clock::now();
    ComPtr<IUnknown> result;
    Check(KVCoExecCommand(environment.get(), engine, selection.get(), 0, 0, nullptr, parameters.Get(), &result, false),
          "the processing command");
    auto session = result.As<IEngineSession>();
    if (!session) Fail("the processing command handed no session");
    result.Reset();
    Check(session->StartSession(environment.get(), section.get()), "starting the run");
    // As the host runner ends a session, polled every millisecond: finished
    // first, then the state; an end that says it goes on is polled again.
    const std::vector<Stage> stages = Stages(unit);
    std::vector<Clock::time_point> ends;
    HRESULT ended = S_OK;
    for (;;) {
      kvui::Pump();
      // A file may have come and the next one too since the last poll.
      while (!unit.empty() && ends.size() + 1 < stages.size()) {
        const Stage& next = stages[ends.size()];
        if (next.file.empty()) {
          if (auto folder = RunFolder()) times.folder = *folder;
          if (times.folder.empty()) break;
        } else if (!fs::exists(times.folder / next.file)) {
          break;
        }
        ends.push_back(Clock::now());
      }
      const bool finished = session->IsFinished() == S_OK;
      uint8_t percent = 0;
      const HRESULT state = session->GetProgressState(&percent);
      if (finished || state == kSessionGoesOn) {
        ended = session->EndSession(state == S_OK || state == kSessionGoesOn);
        if (ended != kSessionGoesOn) break;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    const Clock::time_point end = Clock::now();
    times.total = std::chrono::duration<double>(end - start).count();
    if (ended != S_OK) Check(FAILED(ended) ? ended : E_FAIL, "the processing run");
    if (ends.size() + 1 == stages.size()) {
      ends.push_back(end);
      Clock::time_point from = start;
      for (const Clock::time_point& to : ends) {
        times.stages.push_back(std::chrono::duration<double>(to - from).count());
        from = to;
      }
    }
    session.Reset();
    // Sessions the run's results handed to the host belong to the job, not the run.
    environment.WaitForHandedSessions(progress);
    if (times.folder.empty()) {
      if (auto folder = RunFolder()) times.folder = *folder;
    }
    const double dx = VectorDx(job->get());
    if (std::abs(dx - kExpectedDx) > 0.005)
      Fail("the run did not solve the vector 0759 -> 3040 (dx " + std::to_string(dx) + ")");
  }
  return times;
}

// rnx2rtkp as the core started it, in a folder of its own, on the original
// files: the command line of the warm-up's run with its configuration
// copied, its output put in the folder, and each exported file (the
// observations the core linked for the tool, N.rxd, and the navigation
// beside them, N.nav) replaced by the sample file it was exported from.
struct ToolCommand {
  fs::path folder;
  std::vector<std::string> argv;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

ToolCommand ToolCommandOf(const fs::path& run_folder, const std::string& unit, const std::string& tool,
                          const fs::path& folder) {
  const std::vector<std::string> recorded = ReadLines(run_folder / (unit + ".cmd"));
  if (recorded.empty()) Fail("the core kept no command line for " + unit + " in " + run_folder.string());
  const fs::path gnss = fs::path(KV_SAMPLES_DIR) / "gnss";
  // The export's number of each station's file, from the core's links.
  std::map<std::string, std::string> originals;  // "2.nav" -> 30400920.05n
  const auto original = [&](const std::string& argument, const char* role, const char* file) -> std::optional<std::string> {
    if (!EndsWith(argument, std::string("-") + role + ".obs")) return std::nullopt;
    std::error_code ec;
    const fs::path exported = fs::read_symlink(argument, ec);
    if (ec) Fail("the core's " + std::string(role) + " file " + argument + " is no link to the exported raw data");
    fs::path navigation = gnss / file;
    navigation.replace_extension(".05n");
    originals[exported.stem().string() + ".nav"] = navigation.string();
    return (gnss / file).string();
  };
  ToolCommand command{folder, {tool}};
  for (size_t i = 1; i < recorded.size(); ++i) {
    std::string argument = recorded[i];
    if (recorded[i - 1] == "-k") {
      fs::copy_file(run_folder / argument, folder / fs::path(argument).filename(), fs::copy_options::overwrite_existing);
      argument = fs::path(argument).filename().string();
    } else if (recorded[i - 1] == "-o") {
      argument = "tool.pos";
    } else if (auto rover = original(argument, "rover", kRoverFile)) {
      argument = *rover;
    } else if (auto base = original(argument, "base", kBaseFile)) {
      argument = *base;
    }
    command.argv.push_back(argument);
  }
  for (std::string& argument : command.argv) {
    if (!EndsWith(argument, ".nav")) continue;
    const auto found = originals.find(fs::path(argument).filename().string());
    if (found == originals.end()) Fail("no sample file stands for the exported navigation file " + argument);
    argument = found->second;
  }
  return command;
}

double RunTool(const ToolCommand& command) {
  kv::process::SpawnOptions options;
  options.argv = command.argv;
  options.current_folder = command.folder.string();
  options.stdout_file = options.stderr_file = (command.folder / "tool.err").string();
  std::error_code ec;
  fs::remove(command.folder / "tool.pos", ec);
  const Clock::time_point start = Clock::now();
  kv::process::ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) Fail(error);
  child.HasExited(std::chrono::hours(1));
  const double seconds = SecondsSince(start);
  if (child.exit_code() != 0) Fail("rnx2rtkp alone failed; see " + (command.folder / "tool.err").string());
  const std::vector<std::string> lines = ReadLines(command.folder / "tool.pos");
  if (std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l[0] != '%'; }))
    Fail("rnx2rtkp alone gave no solution");
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string NewFolder() {
  std::string folder = bench::NewRunFolder("kvbenchproc-");
  if (folder.empty()) Fail("no folder for the run");
  return folder;
}

// The core's unit for the vector: the one command line in the run folder.
std::string UnitOf(const fs::path& run_folder) {
  std::string unit;
  for (const auto& entry : fs::directory_iterator(run_folder)) {
    if (entry.path().extension() != ".cmd") continue;
    if (!unit.empty()) Fail("the core ran more than one unit in " + run_folder.string());
    unit = entry.path().stem().string();
  }
  if (unit.empty()) Fail("the core kept no command line in " + run_folder.string());
  return unit;
}

void ProcessingRunBesideTool(benchmark::State& state) {
  const std::string tool = kvproccore::FindTool();
  if (tool.empty()) Fail("rnx2rtkp (Debian package rtklib) must be on PATH, or KV_RNX2RTKP name it");
  const fs::path folder = NewFolder();
  Host host(folder);
  const fs::path job_file = folder / "job.kvp";
  ImportSamplePair(host.root(), job_file);
  kv::EmptyTrash();

  // The warm-up: the core's files kept for the tool's own runs.
  RunTimes warm = RunProcessing(host.root(), job_file, "");
  if (warm.folder.empty()) Fail("the run made no run folder");
  const std::string unit = UnitOf(warm.folder);
  const fs::path tool_folder = folder / "tool";
  fs::create_directories(tool_folder);
  const ToolCommand command = ToolCommandOf(warm.folder, unit, tool, tool_folder);
  std::string line;
  for (const std::string& argument : command.argv) line += " " + argument;
  std::fprintf(stderr, "bench_processing: the tool alone, in %s:%s\n", tool_folder.c_str(), line.c_str());
  kv::EmptyTrash();
  RunTool(command);

  const int rounds = Rounds();
  const std::vector<Stage> stages = Stages(unit);
  std::vector<double> run, tool_alone;
  std::vector<std::vector<double>> stage_times(stages.size());
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      const auto run_once = [&] {
        const RunTimes t = RunProcessing(host.root(), job_file, unit);
        run.push_back(t.total);
        for (size_t i = 0; i < t.stages.size(); ++i) stage_times[i].push_back(t.stages[i]);
        kv::EmptyTrash();
      };
      if (round % 2 == 0) run_once();
      tool_alone.push_back(RunTool(command));
      if (round % 2 == 1) run_once();
    }
    state.SetIterationTime(Median(run));
  }
  const double run_median = Median(run);
  const double tool_median = Median(tool_alone);
  state.counters["rounds"] = rounds;
  state.counters["run_seconds"] = run_median;
  state.counters["run_min_seconds"] = *std::min_element(run.begin(), run.end());
  state.counters["run_max_seconds"] = *std::max_element(run.begin(), run.end());
  state.counters["tool_seconds"] = tool_median;
  state.counters["tool_min_seconds"] = *std::min_element(tool_alone.begin(), tool_alone.end());
  state.counters["tool_max_seconds"] = *std::max_element(tool_alone.begin(), tool_alone.end());
  state.counters["ratio"] = run_median / tool_median;
  // A stage whose file was missed in some round is left out rather than shown short.
  for (size_t i = 0; i < stages.size(); ++i)
    if (stage_times[i].size() == run.size()) state.counters[stages[i].counter] = Median(stage_times[i]);

  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The benchmark's time is the run's median; the rounds run in its one iteration.
BENCHMARK(ProcessingRunBesideTool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
