// Shared pieces of the parser tests: a callback that records what the
// parser reports, fixture paths and small files written on the fly.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sidemodules/sheetparser/SheetParser.h"

namespace sheetparser_test {

inline constexpr double kMetresPerArcSecond = 30.922080775909325;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// Takes non-negative parts; south and west are written as -Dms(...). A minus on the degrees alone
// would pull the wrong way: Dms(-33, 52, 7.1) gives about -32.13 degrees.
inline double Dms(double degrees, double minutes, double seconds) {
  return (degrees + minutes / 60.0 + seconds / 3600.0) * kRadiansPerDegree;
}

class RecordingCallback : public TParserCallBack {
 public:
  explicit RecordingCallback(bool with_progress = true) {
    if (with_progress) set_progress_target(&progress);
  }
  void AddMessageLog(uint32_t level, YString text) override { messages.emplace_back(level, std::move(text)); }

  int32_t progress = -1;
  std::vector<std::pair<uint32_t, YString>> messages;
};

inline std::string DataPath(const std::string& name) { return std::string(SHEETPARSER_TEST_DATA) + "/" + name; }

// A file that lives as long as the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array, and
    // path_ is set only after the call succeeds; an empty path_ tells the destructor there is
    // nothing to remove.
    char pattern[] = "/tmp/sheetparser_test_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
      ADD_FAILURE() << "cannot create a temporary file";
      return;
    }
    path_ = pattern;
    size_t written = 0;
    // write() may take fewer bytes than asked for, so the loop goes on from where the last call
    // stopped.
    while (written < content.size()) {
      ssize_t n = write(fd, content.data() + written, content.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fd);
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ParseRun {
  bool verified = false;
  bool parsed = false;
  uint32_t status_after_construction = 0;
  std::vector<TPointArrayUnit> records;
};

// The status is read before Verify() so that it shows what construction alone did. Parse() runs
// even when Verify() returned false, and the records are copied out because the filter ends with
// this function.
inline ParseRun RunParser(const std::string& path, TFileType type, RecordingCallback& callback) {
  ParseRun run;
  TNGSFilter filter(path, type, &callback);
  run.status_after_construction = callback.status();
  run.verified = filter.Verify();
  run.parsed = filter.Parse();
  for (intptr_t i = 0; i < filter.GetSize(); ++i) run.records.push_back(filter[i]);
  return run;
}

}  // namespace sheetparser_test
