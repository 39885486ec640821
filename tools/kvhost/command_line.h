// Reading kvhost's command line: the options every command takes, and the
// words and options of one command checked against that command's table
// row (usage.h), so that a wrong word or option is named before anything
// runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvhost {

// One option of a command: "--name VALUE", or a flag without a value.
struct OptionSpec {
  const char* name;         // without the leading "--"
  const char* value;        // what the value is, for the usage ("FILE"); null for a flag
  bool repeatable = false;  // may be given more than once
};

// What one command accepts.
struct CommandSpec {
  const char* name;      // "project new", "import"
  const char* synopsis;  // the words and options after the name, as the usage shows them
  std::vector<const char*> words;  // the plain words (file names) it needs, by what they are
  std::vector<OptionSpec> options;
  const char* help;  // what `kvhost NAME --help` prints below the synopsis
  bool last_word_repeats = false;  // "FILE...": the last word may be given more than once
};

// What every command takes besides its own options.
struct GlobalOptions {
  std::string registry;  // empty: the default registry file
  std::string options;   // empty: options.reg in the user folder
  bool quiet = false;    // no progress on standard error
  bool help = false;
  bool version = false;
};

// The command's words and options, in the order given.
struct ParsedCommand {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;  // a flag has an empty value

  bool Has(const std::string& name) const;
  // The value of a single option; empty when it is not given.
  std::string Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
};

// Takes the global options from the front of `args` (up to the command
// word) into `globals` and leaves the rest. Answers an error text for an
// unknown option or a missing value, else nothing.
std::optional<std::string> TakeGlobalOptions(std::vector<std::string>& args, GlobalOptions& globals);

// Parses the arguments after the command's name. The global options may
// stand among them too. "--name=VALUE" is the same as "--name VALUE"; after
// "--" every argument is a word. Answers the error text ("unknown option
// '--colour'", "--comment needs a value", "too many arguments: 'b'") or the
// result; with --help given, the words are not checked.
struct ParseResult {
  std::optional<ParsedCommand> command;
  std::string error;
};
ParseResult ParseCommand(const CommandSpec& spec, const std::vector<std::string>& args, GlobalOptions& globals);

}  // namespace kvhost
