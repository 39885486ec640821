// Reading kvhost's command line: each wrong word or option is named.
#include "tools/kvhost/command_line.h"

#include <gtest/gtest.h>

#include "tools/kvhost/usage.h"

namespace {

using kvhost::FindCommand;
using kvhost::GlobalOptions;
using kvhost::ParseCommand;
using kvhost::ParseResult;

std::vector<std::string> Words(std::initializer_list<const char*> words) { return {words.begin(), words.end()}; }

TEST(CommandLineTest, NamesTheWrongOptionOrTheMissingValueOrWord) {
  struct Case {
    const char* group;
    const char* verb;
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {"project", "new", Words({"x.kvp", "--comment"}), "--comment needs a value"},
      {"project", "new", Words({"x.kvp", "--comment", "--layer", "A"}), "--comment needs a value"},
      {"project", "new", Words({"x.kvp", "--colour", "red"}), "unknown option '--colour'"},
      {"project", "new", Words({"x.kvp", "-x"}), "unknown option '-x'"},
      {"project", "new", Words({"x.kvp", "--force=yes"}), "--force takes no value"},
      {"project", "new", Words({"x.kvp", "--comment", "a", "--comment", "b"}), "--comment is given more than once"},
      {"project", "save", Words({"x.kvp"}), "missing NEWFILE"},
      {"project", "load", Words({}), "missing FILE"},
      {"export", "", Words({"--filter", "F", "--job", "j.kvp", "a.xml", "b.xml"}), "too many arguments: 'b.xml'"},
      {"import", "", Words({"--filter", "F"}), "missing FILE"},
      {"run", "", Words({"--registry"}), "--registry needs a value"},
  };
  for (const Case& c : cases) {
    GlobalOptions globals;
    const ParseResult result = ParseCommand(*FindCommand(c.group, c.verb), c.args, globals);
    EXPECT_FALSE(result.command) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(CommandLineTest, ReadsWordsOptionsAndTheOptionsOfEveryCommandInAnyOrder) {
  GlobalOptions globals;
  const ParseResult result = ParseCommand(
      *FindCommand("project", "new"),
      Words({"--layer", "A", "--quiet", "--point=P1,A", "--point", "P2", "--registry", "r.reg", "--", "--odd.kvp"}),
      globals);
  ASSERT_TRUE(result.command) << result.error;
  EXPECT_EQ(result.command->words, Words({"--odd.kvp"}));
  EXPECT_EQ(result.command->Values("point"), Words({"P1,A", "P2"}));
  EXPECT_EQ(result.command->Value("layer"), "A");
  EXPECT_FALSE(result.command->Has("force"));
  EXPECT_TRUE(globals.quiet);
  EXPECT_EQ(globals.registry, "r.reg");
}

TEST(CommandLineTest, HelpNeedsNoWords) {
  GlobalOptions globals;
  const ParseResult result = ParseCommand(*FindCommand("project", "save"), Words({"--help"}), globals);
  EXPECT_TRUE(result.command);
  EXPECT_TRUE(globals.help);
}

TEST(CommandLineTest, GlobalOptionsBeforeTheCommandAreTakenOff) {
  GlobalOptions globals;
  std::vector<std::string> args = Words({"--registry", "r.reg", "--quiet", "project", "load", "--help"});
  EXPECT_FALSE(kvhost::TakeGlobalOptions(args, globals));
  EXPECT_EQ(args, Words({"project", "load", "--help"}));
  EXPECT_EQ(globals.registry, "r.reg");
  EXPECT_TRUE(globals.quiet);
  EXPECT_FALSE(globals.help);

  std::vector<std::string> wrong = Words({"--colour", "project"});
  EXPECT_EQ(kvhost::TakeGlobalOptions(wrong, globals), "unknown option '--colour'");
}

}  // namespace
