// One command of the probe: its options as the command line gives them and
// the output streams. Each command is a function in a file of its own
// (slots, epochs, dops, numeric, ...), listed in resultsprobe_main.cpp's table.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/resultsprobe/probe_sessions.h"

namespace resultsprobe {

struct ProbeArguments {
  SessionSource source;
  // Options beyond those of the source ("--decimals 3" -> {"decimals", {"3"}}).
  std::map<std::string, std::vector<std::string>> options;

  // The option's last value, else `fallback`.
  std::string Option(const std::string& name, const std::string& fallback) const;
};

// Exit codes: 0 printed, 1 the input could not be read or computed, 2 a
// wrong command line.
inline constexpr int kProbeDone = 0;
inline constexpr int kProbeFailed = 1;
inline constexpr int kProbeUsage = 2;

using ProbeCommandRun = int (*)(const ProbeArguments& arguments, std::ostream& out, std::ostream& err);

int SlotsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err);
int EpochsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err);
int DopsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err);
int NumericCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace resultsprobe
