#include "processing/engine/command/tests/sample_cuts.h"

#include <cstdio>
#include <fstream>

#include "processing/engine/core/tests/sample_project.h"

namespace kvprocessing::testing {

namespace fs = std::filesystem;

namespace {

// The minute of the hour an epoch line of the sample stands at; -1 for a
// line that starts no epoch (the day is 2005-04-02, hour 0).
int EpochMinute(const std::string& line) {
  if (line.rfind(" 05  4  2  0 ", 0) != 0 || line.size() < 26) return -1;
  return std::stoi(line.substr(13, 2));
}

}  // namespace

std::string EventLine(int minute, int flag, int records) {
  char line[40];
  std::snprintf(line, sizeof line, " 05  4  2  0 %2d  0.0000000  %d%3d\n", minute, flag, records);
  return line;
}

std::string HeaderLine(const std::string& value, const std::string& label) {
  char line[96];
  std::snprintf(line, sizeof line, "%-60s%-20s\n", value.c_str(), label.c_str());
  return line;
}

fs::path Write3040Cut(const fs::path& folder, const std::string& name, int from, int to, const std::string& marker,
                      const std::vector<TRinexRecord>& records) {
  fs::create_directories(folder);
  std::ifstream in(SamplePath("30400920.05o"));
  std::ofstream out(folder / (name + "o"));
  bool header = true, keep = false;
  std::vector<bool> written(records.size(), false);
  for (std::string line; std::getline(in, line);) {
    if (header) {
      if (line.find("MARKER NAME") == 60) {
        out << HeaderLine(marker, "MARKER NAME");
      } else {
        out << line << "\n";
      }
      header = line.find("END OF HEADER") == std::string::npos;
      continue;
    }
    if (const int minute = EpochMinute(line); minute >= 0) {
      keep = minute >= from && minute < to;
      // The receiver's clock drifts: an epoch of minute m may stand a few
      // milliseconds before it, so a record goes before the first epoch at
      // or after its minute.
      for (size_t i = 0; i < records.size(); ++i) {
        if (!keep || written[i] || minute < records[i].before_minute) continue;
        out << records[i].lines;
        written[i] = true;
      }
    }
    if (keep) out << line << "\n";
  }
  fs::copy_file(SamplePath("30400920.05n"), folder / (name + "n"), fs::copy_options::overwrite_existing);
  return folder / (name + "o");
}

}  // namespace kvprocessing::testing
