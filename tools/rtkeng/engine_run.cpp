#include "tools/rtkeng/engine_run.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/gnssraw/rinex_store.h"
#include "platform/proccore/rtk_current_file.h"
#include "platform/process/child_process.h"
#include "platform/process/datagram_channel.h"
#include "platform/proccore/proccore.h"
#include "platform/proccore/tool_config.h"
#include "platform/proccore/tool_output.h"
#include "platform/proccore/tool_progress.h"
#include "tools/rtkeng/base_antenna.h"
#include "tools/rtkeng/engine_job.h"
#include "tools/rtkeng/solution_messages.h"

namespace kv::rtkeng {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFile = "rtk.log";
constexpr const char* kChannelPrefix = "Shell";
// The tool's files in the run folder.
constexpr const char* kConfigurationFile = "rtk.conf";
constexpr const char* kCommandFile = "rtk.cmd";
constexpr const char* kSolutionFile = "rtk.pos";
constexpr const char* kToolOutputFile = "rtk.err";
// Exported raw data of a run is far below this; a larger file is no export.
constexpr std::uintmax_t kMaxObservationBytes = std::uintmax_t{1} << 30;
constexpr std::chrono::milliseconds kPollInterval(10);

volatile sig_atomic_t g_stop_signal = 0;

void NoteStopSignal(int signal) { g_stop_signal = signal; }

// A stop of rtk.eng must also stop the tool, which runs in a process group
// of its own and would otherwise outlive it.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

class Log {
 public:
  Log() : out_(kLogFile, std::ios::trunc) {}
  void Line(const std::string& text) { out_ << text << '\n' << std::flush; }

 private:
  std::ofstream out_;
};

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read " + path + ": " + ec.message();
    return std::nullopt;
  }
  if (size > kMaxObservationBytes) {
    *error = path + " is larger than 1 GiB";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return text.str();
}

std::shared_ptr<const kv::gnssraw::RinexStore> ReadObservations(const std::string& path, std::string* error) {
  const auto text = ReadWholeFile(path, error);
  if (!text) return nullptr;
  kv::gnssraw::RinexSource source;
  source.observation = {path, *text};
  const kv::gnssraw::StoreOutcome outcome = kv::gnssraw::BuildRinexStore(source);
  if (!outcome.store) *error = outcome.refusal;
  return outcome.store;
}

// The tool reads a file as observations only by its extension; the
// session's exports are "<n>.rxd".
bool LinkAsObservations(const std::string& file, const std::string& link, std::string* error) {
  std::error_code ec;
  // A file that is already there under the link's name is never removed.
  if (fs::absolute(file, ec).lexically_normal() == fs::absolute(link, ec).lexically_normal()) return true;
  fs::remove(link, ec);
  fs::create_symlink(fs::absolute(file, ec), link, ec);
  if (ec) *error = "cannot link " + link + " to " + file + ": " + ec.message();
  return !ec;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
}

// The last line of the tool's output that says something (progress lines
// aside), to say why it failed.
std::string LastWords(const std::string& output) {
  std::string last;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '\r')) {
      if (part.find_first_not_of(' ') != std::string::npos && part.find("processing :") == std::string::npos) {
        last = part;
      }
    }
  }
  return last.substr(0, 300);
}

// The tool's solution file as it grows: each look hands over the lines
// completed since the last one, read with the header seen so far (which
// holds the base position). Bounded like every reading of tool output.
class GrowingSolutionFile {
 public:
  explicit GrowingSolutionFile(std::string path) : path_(std::move(path)) {}

