#include "platform/proccore/unit_run.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/process/child_process.h"
#include "platform/proccore/tool_config.h"
#include "platform/proccore/tool_output.h"
#include "platform/proccore/tool_progress.h"
#include "platform/proccore/unit_results.h"
#include "platform/text/utf8_letters.h"

namespace kvproccore {

namespace {

namespace fs = std::filesystem;

// How often a running tool is looked at: its exit, its progress, a stop.
constexpr std::chrono::milliseconds kPollInterval(10);
// A message record holds at most this much of the tool's own words.
constexpr size_t kQuotedErrorBytes = 300;
// What is kept of the tool's standard error to judge the run: its
// complaints come first (about its options and files), progress follows.
constexpr size_t kKeptErrorBytes = 1u << 20;

void AddMessage(std::vector<ResultRecord>* records, uint32_t level, const std::string& text) {
  records->push_back(TRXDMessage{level, text});  // the writer cuts it to the format's limit
}

UnitResult Unsolved(const WorkUnit& unit, uint32_t failure, std::vector<ResultRecord> records) {
  std::vector<ResultRecord> unsolved = UnsolvedResults(unit, failure);
  records.insert(records.end(), std::make_move_iterator(unsolved.begin()), std::make_move_iterator(unsolved.end()));
  return {std::move(records), false};
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
}

// A satellite more than the three unknowns of a position besides the
// receiver's clock: with fewer in every epoch no epoch gives a solution.
constexpr int kSatellitesForASolution = 4;

// The tool's progress ("processing : 2005/04/02 00:00:30 Q=0", "reading    :
// 2005/04/02 00:00:00"): a word, a colon and a date, which says nothing of why.
bool IsProgressLine(const std::string& line) {
  const size_t colon = line.find(" : ");
  if (colon == std::string::npos) return false;
  const size_t date = line.find_first_not_of(' ', colon + 3);
  if (date == std::string::npos || line.size() < date + 5) return false;
  for (size_t i = date; i < date + 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  return line[date + 4] == '/';
}

// The last line of the tool's standard error that says something, for a
// message naming why it failed.
std::string LastWords(const std::string& standard_error) {
  std::string last;
  size_t pos = 0;
  while (pos < standard_error.size()) {
    size_t end = standard_error.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = standard_error.size();
    const std::string line = standard_error.substr(pos, end - pos);
    if (line.find_first_not_of(' ') != std::string::npos && !IsProgressLine(line)) {
      last = line;
    }
    pos = end + 1;
  }
  return std::string(kv::text::CutToBytes(last, kQuotedErrorBytes));
}

// The first line of the tool's standard error that holds `words`.
std::string LineWith(const std::string& standard_error, const std::string& words) {
  const size_t at = standard_error.find(words);
  if (at == std::string::npos) return {};
  const size_t start = standard_error.find_last_of("\r\n", at);
  const size_t begin = start == std::string::npos ? 0 : start + 1;
  const size_t end = standard_error.find_first_of("\r\n", at);
  return std::string(kv::text::CutToBytes(
      std::string_view(standard_error).substr(begin, std::min(end, standard_error.size()) - begin), kQuotedErrorBytes));
}

// Reads what the child appended to its standard-error file since last time.
class GrowingFile {
 public:
  explicit GrowingFile(const fs::path& path) : path_(path) {}
  std::string TakeNew() {
    if (!in_.is_open()) in_.open(path_, std::ios::binary);
    if (!in_.is_open()) return {};
    in_.clear();
    std::string bytes;
    char buffer[4096];
    while (in_.read(buffer, sizeof buffer).gcount() > 0) {
      if (all_.size() < kKeptErrorBytes) all_.append(buffer, size_t(in_.gcount()));
      bytes.append(buffer, size_t(in_.gcount()));
      if (bytes.size() > 1u << 20) break;  // the rest comes next time
    }
    return bytes;
  }
  const std::string& All() const { return all_; }

 private:
  fs::path path_;
  std::ifstream in_;
  std::string all_;
};

std::vector<std::string> NavigationFiles(const WorkUnit& unit) {
  std::vector<std::string> files = NavigationFilesBeside(unit.rover_file);
  if (!unit.base_file.empty()) {
    for (const std::string& file : NavigationFilesBeside(unit.base_file)) {
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
  }
  return files;
}

// rnx2rtkp takes a file for observations only by its name (".obs", or a
// RINEX 2 name such as ".05o"); the exported raw data of a run is named
// "<n>.rxd". Such a file is handed over as a link "<unit>-<role>.obs" in the
// run folder, which the recorded command line then names too.
bool ToolKnowsAsObservations(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".obs" || ext == ".OBS") return true;
  return ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[1])) &&
         std::isdigit(static_cast<unsigned char>(ext[2])) && (ext[3] == 'o' || ext[3] == 'O');
}

std::optional<std::string> ToolReadableObservationFile(const fs::path& folder, const std::string& unit,
                                                       const char* role, const std::string& file,
                                                       std::string* error) {
  if (ToolKnowsAsObservations(file)) return file;
  const fs::path link = folder / (unit + "-" + role + ".obs");
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(fs::absolute(file, ec), link, ec);
  if (ec) {
    *error = "cannot link " + link.string() + " to " + file + ": " + ec.message();
    return std::nullopt;
  }
  return link.string();
}

}  // namespace

