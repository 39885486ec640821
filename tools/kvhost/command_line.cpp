#include "tools/kvhost/command_line.h"

#include <algorithm>

namespace kvhost {

namespace {

const OptionSpec kGlobalOptions[] = {
    {"registry", "FILE"},
    {"options", "FILE"},
    {"quiet", nullptr},
    {"help", nullptr},
    {"version", nullptr},
};

const OptionSpec* FindOption(const std::vector<OptionSpec>& options, const std::string& name) {
  auto it = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return name == o.name; });
  return it != options.end() ? &*it : nullptr;
}

const OptionSpec* FindGlobal(const std::string& name) {
  for (const OptionSpec& option : kGlobalOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// "--name" or "--name=value" split; "-h" is --help.
struct OptionWord {
  std::string name;
  std::optional<std::string> inline_value;
};

std::optional<OptionWord> AsOption(const std::string& arg) {
  if (arg == "-h") return OptionWord{"help", std::nullopt};
  if (arg.size() < 3 || arg.rfind("--", 0) != 0) return std::nullopt;
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return OptionWord{arg.substr(2), std::nullopt};
  return OptionWord{arg.substr(2, eq - 2), arg.substr(eq + 1)};
}

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

void ApplyGlobal(const std::string& name, const std::string& value, GlobalOptions& globals) {
  if (name == "registry") globals.registry = value;
  if (name == "options") globals.options = value;
  if (name == "quiet") globals.quiet = true;
  if (name == "help") globals.help = true;
  if (name == "version") globals.version = true;
}

// Reads the option at args[*i] (moving *i past its value); answers the
// error text, empty when it was fine.
std::string TakeOption(const std::vector<std::string>& args, size_t* i, const CommandSpec* spec,
                       GlobalOptions& globals, ParsedCommand* parsed) {
  const std::optional<OptionWord> word = AsOption(args[*i]);
  if (!word) return "unknown option '" + args[*i] + "'";
  const OptionSpec* own = spec != nullptr ? FindOption(spec->options, word->name) : nullptr;
  const OptionSpec* option = own != nullptr ? own : FindGlobal(word->name);
  if (option == nullptr) return "unknown option '--" + word->name + "'";
  const std::string dashed = "--" + word->name;
  std::string value;
  if (option->value == nullptr) {
    if (word->inline_value) return dashed + " takes no value";
  } else if (word->inline_value) {
    value = *word->inline_value;
  } else {
    // A value that is itself an option of the command means the value was
    // left out ("--comment --layer A").
    const bool missing = *i + 1 >= args.size() ||
                         ([&] {
                           const std::optional<OptionWord> next = AsOption(args[*i + 1]);
                           return next && ((spec != nullptr && FindOption(spec->options, next->name)) ||
                                           FindGlobal(next->name));
                         })();
    if (missing) return dashed + " needs a value";
    value = args[++*i];
  }
  if (own == nullptr) {
    ApplyGlobal(word->name, value, globals);
    return {};
  }
  if (!own->repeatable && parsed->Has(word->name)) return dashed + " is given more than once";
  parsed->options.emplace_back(word->name, value);
  return {};
}

}  // namespace

bool ParsedCommand::Has(const std::string& name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::string ParsedCommand::Value(const std::string& name) const {
  for (const auto& [n, v] : options)
    if (n == name) return v;
  return {};
}

std::vector<std::string> ParsedCommand::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : options)
    if (n == name) values.push_back(v);
  return values;
}

std::optional<std::string> TakeGlobalOptions(std::vector<std::string>& args, GlobalOptions& globals) {
  size_t i = 0;
  ParsedCommand unused;
  for (; i < args.size() && LooksLikeOption(args[i]) && args[i] != "--"; ++i) {
    const std::string error = TakeOption(args, &i, nullptr, globals, &unused);
    if (!error.empty()) return error;
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
  return std::nullopt;
}

ParseResult ParseCommand(const CommandSpec& spec, const std::vector<std::string>& args, GlobalOptions& globals) {
  ParseResult result;
  ParsedCommand parsed;
  bool only_words = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!only_words && args[i] == "--") {
      only_words = true;
    } else if (!only_words && LooksLikeOption(args[i])) {
      result.error = TakeOption(args, &i, &spec, globals, &parsed);
      if (!result.error.empty()) return result;
    } else {
      parsed.words.push_back(args[i]);
    }
  }
  if (!globals.help) {
    if (parsed.words.size() < spec.words.size()) {
      result.error = std::string("missing ") + spec.words[parsed.words.size()];
      return result;
    }
    if (parsed.words.size() > spec.words.size() && !spec.last_word_repeats) {
      result.error = "too many arguments: '" + parsed.words[spec.words.size()] + "'";
      return result;
    }
  }
  result.command = std::move(parsed);
  return result;
}

}  // namespace kvhost
