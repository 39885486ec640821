// kvhost's help and its answers to wrong command lines, run as a process:
// help on standard output and exit 0; a wrong command line named on
// standard error with the usage, exit 2, before anything runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

// Each case is a run of its own. The expected text is looked for within standard output, so the
// help may grow around it, but the quoted words, blanks and line breaks are fixed.
TEST(KvhostUsage, HelpAndVersionGoToStandardOutput) {
  const Scratch scratch;
  struct Case {
    const char* args;
    const char* says;
  };
  // The cases cover the help of kvhost itself, of a group (project) and of single commands, by
  // --help and by -h. The version is written out, so it changes together with KV_VERSION. A case
  // that begins with a line break wants its words at the start of a line.
  const Case cases[] = {
      {"--help", "Exit codes:"},
      {"--version", "kvhost 0.11.0\n"},
      {"project --help", "project save FILE NEWFILE [--force]"},
      {"project new --help", "--point NAME[,LAYER[,CODE]]"},
      {"import --help", "--into JOB"},
      {"import --help", "--param NAME=VALUE"},
      {"reg list -h", "--all"},
      {"view --help", "--rows PANE=all|I,J"},
      // Where the files go without --options, and the variables that name
      // every folder kvhost uses.
      {"--help", "options.reg in the user folder: $KV_USER_DIR, else\n"
                 "                   $XDG_DATA_HOME/korvel/, else ~/.local/share/korvel/\n"},
      {"--help", "\n  KV_REGISTRY  the registry file"},
      {"--help", "\n  KV_USER_DIR  the user folder"},
      {"--help", "\n  KV_APP_DIR   the application folder"},
      {"--help", "\n  KV_RUN_DIR   the run folder"},
      {"--help", "\n  TMPDIR       where each run makes its temporary folder"},
      {"report --help", "($KV_USER_DIR, else\n$XDG_DATA_HOME/korvel/, else ~/.local/share/korvel/)"},
  };
  for (const Case& c : cases) {
    const Outcome o = scratch.Run(c.args);
    EXPECT_EQ(o.exit_code, 0) << c.args << "\n" << o.err;
    EXPECT_TRUE(Has(o.out, c.says)) << c.args << "\n" << o.out;
    EXPECT_EQ(o.err, "") << c.args;
  }
}

// Exit code 2 also stands for a command that failed, so the code alone would not tell a refused
// line from a failed run: the message and the usage have to be there too.
TEST(KvhostUsage, AWrongCommandLineIsNamedWithTheUsage) {
  const Scratch scratch;
  struct Case {
    const char* args;
    const char* says;
  };
  // The test makes none of the files these lines name, so an answer about the options shows that
  // the line is judged before a missing file is complained of.
  const Case cases[] = {
      {"frobnicate", "kvhost: unknown command 'frobnicate'\n"},
      {"", "kvhost: no command given\n"},
      {"--colour red project load x.kvp", "kvhost: unknown option '--colour'\n"},
      {"project", "kvhost: project: missing command\n"},
      {"project open x.kvp", "kvhost: unknown command 'project open'\n"},
      {"project new x.kvp --comment", "kvhost: project new: --comment needs a value\n"},
      {"project new x.kvp --colour red", "kvhost: project new: unknown option '--colour'\n"},
      {"project save only-one.kvp", "kvhost: project save: missing NEWFILE\n"},
      {"import x.kvp", "kvhost: import: needs --filter PROGID\n"},
      {"import --filter F --save a.kvp --into b.kvp x.xml", "kvhost: import: --into and --save exclude each other\n"},
      {"import --filter F --param NavigationFiles x.o", "kvhost: import: a parameter is NAME=VALUE: 'NavigationFiles'\n"},
      {"export --filter Korvel.KVProjectExportFilter x.kvp", "kvhost: export: needs --job JOB\n"},
      {"run --command", "kvhost: run: --command needs a value\n"},
      {"view --job x.kvp --select 0759", "kvhost: view: needs --command\n"},
      {"view --job x.kvp --command Korvel.EpochGrid.1 --select 0759 --rows middle=all",
       "kvhost: view: --rows takes PANE=VALUE, PANE 0, 1, left or right: 'middle=all'\n"},
      {"view --job x.kvp --command Korvel.EpochGrid.1 --select 0759 --menu 0=", "kvhost: view: --menu takes PANE=VALUE"},
      {"reg list --cat NoSuchCategory", "kvhost: reg list: not a category name or id: 'NoSuchCategory'\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = scratch.Run(c.args);
    EXPECT_EQ(o.exit_code, 2) << c.args;
    // With position 0, rfind looks at the start alone, so the message has to come ahead of the
    // usage. The --menu case stops before its line end and leaves the rest of that message open.
    EXPECT_EQ(o.err.rfind(c.says, 0), 0u) << c.args << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "usage: kvhost")) << c.args << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

TEST(KvhostUsage, AnExplicitRegistryMustBeInAFolderThatExists) {
  const Scratch scratch;
  // The scratch registry comes first; the last --registry counts.
  const Outcome o = scratch.Run("--registry " + scratch.Path("none/registry.reg") + " reg list");
  EXPECT_EQ(o.exit_code, 2);
  // The whole of standard error is compared, so no usage may follow here: the line is well formed,
  // only the folder is missing.
  EXPECT_EQ(o.err, "kvhost: " + scratch.Path("none/registry.reg") + ": cannot use the registry: the folder " +
                       scratch.Path("none") + " does not exist (0x80030003)\n");
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("none")));
}

}  // namespace

