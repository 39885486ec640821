// The task model: what a processing or raw-filter task asks of the core,
// read from its text, with the units of work it makes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvproccore {

// GPS time in milliseconds since 1980-01-06 00:00:00; tasks give times as
// "days:milliseconds of the day".
using GpsMs = int64_t;

struct TaskJob {
  std::string name;
  int type = 0;  // 1 static, 2 stop-and-go, 3 kinematic
  bool raw_filter_only = false;
  std::optional<int> num_cpus;  // at least 1; none in a raw-filter task
  double min_elevation_deg = 15;
  bool glonass = false;
  std::string process_mode;
  std::optional<double> max_rms_result;
  std::string result_path;
  bool estimate_tropo = false;
  double tropo_min_length_km = 0;
  double tropo_min_span_h = 0;
  bool meteo_given = false;  // any Meteo value other than the estimation switch
};

struct TaskFile {
  std::string name;  // the observation file
};

struct TaskPoint {
  std::string name;
  std::optional<std::array<double, 3>> position;  // WGS84 X, Y, Z
};

struct TaskOccupation {
  std::string name;
  std::optional<int> point;  // point number, re-occupation included
  int file = 0;
  std::array<double, 3> offset_neu{};  // mark to L1 phase centre, metres
  GpsMs start = 0;
  GpsMs end = 0;
};

struct TaskVector {
  int base_point = 0;
  int rover_point = 0;
  std::vector<int> occupations;
};

struct TaskFan {
  int base_point = 0;
  int rover_file = 0;
};

struct Task {
  TaskJob job;
  std::map<int, TaskFile> files;
  std::map<int, TaskPoint> points;
  std::map<int, TaskOccupation> occupations;
  bool antenna_values_unused = false;  // L2 offsets or direction patterns given
  std::map<int, TaskVector> vectors;   // by number, 1-based
  std::map<int, TaskFan> fans;
};

// Reads a task. Refused, with the reason in `error`: no [JOB]; a Type other
// than 1 to 3 without RunRawFilterOnly=1; a count key (NumFiles, NumPoints,
// NumOccups, NumAntennas) that differs from the number of its sections, or
// fewer vectors or fans announced than given (the counts of a task cover
// the whole job, so they may be more); a malformed number where one is
// needed; an occupation naming a file that has no section; a file named in
// [FILE] that does not exist.
std::optional<Task> ReadTask(std::string_view text, std::string* error);

// "days:milliseconds" to GPS milliseconds.
std::optional<GpsMs> ParseTaskTime(std::string_view text);

}  // namespace kvproccore
