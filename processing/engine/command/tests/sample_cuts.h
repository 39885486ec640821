// Observation files cut from the sample station 3040's hour for runs that
// need more stations, set-ups or moving rovers than the sample pair holds:
// a span of its epochs on a marker of the test's choosing, with event
// records put in before chosen epochs, and its navigation file beside it
// under the name the import looks for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvprocessing::testing {

// Lines put in before the first epoch at or after a minute of the hour.
struct TRinexRecord {
  int before_minute = 0;
  std::string lines;  // whole lines, each ending with "\n"
};

// The event record of a RINEX 2 file at a minute of the sample's hour:
// flag 2 starts a moving antenna, 3 a new site; `records` header lines
// follow it.
std::string EventLine(int minute, int flag, int records);
// A header line: the value in columns 1-60, the label after it.
std::string HeaderLine(const std::string& value, const std::string& label);

// "<folder>/<name>o" holding 3040's epochs of minutes [from, to) on
// `marker` with `records` put in, and "<folder>/<name>n" its navigation
// file; answers the observation file. `name` ends before the type letter
// ("30410920.05").
std::filesystem::path Write3040Cut(const std::filesystem::path& folder, const std::string& name, int from, int to,
                                   const std::string& marker, const std::vector<TRinexRecord>& records = {});

}  // namespace kvprocessing::testing
