#include "platform/proccore/tool_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/objcore/gps_time.h"

namespace kvproccore {

namespace {
// A line longer than this is no progress line; it is not kept whole.
constexpr size_t kMaxPendingBytes = 4096;
}  // namespace

std::optional<GpsMs> ProcessingTime(std::string_view line) {
  constexpr std::string_view kKey = "processing :";
  const size_t at = line.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string rest(line.substr(at + kKey.size(), 40));
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(rest.c_str(), " %4d/%2d/%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
    return std::nullopt;
  }
  if (year < 1980 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return GpsMs(TGPSTime(year, month, day, hour, minute, second).Seconds()) * 1000;
}

bool ToolReportsInvalidOption(std::string_view standard_error) {
  return standard_error.find("invalid option value") != std::string_view::npos;
}

void ToolProgress::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      Line(pending_);
      pending_.clear();
    } else if (pending_.size() < kMaxPendingBytes) {
      pending_ += c;
    }
  }
}

void ToolProgress::Line(std::string_view line) {
  const auto time = ProcessingTime(line);
  if (!time) return;
  const double span = double(std::max<GpsMs>(end_ - start_, 1));
  fraction_ = std::clamp(double(*time - start_) / span, fraction_, 1.0);
}

}  // namespace kvproccore
