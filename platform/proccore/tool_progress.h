// The tool's progress, from what it writes to standard error while it runs:
// "processing : yyyy/mm/dd hh:mm:ss Q=n" lines, each ended by a CR alone
// (it rewrites one console line), mixed with "reading ..." lines and a final
// run of blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proccore/task.h"

namespace kvproccore {

// Follows the standard-error file of one run as it grows.
class ToolProgress {
 public:
  ToolProgress(GpsMs start, GpsMs end) : start_(start), end_(end) {}

  // Takes the bytes written since the last call.
  void Feed(std::string_view bytes);
  // 0 to 1: the latest time processed within the unit's span.
  double Fraction() const { return fraction_; }

 private:
  void Line(std::string_view line);

  GpsMs start_;
  GpsMs end_;
  std::string pending_;  // an unfinished line
  double fraction_ = 0;
};

// The time of a "processing : yyyy/mm/dd hh:mm:ss" line.
std::optional<GpsMs> ProcessingTime(std::string_view line);

// Whether the tool reported an option value it does not know and replaced
// by its default.
bool ToolReportsInvalidOption(std::string_view standard_error);

}  // namespace kvproccore
