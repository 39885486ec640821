#include "platform/proccore/task.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/proccore/task_text.h"

namespace kvproccore {

namespace {

constexpr int64_t kMsPerDay = 86400000;

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Reads the keys of one section, remembering the first fault so that the
// section's reader stays a plain list of fields.
class KeyReader {
 public:
  KeyReader(const TaskSection& section, std::string* error) : section_(section), error_(error) {}

  bool ok() const { return ok_; }
  const std::string* Text(std::string_view key) const { return section_.Find(key); }

  std::optional<int> Int(std::string_view key, bool required) {
    const std::string* text = section_.Find(key);
    if (!text) return Missing(key, required), std::nullopt;
    auto value = ParseInt(*text);
    if (!value) Fail(key, *text);
    return value;
  }
  std::optional<double> Double(std::string_view key, bool required) {
    const std::string* text = section_.Find(key);
    if (!text) return Missing(key, required), std::nullopt;
    auto value = ParseDouble(*text);
    if (!value) Fail(key, *text);
    return value;
  }
  std::optional<GpsMs> Time(std::string_view key) {
    const std::string* text = section_.Find(key);
    if (!text) return Missing(key, true), std::nullopt;
    auto value = ParseTaskTime(*text);
    if (!value) Fail(key, *text);
    return value;
  }
  std::optional<std::vector<int>> IntList(std::string_view key) {
    const std::string* text = section_.Find(key);
    if (!text) return Missing(key, true), std::nullopt;
    std::vector<int> values;
    std::string_view rest = *text;
    while (true) {
      const size_t comma = rest.find(',');
      auto value = ParseInt(rest.substr(0, comma));
      if (!value) return Fail(key, *text), std::nullopt;
      values.push_back(*value);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return values;
  }

 private:
  std::string Where() const {
    return "[" + section_.kind + (section_.number ? ":" + std::to_string(*section_.number) : "") + "]";
  }
  void Missing(std::string_view key, bool required) {
    if (required) Report(Where() + " has no " + std::string(key));
  }
  void Fail(std::string_view key, const std::string& text) {
    Report(Where() + " " + std::string(key) + "=" + text + " is not a valid value");
  }
  void Report(const std::string& message) {
    if (ok_) *error_ = message;
    ok_ = false;
  }

  const TaskSection& section_;
  std::string* error_;
  bool ok_ = true;
};

bool ReadJob(const TaskSection& section, TaskJob* job, std::string* error) {
  KeyReader keys(section, error);
  if (const std::string* name = keys.Text("Name")) job->name = *name;
  job->raw_filter_only = keys.Int("RunRawFilterOnly", false).value_or(0) == 1;
  job->type = keys.Int("Type", false).value_or(0);
  if (!keys.ok()) return false;
  if (!job->raw_filter_only && (job->type < 1 || job->type > 3)) {
    *error = "[JOB] Type is not 1, 2 or 3 and the task is no raw-filter task";
    return false;
  }
  if (auto cpus = keys.Int("NumCPUs", false)) job->num_cpus = std::max(1, *cpus);
  job->min_elevation_deg = keys.Double("MinElevation", false).value_or(15);
  job->glonass = keys.Int("GLONASS", false).value_or(0) == 1;
  if (const std::string* mode = keys.Text("ProcessMode")) job->process_mode = *mode;
  job->max_rms_result = keys.Double("MaxRmsResult", false);
  if (const std::string* path = keys.Text("ResultPath")) job->result_path = *path;
  job->estimate_tropo = keys.Int("Meteo.EstimateTropo", false).value_or(0) == 1;
  if (job->estimate_tropo) {
    job->tropo_min_length_km = keys.Double("Meteo.MinLength", false).value_or(0);
    job->tropo_min_span_h = keys.Double("Meteo.MinTimeSpan", false).value_or(0);
  }
  for (const char* key : {"Meteo.MeteoModel", "Meteo.Temperature", "Meteo.Pressure", "Meteo.Height",
                          "Meteo.Humidity", "Meteo.TropoModel", "Meteo.MinConstTime"}) {
    job->meteo_given = job->meteo_given || keys.Text(key);
  }
  return keys.ok();
}

bool CheckCount(const TaskText& text, const TaskSection& job, const char* count_key, const char* kind,
                bool exact, std::string* error) {
  const std::string* value = job.Find(count_key);
  const size_t sections = text.Count(kind);
  if (!value) {
    if (sections == 0) return true;
    *error = std::string("[JOB] has no ") + count_key + " but the task has " + kind + " sections";
    return false;
  }
  const auto count = ParseInt(*value);
  if (!count || *count < 0) {
    *error = std::string("[JOB] ") + count_key + "=" + *value + " is not a valid value";
    return false;
  }
  const bool agrees = exact ? size_t(*count) == sections : size_t(*count) >= sections;
  if (!agrees) {
    *error = std::string("[JOB] ") + count_key + "=" + *value + " but the task has " + std::to_string(sections) +
             " " + kind + " sections";
  }
  return agrees;
}

bool ReadSections(const TaskText& text, Task* task, std::string* error) {
  for (const TaskSection& section : text.sections) {
    if (section.kind == "JOB") continue;
    KeyReader keys(section, error);
    const int n = section.number.value_or(0);
    const bool numbered = section.number.has_value();
    if (section.kind == "FILE" && numbered) {
      const std::string* name = keys.Text("Name");
      if (!name || name->empty()) {
        *error = "[FILE:" + std::to_string(n) + "] names no file";
        return false;
      }
      task->files[n].name = *name;
    } else if (section.kind == "POINT" && numbered) {
      TaskPoint& point = task->points[n];
      if (const std::string* name = keys.Text("Name")) point.name = *name;
      auto x = keys.Double("PosX", false), y = keys.Double("PosY", false), z = keys.Double("PosZ", false);
      if (x && y && z) point.position = std::array<double, 3>{*x, *y, *z};
    } else if (section.kind == "OCCUP" && numbered) {
      TaskOccupation& occupation = task->occupations[n];
      if (const std::string* name = keys.Text("Name")) occupation.name = *name;
      occupation.point = keys.Int("Point", false);
      occupation.file = keys.Int("File", true).value_or(0);
      occupation.offset_neu = {keys.Double("OffsetL1_N", false).value_or(0),
                               keys.Double("OffsetL1_E", false).value_or(0),
                               keys.Double("OffsetL1_U", false).value_or(0)};
      occupation.start = keys.Time("Start").value_or(0);
      occupation.end = keys.Time("End").value_or(0);
    } else if (section.kind == "ANTENNA" && numbered) {
      for (const char* key : {"OffsetL2_E", "OffsetL2_N", "OffsetL2_U"}) {
        task->antenna_values_unused = task->antenna_values_unused || keys.Double(key, false).value_or(0) != 0;
      }
      for (const char* key : {"DirPat_GPS_L1", "DirPat_GPS_L2", "DirPat_GLN_L1", "DirPat_GLN_L2"}) {
        task->antenna_values_unused = task->antenna_values_unused || keys.Text(key);
      }
    } else if (section.kind == "VECTOR" && numbered) {
      TaskVector& vector = task->vectors[n];
      auto points = keys.IntList("Points");
      if (points && points->size() != 2) {
        *error = "[VECTOR:" + std::to_string(n) + "] Points does not name two points";
        return false;
      }
      if (points) vector.base_point = (*points)[0], vector.rover_point = (*points)[1];
      vector.occupations = keys.IntList("Occup").value_or(std::vector<int>{});
    } else if (section.kind == "FAN" && numbered) {
      TaskFan& fan = task->fans[n];
      fan.base_point = keys.Int("Point", true).value_or(0);
      fan.rover_file = keys.Int("Rover", true).value_or(0);
    }
    if (!keys.ok()) return false;
  }
  return true;
}

bool CheckReferences(const Task& task, std::string* error) {
  for (const auto& [n, occupation] : task.occupations) {
    if (!task.files.count(occupation.file)) {
      *error = "[OCCUP:" + std::to_string(n) + "] names file " + std::to_string(occupation.file) +
               ", which the task does not list";
      return false;
    }
  }
  for (const auto& [n, fan] : task.fans) {
    if (!task.files.count(fan.rover_file)) {
      *error = "[FAN:" + std::to_string(n) + "] names rover file " + std::to_string(fan.rover_file) +
               ", which the task does not list";
      return false;
    }
  }
  for (const auto& [n, file] : task.files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file.name, ec)) {
      *error = "[FILE:" + std::to_string(n) + "] " + file.name + " does not exist";
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<GpsMs> ParseTaskTime(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int64_t days = 0, ms = 0;
  const std::string_view d = text.substr(0, colon), m = text.substr(colon + 1);
  auto r1 = std::from_chars(d.data(), d.data() + d.size(), days);
  auto r2 = std::from_chars(m.data(), m.data() + m.size(), ms);
  if (r1.ec != std::errc() || r1.ptr != d.data() + d.size() || d.empty()) return std::nullopt;
  if (r2.ec != std::errc() || r2.ptr != m.data() + m.size() || m.empty()) return std::nullopt;
  if (days < 0 || days > 1000000 || ms < 0 || ms >= kMsPerDay) return std::nullopt;
  return days * kMsPerDay + ms;
}

std::optional<Task> ReadTask(std::string_view text, std::string* error) {
  auto sections = SplitTaskText(text, error);
  if (!sections) return std::nullopt;
  const TaskSection* job = sections->Find("JOB", std::nullopt);
  if (!job) {
    *error = "the task has no [JOB] section";
    return std::nullopt;
  }
  Task task;
  if (!ReadJob(*job, &task.job, error)) return std::nullopt;
  if (!CheckCount(*sections, *job, "NumFiles", "FILE", true, error) ||
      !CheckCount(*sections, *job, "NumPoints", "POINT", true, error) ||
      !CheckCount(*sections, *job, "NumOccups", "OCCUP", true, error) ||
      !CheckCount(*sections, *job, "NumAntennas", "ANTENNA", true, error) ||
      !CheckCount(*sections, *job, "NumVectors", "VECTOR", false, error) ||
      !CheckCount(*sections, *job, "NumFans", "FAN", false, error)) {
    return std::nullopt;
  }
  if (!ReadSections(*sections, &task, error) || !CheckReferences(task, error)) return std::nullopt;
  return task;
}

}  // namespace kvproccore
