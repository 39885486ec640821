#include "platform/proccore/tool_config.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/objcore/gps_time.h"

namespace kvproccore {

namespace {

// How a ProcessMode of the task is run.
struct ModeRow {
  const char* name;
  const char* vector_mode;  // pos1-posmode of vectors; null: the mode is not run
  const char* fan_mode;
  const char* frequency;  // null: l1+2 when both files carry L2 phase, else l1
  const char* ionosphere;
  const char* troposphere;
  const char* ambiguities;
  bool code_only;
};

constexpr ModeRow kModes[] = {
    {"Auto", "static", "kinematic", nullptr, "brdc", "saas", "continuous", false},
    {"L1 & L2", "static", "kinematic", "l1+2", "brdc", "saas", "continuous", false},
    {"L1 Only", "static", "kinematic", "l1", "brdc", "saas", "continuous", false},
    {"L1c", "static", "kinematic", "l1", "brdc", "saas", "continuous", false},
    {"Code Only", "dgps", "dgps", "l1", "brdc", "saas", "continuous", true},
    {"L1 + L2", "static", "kinematic", "l1+2", "dual-freq", "saas", "continuous", false},
    {"L1&L2 c", "static", "kinematic", "l1+2", "brdc", "saas", "fix-and-hold", false},
    {"VLBL", "static", "kinematic", "l1+2", "dual-freq", "est-ztd", "continuous", false},
};

const ModeRow* FindMode(const std::string& name) {
  for (const ModeRow& row : kModes) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The shortest text that reads back as the same double.
std::string Number(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// The tool compares epoch times with -ts/-te within a tolerance of its own
// (about 25 ms); the span is widened so that no epoch at its very edge is
// lost to a receiver clock a few milliseconds off. The results keep to the
// span where it must be exact (raw-filter occupations).
constexpr GpsMs kSpanMarginMs = 50;

}  // namespace

std::string ToolRun::ConfigurationText() const {
  std::string text;
  for (const auto& [key, value] : options) text += key + "=" + value + "\n";
  return text;
}

std::pair<std::string, std::string> ToolTime(GpsMs time) {
  time = std::max<GpsMs>(time, 0);
  // "yyyy-MM-dd hh:mm:ss"
  const std::string whole = TGPSTime(uint32_t(std::min<GpsMs>(time / 1000, UINT32_MAX))).AsString();
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", int(time % 1000));
  std::string date = whole.substr(0, 10);
  for (char& c : date) c = c == '-' ? '/' : c;
  return {date, whole.substr(11) + ms};
}

ToolRun PlanToolRun(const TaskJob& job, const WorkUnit& unit, const UnitData& data) {
  ToolRun run;
  if (unit.failure) {
    run.failure = unit.failure;
    return run;
  }
  auto set = [&run](const std::string& key, const std::string& value) { run.options.emplace_back(key, value); };
  const bool raw_filter = unit.kind == UnitKind::kOccupation;
  const ModeRow* mode = raw_filter ? nullptr : FindMode(job.process_mode);
  if (!raw_filter && !mode) {
    run.failure = kToolFailed;
    run.messages.push_back(unit.Name() + ": the processing mode \"" + job.process_mode + "\" is not supported");
    return run;
  }

  if (raw_filter) {
    set("pos1-posmode", "single");
    set("pos1-frequency", "l1");
  } else {
    set("pos1-posmode", unit.kind == UnitKind::kVector ? mode->vector_mode : mode->fan_mode);
    set("pos1-frequency", mode->frequency ? mode->frequency
                          : data.rover_l2_phase && data.base_l2_phase ? "l1+2"
                                                                      : "l1");
  }
  set("pos1-elmask", Number(job.min_elevation_deg));
  set("pos1-navsys", job.glonass ? "5" : "1");
  set("pos1-sateph", "brdc");
  set("pos1-ionoopt", mode ? mode->ionosphere : "brdc");
  std::string troposphere = mode ? mode->troposphere : "saas";
  if (job.estimate_tropo && unit.kind == UnitKind::kVector && unit.length_m &&
      *unit.length_m >= job.tropo_min_length_km * 1000 &&
      double(unit.end - unit.start) >= job.tropo_min_span_h * 3600000) {
    troposphere = "est-ztd";
  }
  set("pos1-tropopt", troposphere);
  set("pos2-armode", mode ? mode->ambiguities : "continuous");
  set("pos2-gloarmode", "off");
  set("out-solformat", "xyz");
  set("out-outhead", "on");
  set("out-outopt", "on");
  set("out-timesys", "gpst");
  set("out-timeform", "tow");
  set("out-timendec", "3");
  set("out-outstat", unit.kind == UnitKind::kVector ? "residual" : "off");
  if (!raw_filter) {
    if (unit.base_position) {
      set("ant2-postype", "xyz");
      for (int i = 0; i < 3; ++i) set("ant2-pos" + std::to_string(i + 1), Number((*unit.base_position)[i]));
    } else {
      set("ant2-postype", "single");
    }
    // With an averaged base the tool takes the average for the base's mark
    // and would put its antenna a delta above it; it gets no base delta
    // then, and the results take the delta off the average (RunOutcome).
    const std::array<double, 3> base_delta =
        unit.base_position ? unit.base_offset_neu : std::array<double, 3>{0, 0, 0};
    const char* axes[] = {"antdeln", "antdele", "antdelu"};
    for (int i = 0; i < 3; ++i) set(std::string("ant1-") + axes[i], Number(unit.rover_offset_neu[i]));
    for (int i = 0; i < 3; ++i) set(std::string("ant2-") + axes[i], Number(base_delta[i]));
  }
  if (mode && mode->code_only && unit.kind == UnitKind::kFan) run.max_ray_rms = job.max_rms_result.value_or(0);

  const std::string name = unit.Name();
  const auto [start_date, start_time] = ToolTime(unit.start - kSpanMarginMs);
  const auto [end_date, end_time] = ToolTime(unit.end + kSpanMarginMs);
  run.arguments = {"-k", name + ".conf", "-o", name + ".pos", "-ts", start_date, start_time, "-te", end_date,
                   end_time, unit.rover_file};
  if (!raw_filter) run.arguments.push_back(unit.base_file);
  for (const std::string& file : data.navigation_files) run.arguments.push_back(file);
  return run;
}

std::vector<std::string> NavigationFilesBeside(const std::string& observation_file) {
  namespace fs = std::filesystem;
  const fs::path path(observation_file);
  std::vector<fs::path> candidates = {fs::path(path).replace_extension(".nav"),
                                      fs::path(path).replace_extension(".gnav")};
  const std::string name = path.filename().string();
  if (!name.empty() && (name.back() == 'o' || name.back() == 'O')) {
    const bool upper = name.back() == 'O';
    for (char letter : {'n', 'g'}) {
      std::string other = name;
      other.back() = upper ? char(std::toupper(letter)) : letter;
      candidates.push_back(path.parent_path() / other);
    }
  }
  std::vector<std::string> found;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (candidate != path && fs::is_regular_file(candidate, ec)) found.push_back(candidate.string());
  }
  return found;
}

bool NavigationFilesHoldRecords(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool in_header = true;
    // A header longer than this is no navigation file.
    for (int lines = 0; lines < 1000000 && std::getline(in, line); ++lines) {
      if (in_header) {
        in_header = line.find("END OF HEADER") == std::string::npos;
      } else if (line.find_first_not_of(" \r") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace kvproccore