  // With `to_end`, an unfinished last line counts as finished.
  kvproccore::SolutionFile TakeNew(bool to_end = false) {
    if (!in_.is_open()) in_.open(path_, std::ios::binary);
    if (!in_.is_open()) return {};
    in_.clear();
    char buffer[1 << 16];
    while (read_ < kvproccore::kMaxToolOutputBytes && in_.read(buffer, sizeof buffer).gcount() > 0) {
      pending_.append(buffer, size_t(in_.gcount()));
      read_ += size_t(in_.gcount());
      if (pending_.size() > (1u << 20)) break;  // the rest at the next look
    }
    size_t end = pending_.rfind('\n');
    end = end == std::string::npos ? 0 : end + 1;
    if (to_end) end = pending_.size();
    std::string body;
    size_t pos = 0;
    while (pos < end) {
      size_t next = pending_.find('\n', pos);
      next = next == std::string::npos || next >= end ? end : next + 1;
      (pending_[pos] == '%' ? header_ : body).append(pending_, pos, next - pos);
      pos = next;
    }
    pending_.erase(0, end);
    kvproccore::SolutionFile solutions;
    if (pending_.size() > kvproccore::kMaxToolLineBytes) {
      // No line is that long: the rest of this one reads as malformed.
      pending_.clear();
      ++solutions.malformed_lines;
    }
    if (body.empty()) return solutions;
    kvproccore::SolutionFile chunk = kvproccore::ReadSolutionFile(header_ + body);
    chunk.malformed_lines += solutions.malformed_lines;
    return chunk;
  }

 private:
  std::string path_;
  std::ifstream in_;
  std::string pending_;
  std::string header_;
  size_t read_ = 0;
};