namespace {

// The registry KV_REGISTRY names is as explicit as --registry's (other
// programs read the variable too): a missing folder is refused the same
// way and never made; only the default registry's folder is made.
TEST(KvhostUsage, ARegistryTheEnvironmentNamesMustBeInAFolderThatExists) {
  const Scratch scratch;
  // kvhost started without the scratch's --registry.
  const std::string launcher = "sh -c 'k=$1; shift 3; exec \"$k\" \"$@\"' sh";
  // A module of this build, so that reg add is refused for the registry and not for its operand.
  const std::string module = std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so";
  std::filesystem::create_directory(scratch.Path("a-folder"));
  // The members are std::string because the paths are known only at run time. The third case is a
  // relative path with letters of several scripts: the message must give its folder back as
  // written.
  const struct {
    std::string registry;
    std::string args;
    std::string says;
  } cases[] = {
      {scratch.Path("none/registry.reg"), "reg add " + module,
       "the folder " + scratch.Path("none") + " does not exist (0x80030003)"},
      {scratch.Path("none/registry.reg"), "reg list",
       "the folder " + scratch.Path("none") + " does not exist (0x80030003)"},
      {"Überall/φάκελος/注册表.reg", "reg add " + module, "the folder Überall/φάκελος does not exist (0x80030003)"},
      {scratch.Path("a-folder"), "reg list", "it is a folder; KV_REGISTRY names the registry's file (0x80030005)"},
  };
  for (const auto& c : cases) {
    kvhost_test::ChildSetup setup;
    // The launcher gets kvhost's path, --registry and its file as $1 to $3. It keeps $1, shifts
    // the three away and runs kvhost with the rest, such as "reg list", so it depends on Scratch
    // putting those three first.
    setup.launcher = launcher;
    setup.environment = {"KV_REGISTRY=" + c.registry};
    const Outcome o = scratch.RunWith(setup, c.args);
    EXPECT_EQ(o.exit_code, 2) << c.registry << " " << c.args << "\n" << o.err;
    EXPECT_EQ(o.err, "kvhost: " + c.registry + ": cannot use the registry: " + c.says + "\n") << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("none")));
  // The relative registry would be made below the run's working folder, so this check means
  // something only while that is the scratch folder.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("Überall")));

  // Without it the default registry's folder is made for a registration.
  kvhost_test::ChildSetup setup;
  setup.launcher = launcher;
  // The test does not make the data folder, so kvhost has to make both data and data/korvel before
  // it can write registry.reg there.
  setup.environment = {"KV_REGISTRY=", "XDG_DATA_HOME=" + scratch.Path("data")};
  const Outcome o = scratch.RunWith(setup, "reg add " + module);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.Path("data/korvel/registry.reg")));
}

}  // namespace