UnitResult RunUnit(const UnitContext& context, const WorkUnit& unit, std::atomic<double>* fraction,
                   const std::atomic<bool>* stop) {
  const std::string name = unit.Name();
  std::vector<ResultRecord> records;
  for (const std::string& message : unit.messages) {
    AddMessage(&records, unit.failure ? kMessageFailure : kMessageInformation, message);
  }
  if (unit.failure) return Unsolved(unit, unit.failure, std::move(records));

  // What the raw data says of the two files.
  UnitData data;
  RunOutcome outcome;
  // Why no epoch could give a solution, when the files tell.
  std::string too_few_satellites;
  const auto count_satellites = [&](const ObservationFacts& facts, const char* role) {
    if (too_few_satellites.empty() && facts.most_satellites && *facts.most_satellites < kSatellitesForASolution)
      too_few_satellites = "too few satellites for a solution: at most " + std::to_string(*facts.most_satellites) +
                           " in an epoch of the " + role + "'s file, and a position needs " +
                           std::to_string(kSatellitesForASolution);
  };
  if (context.observation_facts) {
    std::string error;
    if (auto rover = context.observation_facts->Read(unit.rover_file, &error)) {
      data.rover_l2_phase = rover->l2_phase;
      count_satellites(*rover, "rover");
      outcome.rover_epochs = std::move(rover->epochs);
    } else {
      AddMessage(&records, kMessageFailure, name + ": " + error);
    }
    if (!unit.base_file.empty()) {
      if (auto base = context.observation_facts->Read(unit.base_file, &error)) {
        data.base_l2_phase = base->l2_phase;
        count_satellites(*base, "base");
      } else {
        AddMessage(&records, kMessageFailure, name + ": " + error);
      }
    }
  }
  data.navigation_files = NavigationFiles(unit);
  const ToolRun run = PlanToolRun(*context.job, unit, data);
  for (const std::string& message : run.messages) AddMessage(&records, kMessageFailure, message);
  if (run.failure) return Unsolved(unit, run.failure, std::move(records));
  outcome.max_ray_rms = run.max_ray_rms;
  if (!unit.base_position) outcome.reference_antenna_neu = unit.base_offset_neu;

  const fs::path folder(context.run_folder);
  std::vector<std::string> argv = {context.tool};
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
  for (const auto& [file, role] : {std::pair{unit.rover_file, "rover"}, std::pair{unit.base_file, "base"}}) {
    if (file.empty()) continue;
    std::string error;
    const auto readable = ToolReadableObservationFile(folder, name, role, file, &error);
    if (!readable) {
      AddMessage(&records, kMessageFailure, name + ": " + error);
      return Unsolved(unit, kToolFailed, std::move(records));
    }
    std::replace(argv.begin() + 1, argv.end(), file, *readable);
  }
  std::string command;
  for (const std::string& argument : argv) command += argument + "\n";
  if (!WriteFile(folder / (name + ".conf"), run.ConfigurationText()) || !WriteFile(folder / (name + ".cmd"), command)) {
    AddMessage(&records, kMessageFailure, name + ": cannot write its configuration into " + context.run_folder);
    return Unsolved(unit, kToolFailed, std::move(records));
  }

  // Output of an earlier run in the same folder must not pass for this one's.
  for (const char* suffix : {".pos", ".pos.stat", ".stat", ".err"}) {
    std::error_code ec;
    fs::remove(folder / (name + suffix), ec);
  }

  kv::process::SpawnOptions options;
  options.argv = argv;
  options.current_folder = context.run_folder;
  options.stdout_file = options.stderr_file = (folder / (name + ".err")).string();
  kv::process::ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) {
    AddMessage(&records, kMessageFailure, name + ": " + error);
    return Unsolved(unit, kToolFailed, std::move(records));
  }
  context.log(name + ": started, process " + std::to_string(child.pid()));

  ToolProgress progress(unit.start, unit.end);
  GrowingFile standard_error(folder / (name + ".err"));
  while (!child.HasExited(kPollInterval)) {
    if (stop->load()) {
      child.Terminate();
      context.log(name + ": stopped");
      return {{}, true};
    }
    progress.Feed(standard_error.TakeNew());
    fraction->store(progress.Fraction());
  }
  while (!standard_error.TakeNew().empty()) {
  }
  context.log(name + ": ended with exit code " + std::to_string(child.exit_code()) +
              (child.term_signal() ? ", signal " + std::to_string(child.term_signal()) : ""));

  // The tool names its residual file after the solution file.
  std::error_code ec;
  fs::rename(folder / (name + ".pos.stat"), folder / (name + ".stat"), ec);
  const bool no_ephemeris = !NavigationFilesHoldRecords(data.navigation_files);
  if (no_ephemeris) AddMessage(&records, kMessageFailure, name + ": no navigation records beside the observation files");
  if (ToolReportsInvalidOption(standard_error.All())) {
    AddMessage(&records, kMessageFailure, name + ": rnx2rtkp did not take its configuration: " +
                                              LineWith(standard_error.All(), "invalid option value"));
    return Unsolved(unit, kToolFailed, std::move(records));
  }
  if (child.exit_code() != 0) {
    const std::string how = child.term_signal() ? "signal " + std::to_string(child.term_signal())
                                                : "exit code " + std::to_string(child.exit_code());
    const std::string words = LastWords(standard_error.All());
    AddMessage(&records, kMessageFailure, name + ": rnx2rtkp failed (" + how + ")" + (words.empty() ? "" : ": " + words));
    return Unsolved(unit, kToolFailed | (no_ephemeris ? kNoEphemeris : 0), std::move(records));
  }
  outcome.failure = no_ephemeris ? kNoEphemeris : kNoRelativeSolution;

  const SolutionFile solutions = ReadSolutionFile(ReadToolOutputFile((folder / (name + ".pos")).string()));
  size_t malformed = solutions.malformed_lines;
  std::vector<ResultRecord> unit_records;
  if (unit.kind == UnitKind::kVector) {
    const ResidualFile residuals = ReadResidualFile(ReadToolOutputFile((folder / (name + ".stat")).string()));
    malformed += residuals.malformed_lines;
    unit_records = VectorResults(unit, solutions, residuals, outcome);
  } else if (unit.kind == UnitKind::kFan) {
    unit_records = FanResults(unit, solutions, outcome);
  } else {
    unit_records = OccupationResults(unit, solutions, outcome);
  }
  if (solutions.solutions.empty()) {
    const std::string words = !too_few_satellites.empty() ? too_few_satellites : LastWords(standard_error.All());
    AddMessage(&records, kMessageFailure, name + ": rnx2rtkp gave no solution" + (words.empty() ? "" : ": " + words));
  }
  if (malformed) {
    AddMessage(&records, kMessageInformation,
               name + ": " + std::to_string(malformed) + " lines of the tool's output could not be read");
  }
  records.insert(records.end(), std::make_move_iterator(unit_records.begin()),
                 std::make_move_iterator(unit_records.end()));
  fraction->store(1.0);
  return {std::move(records), false};
}

}  // namespace kvproccore