bool ValidRunId(const std::string& id) {
  return !id.empty() && id.size() <= 16 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

int RunEngine(const std::vector<std::string>& arguments) {
  CatchStopSignals();
  Log log;
  if (arguments.size() != 2 || arguments[0] != "A" || arguments[1].size() < 2 || arguments[1][0] != 'N' ||
      !ValidRunId(arguments[1].substr(1))) {
    log.Line("usage: rtk.eng A N<run id> (started in the run folder)");
    return kExitNoSession;
  }
  const std::string channel_path = kChannelPrefix + arguments[1].substr(1);
  kv::process::DatagramSender sender;
  std::string error;
  if (!sender.Connect(channel_path, &error)) {
    log.Line("no session to answer: " + error);
    return kExitNoSession;
  }

  const auto block = ReadCurrentFile(kCurrentFileName, &error);
  if (!block) {
    log.Line("bad parameter block: " + error);
    return kExitBadBlock;
  }
  const auto job = ReadEngineJob(*block, &error);
  if (!job) {
    log.Line("bad parameter block: " + error);
    return kExitBadBlock;
  }
  const auto base = ReadObservations(job->base_file, &error);
  if (!base) {
    log.Line("the base file cannot be used: " + error);
    return kExitBadBlock;
  }
  const auto rover = ReadObservations(job->rover_file, &error);
  if (!rover) {
    log.Line("the rover file cannot be used: " + error);
    return kExitBadBlock;
  }
  std::vector<kvproccore::GpsNs> rover_epochs;
  rover_epochs.reserve(rover->epochs.size());
  for (const auto& epoch : rover->epochs) rover_epochs.push_back(epoch.time.seconds * 1'000'000'000 + epoch.time.nanoseconds);

  std::optional<std::array<double, 3>> base_antenna;
  if (job->base_mark_llh) base_antenna = BaseAntennaXyz(*job->base_mark_llh, base->header.antennaDeltaHEN);

  const std::string tool = kvproccore::FindTool();
  if (tool.empty()) {
    log.Line("rnx2rtkp not found: neither KV_RNX2RTKP nor PATH names it");
    return kExitToolFailed;
  }
  if (!LinkAsObservations(job->base_file, "rtk-base.obs", &error) ||
      !LinkAsObservations(job->rover_file, "rtk-rover.obs", &error)) {
    log.Line(error);
    return kExitToolFailed;
  }
  std::vector<std::string> navigation = kvproccore::NavigationFilesBeside(job->rover_file);
  for (const std::string& file : kvproccore::NavigationFilesBeside(job->base_file)) {
    if (std::find(navigation.begin(), navigation.end(), file) == navigation.end()) navigation.push_back(file);
  }
  if (!kvproccore::NavigationFilesHoldRecords(navigation)) {
    log.Line("no navigation records beside " + job->rover_file + " or " + job->base_file);
  }

  std::string configuration;
  for (const auto& [key, value] : ToolOptions(*job, base_antenna ? std::optional(LlhDegrees(*base_antenna)) : std::nullopt)) {
    configuration += key + "=" + value + "\n";
  }
  std::vector<std::string> argv = {tool, "-k", kConfigurationFile, "-o", kSolutionFile, "rtk-rover.obs", "rtk-base.obs"};
  argv.insert(argv.end(), navigation.begin(), navigation.end());
  std::string command;
  for (const std::string& argument : argv) command += argument + "\n";
  if (!WriteText(kConfigurationFile, configuration) || !WriteText(kCommandFile, command)) {
    log.Line("cannot write the tool's configuration into the run folder");
    return kExitToolFailed;
  }
  std::error_code ec;
  fs::remove(kSolutionFile, ec);

  kv::process::SpawnOptions options;
  options.argv = argv;
  options.stdout_file = options.stderr_file = kToolOutputFile;
  kv::process::ChildProcess child;
  if (!child.Start(options, &error)) {
    log.Line(error);
    return kExitToolFailed;
  }
  log.Line("rnx2rtkp started, process " + std::to_string(child.pid()));

  // Solutions go to the session as the tool writes them, so that its
  // progress follows the run.
  GrowingSolutionFile solution_file(kSolutionFile);
  size_t sent = 0, unplaced = 0, malformed = 0;
  bool options_checked = false;
  // kExitDone, or the exit code when the run must end.
  auto forward = [&](const kvproccore::SolutionFile& chunk) {
    malformed += chunk.malformed_lines;
    if (chunk.solutions.empty()) return kExitDone;
    if (!options_checked) {
      // The tool names an option it does not know before it solves anything.
      const std::string output = kvproccore::ReadToolOutputFile(kToolOutputFile);
      if (kvproccore::ToolReportsInvalidOption(output)) {
        log.Line("rnx2rtkp did not take its configuration: " + LastWords(output));
        return kExitToolFailed;
      }
      options_checked = true;
    }
    // Without a given position the tool's base is its average of the base
    // file's single positions: the antenna's, since it had no deltas.
    if (!base_antenna) base_antenna = chunk.reference;
    if (!base_antenna) {
      log.Line("rnx2rtkp's output names no base position");
      return kExitToolFailed;
    }
    const PlacedMessages placed = MessagesFromSolutions(chunk, rover_epochs, *base_antenna);
    unplaced += placed.unplaced;
    for (const EpochMessage& message : placed.messages) {
      const auto bytes = EncodeEpochMessage(message);
      if (!sender.Send(bytes.data(), bytes.size(), &error)) {
        log.Line("the session stopped listening: " + error);
        return kExitNoSession;
      }
      ++sent;
    }
    return kExitDone;
  };
  while (!child.HasExited(kPollInterval)) {
    if (g_stop_signal) {
      child.Terminate();
      log.Line("stopped by signal " + std::to_string(g_stop_signal));
      const int signal = g_stop_signal;
      ::signal(signal, SIG_DFL);
      raise(signal);
      return kExitToolFailed;
    }
    if (const int code = forward(solution_file.TakeNew()); code != kExitDone) return code;
  }
  const std::string output = kvproccore::ReadToolOutputFile(kToolOutputFile);
  if (kvproccore::ToolReportsInvalidOption(output)) {
    log.Line("rnx2rtkp did not take its configuration: " + LastWords(output));
    return kExitToolFailed;
  }
  if (child.exit_code() != 0) {
    const std::string how = child.term_signal() ? "signal " + std::to_string(child.term_signal())
                                                : "exit code " + std::to_string(child.exit_code());
    const std::string words = LastWords(output);
    log.Line("rnx2rtkp failed (" + how + ")" + (words.empty() ? "" : ": " + words) + " after " +
             std::to_string(sent) + " epochs");
    return kExitToolFailed;
  }
  if (!fs::exists(kSolutionFile, ec)) {
    log.Line("rnx2rtkp wrote no solution file: " + LastWords(output));
    return kExitToolFailed;
  }
  // What the tool wrote after the last look, and a last line without its
  // line end.
  for (bool last : {false, true}) {
    if (const int code = forward(solution_file.TakeNew(last)); code != kExitDone) return code;
  }
  if (malformed) log.Line(std::to_string(malformed) + " lines of the solution file could not be read");
  if (unplaced) log.Line(std::to_string(unplaced) + " solutions lie at no epoch of the rover file and were dropped");
  if (sent == 0 && unplaced == 0) log.Line("rnx2rtkp gave no solution: " + LastWords(output));
  log.Line("sent " + std::to_string(sent) + " epochs");
  return kExitDone;
}

}  // namespace kv::rtkeng
