// resultsprobe: prints what the processing results' code computes, for the
// judges that check it from outside (numpy, RTKLIB). `resultsprobe --help`
// lists the commands; README.md describes their output.
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tools/resultsprobe/probe_command.h"

namespace {

using namespace resultsprobe;

// A row of the command table. The parser accepts an option outside the source's own only if the
// row lists it.
struct ProbeCommand {
  const char* name;
  ProbeCommandRun run;
  // The options it takes beyond those naming its occupations.
  std::set<std::string> options;
  // When false, as for numeric, main lets the command run without any source of occupations.
  bool needs_occupations;
  const char* summary;
};

// The table is built on the first call and not changed afterwards, so main can keep a pointer to a
// row.
const std::vector<ProbeCommand>& Commands() {
  static const std::vector<ProbeCommand> commands = {
      {"slots", &SlotsCommand, {"decimals"}, true,
       "the satellite position store filled from each session's base occupations"},
      {"epochs", &EpochsCommand, {}, true, "the common epochs of each base and rover occupation"},
      {"dops", &DopsCommand, {"mask"}, true,
       "per-epoch and mean HDOP and VDOP of each session's observation"},
      {"numeric", &NumericCommand, {}, false, "matrix and polynomial helpers on the cases of standard input"},
  };
  return commands;
}

constexpr const char* kOccupationOptions =
    "  occupations: --job FILE.kvp [--registry FILE] [--observation NAME]   a saved job's GPS observations\n"
    "           or: --base OBS [--rover OBS] [--nav NAV]...                 RINEX files (navigation beside them)\n";

// The stream is a parameter because requested help goes to standard output and help after a
// mistake to standard error.
void PrintUsage(std::ostream& out) {
  out << "usage: resultsprobe COMMAND [options]\n";
  for (const ProbeCommand& command : Commands()) out << "  " << command.name << "\t" << command.summary << "\n";
  out << kOccupationOptions << "  slots: --decimals N (6 by default)\n"
      << "  dops: --mask DEGREES (elevation mask, whole degrees 0..90, 15 by default)\n";
}

// Returns the usage exit code so that main can report and leave in one statement.
int Wrong(const std::string& text) {
  std::cerr << "resultsprobe: " << text << "\n";
  PrintUsage(std::cerr);
  return kProbeUsage;
}

}  // namespace

namespace resultsprobe {

// With `--mask 10 --mask 20` the result is "20"; the text is not checked here, so each command
// validates its own.
std::string ProbeArguments::Option(const std::string& name, const std::string& fallback) const {
  const auto found = options.find(name);
  return found == options.end() || found->second.empty() ? fallback : found->second.back();
}

}  // namespace resultsprobe

int main(int argc, char** argv) {
  // The program's name is left out, so args[0] is the command and its options start at index 1.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Wrong("no command given");
  // These words count only in first place: `dops --help` reaches the option loop and ends with
  // "--help needs a value".
  if (args[0] == "--version") {
    std::cout << "resultsprobe " << KV_VERSION << "\n";
    return kProbeDone;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintUsage(std::cout);
    return kProbeDone;
  }
  const ProbeCommand* command = nullptr;
  for (const ProbeCommand& c : Commands())
    if (args[0] == c.name) command = &c;
  if (command == nullptr) return Wrong("unknown command '" + args[0] + "'");

  ProbeArguments parsed;
  SessionSource& source = parsed.source;
  // Options come strictly in pairs: `dops --job a.kvp --mask 10` is read at i = 1 and i = 3. The
  // value is taken as it stands, even when it begins with dashes.
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option.rfind("--", 0) != 0) return Wrong(command->name + std::string(": unexpected '") + option + "'");
    if (i + 1 >= args.size()) return Wrong(option + " needs a value");
    const std::string& value = args[i + 1];
    const std::string name = option.substr(2);
    // Source options are accepted for every command. A repeated job, registry or observation
    // replaces the earlier value, while base, rover and nav add up.
    if (name == "job") source.job = value;
    else if (name == "registry") source.registry = value;
    else if (name == "observation") source.observation = value;
    else if (name == "base") source.base.push_back(value);
    else if (name == "rover") source.rover.push_back(value);
    else if (name == "nav") source.navigation.push_back(value);
    else if (command->options.contains(name)) parsed.options[name].push_back(value);
    else return Wrong(std::string(command->name) + ": unknown option " + option);
  }
  // Navigation files alone do not count as a source.
  const bool from_job = !source.job.empty(), from_files = !source.base.empty() || !source.rover.empty();
  // Equality rejects two cases at once: both sources given (true, true) and neither given (false,
  // false).
  if (command->needs_occupations && from_job == from_files)
    return Wrong(std::string(command->name) + ": give either --job or RINEX files (--base, --rover)");
  // Applies to commands that need no occupations too.
  if (from_files && source.base.empty()) return Wrong(std::string(command->name) + ": --rover needs --base");
  return command->run(parsed, std::cout, std::cerr);
}
