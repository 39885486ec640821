// `kvhost session` as a process: a script of lines run against an open
// job, stopping at the first line that does not hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

class KvhostSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  // A new job with the points given.
  static std::string NewJob(const std::string& name, const std::string& points) {
    const Outcome made = scratch_->Run("--quiet project new " + scratch_->Path(name) + " " + points);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return scratch_->Path(name);
  }
  static Outcome Session(const std::string& job, const std::string& script_name, const std::string& script) {
    const std::string file = scratch_->WriteFile(script_name, script);
    return scratch_->Run("--quiet session --job " + job + " --script " + file);
  }
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostSession::scratch_;

// The table of lines that do not hold, a session each: a suite of its own,
// so that CTest runs it beside the others.
class KvhostSessionFailingLines : public KvhostSession {};

TEST_F(KvhostSession, EveryLineRunsInOrderUntilQuit) {
  const std::string job = NewJob("held.kvp", "--point P1 --point P2");
  const std::string change = scratch_->WriteFile("change-1.part", "<xml/>");
  const Outcome run = Session(job, "held.txt",
                              "# a comment, then a blank line\n"
                              "\n"
                              "expect-point P1 1\n"
                              "expect-no-point GHOST 0\n"
                              "dump \"" + scratch_->Path("dump with blank.txt") + "\"\n"
                              "place-in " + change + "\n"
                              "undo\n"
                              "sleep 10\n"
                              "save\n"
                              "quit\n"
                              "expect-point NEVER-RUN 0\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "undo: nothing to undo")) << run.out;
  const std::string dump = ReadWholeFile(scratch_->Path("dump with blank.txt"));
  EXPECT_TRUE(Has(dump, "P1") && Has(dump, "P2")) << dump;
  EXPECT_TRUE(std::filesystem::is_regular_file(job + ".data/in/change-1.part"));
  EXPECT_FALSE(std::filesystem::exists(change)) << "the file was moved, not copied";
}

TEST_F(KvhostSessionFailingLines, TheFirstLineThatDoesNotHoldEndsTheRunWithExit2) {
  const std::string job = NewJob("failing.kvp", "--point P1");
  const struct {
    std::string script;
    std::string said;
  } cases[] = {
      {"expect-point P1 0\nexpect-point GHOST 0.2\nquit\n", "failing.txt:2: expect-point GHOST 0.2: the job has no point GHOST"},
      {"expect-no-point P1 0.1\n", "the job still has the point P1"},
      {"fly away\n", "failing.txt:1: no such line: 'fly'"},
      {"expect-point\n", "usage: expect-point NAME [TIMEOUT]"},
      {"expect-point P1 soon\n", "not a timeout in seconds: 'soon'"},
      {"dump \"unclosed\n", "a quote is not closed"},
      // The script itself is a file that exists.
      {"dump failing.txt\n", "failing.txt: the file exists; a session line replaces no file but its job's own"},
      {"save failing.txt\n", "failing.txt: the file exists"},
      // A name the system cannot look up is no file that exists.
      {"dump " + std::string(256, 'n') + "\n", "nnn: File name too long"},
      {"save " + std::string(256, 'n') + "\n", "nnn: File name too long"},
      {"place-in " "/no/such/file\n", "no such file: /no/such/file"},
      {"sleep -5\n", "not a number of milliseconds"},
      {"place-in " "/no/such/file sub/name.xml\n", "not a file name: 'sub/name.xml'"},
      {"server sideways\n", "say on or off, not 'sideways'"},
      {"user remove alice x\n", "usage: user add NAME PASSWORD [FULLNAME]"},
      {"grant nobody\n", "no remote user or group is named nobody"},
      {"connect 127.0.0.1:99999 North alice pw\n", "not a server port: '127.0.0.1:99999'"},
      {"disconnect\n", "Disconnect RemoteClient cannot run now"},
      {"expect-online ghost 0.1\n", "ghost is not online"},
      {"expect-message ghost \"boo\" 0.1\n", "no message \"boo\" came from ghost"},
      {"expect-sent ghost boo 0.1\n", "no message \"boo\" to ghost is marked sent"},
      {"expect-file nothing.bin 00 0.1\n", "no file nothing.bin was received whole"},
      {"send-file ghost /no/such/file\n", "no such file: /no/such/file"},
      {"send-file ghost \"\"\n", "no such file: \n"},
      {"say ghost hello\n", "the message centre lists no online user ghost"},
      {"history\n", "usage: history USER..."},
      {"history ghost\n", "the message centre lists no online user ghost"},
      {"reply\n", "usage: reply ROW"},
      {"forward 1 2\n", "usage: forward ROW"},
      {"reply first\n", "not a row of the history: 'first'"},
      {"forward 0\n", "not a row of the history: '0'"},
      {"reply 1\n", "no history view is open (a history line opens one)"},
  };
  for (const auto& c : cases) {
    const Outcome run = Session(job, "failing.txt", c.script);
    EXPECT_EQ(run.exit_code, 2) << c.script;
    EXPECT_TRUE(Has(run.err, c.said)) << c.script << " said: " << run.err;
  }
}

// A session line puts no file over another: not over a link (one that
// points nowhere either) that is in the incoming folder or where a dump goes.
TEST_F(KvhostSession, PlacingAndDumpingReplaceNothingThatIsThere) {
  const std::string job = NewJob("placing.kvp", "--point P1");
  std::filesystem::create_directories(job + ".data/in");
  ASSERT_EQ(::symlink("nowhere.xml", (job + ".data/in/change.xml").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.txt", scratch_->Path("dump.txt").c_str()), 0);
  const std::string change = scratch_->WriteFile("change.part", "<xml/>");
  const struct {
    std::string script;
    std::string said;
  } cases[] = {
      {"place-in " + change + " change.xml\n", "exists already"},
      {"dump " + scratch_->Path("dump.txt") + "\n", "it is a symbolic link that points nowhere (to nowhere.txt)"},
  };
  for (const auto& c : cases) {
    const Outcome run = Session(job, "placing.txt", c.script);
    EXPECT_EQ(run.exit_code, 2) << c.script << run.err;
    EXPECT_TRUE(Has(run.err, c.said)) << c.script << " said: " << run.err;
  }
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(job + ".data/in/change.xml", ec), "nowhere.xml") << ec.message();
  EXPECT_EQ(ReadWholeFile(change), "<xml/>") << "the file to place stays where it was";
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("nowhere.txt")));
}

// A save or dump line given a name it cannot write says what the name is,
// in the words the project commands use: a link that points nowhere, a
// folder, a folder that is missing. Nothing is made.
TEST_F(KvhostSession, ASaveOrDumpToANameThatCannotBeWrittenSaysWhatTheNameIs) {
  const std::string job = NewJob("odd-names.kvp", "--point P1");
  ASSERT_EQ(::symlink("gone/nothing.kvp", scratch_->Path("dangling.kvp").c_str()), 0);
  std::filesystem::create_directories(scratch_->Path("a-folder"));
  const struct {
    std::string name, says;
  } names[] = {
      {"dangling.kvp", "dangling.kvp: it is a symbolic link that points nowhere (to gone/nothing.kvp)"},
      {"a-folder", "a-folder: it is a folder"},
      {"nowhere/x.kvp", "nowhere/x.kvp: the folder nowhere does not exist"},
      {"\"Übersicht/Φάκελος 文件夹/测量.kvp\"", "Übersicht/Φάκελος 文件夹/测量.kvp: the folder Übersicht/Φάκελος 文件夹 does not exist"},
  };
  for (const char* line : {"save", "dump"}) {
    for (const auto& n : names) {
      const std::string script = std::string(line) + " " + n.name + "\n";
      const Outcome run = Session(job, "odd-names.txt", script);
      EXPECT_EQ(run.exit_code, 2) << script << run.err;
      EXPECT_TRUE(Has(run.err, "odd-names.txt:1: ")) << script << " said: " << run.err;
      EXPECT_TRUE(Has(run.err, ": " + n.says + "\n")) << script << " said: " << run.err;
    }
  }
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(scratch_->Path("dangling.kvp"), ec), "gone/nothing.kvp");
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("gone")));
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("nowhere")));
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("Übersicht")));
  EXPECT_TRUE(std::filesystem::is_empty(scratch_->Path("a-folder")));
}

// A script an editor saved with a byte order mark first runs from its first
// line, read from a file or from standard input; a mark anywhere else is
// part of its line.
TEST_F(KvhostSession, ALeadingByteOrderMarkIsNoPartOfTheFirstLine) {
  const std::string job = NewJob("marked.kvp", "--point P1");
  const std::string bom = "\xEF\xBB\xBF";
  const Outcome from_file = Session(job, "marked.txt", bom + "expect-point P1 0\nquit\n");
  EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
  const std::string script = scratch_->WriteFile("marked-stdin.txt", bom + "expect-point P1 0\nquit\n");
  const Outcome from_input =
      scratch_->Run("--quiet session --job " + job, "sh -c 'exec \"$@\" < " + script + "' sh");
  EXPECT_EQ(from_input.exit_code, 0) << from_input.err;
  const Outcome inside = Session(job, "inside.txt", "expect-point P1 0\n" + bom + "quit\n");
  EXPECT_EQ(inside.exit_code, 2) << inside.err;
  EXPECT_TRUE(Has(inside.err, "inside.txt:2: no such line")) << inside.err;
}

// A script a Windows editor saved as "ANSI" names points the job does not
// hold: a script file is refused before its first line runs, naming its
// first line that is no UTF-8; a script read from standard input is
// refused at that line, as it comes. Either names the code page its bytes
// read as: a surveyor in Haifa whose script is Windows-1255 converts it as
// told and it runs (told Windows-1252, the point it named was "âáåì_à1").
TEST_F(KvhostSession, AScriptThatIsNoUtf8IsRefusedNamingItsLineAndItsCodePage) {
  const std::string job = NewJob("ansi.kvp", "--point גבול_א1");
  const std::string utf8 = scratch_->WriteFile("ansi.utf8", "dump " + scratch_->Path("ansi-dump.txt") +
                                                                 "\nexpect-point גבול_א1 0\nquit\n");
  const std::string script = scratch_->Path("ansi.txt");
  const std::string convert = "iconv -f UTF-8 -t WINDOWS-1255 " + kvhost_test::Quote(utf8) + " > " +
                              kvhost_test::Quote(script);
  ASSERT_EQ(std::system(convert.c_str()), 0);
  const std::string said = ":2: the byte E2 (byte 14 of the line) is no part of UTF-8 text; scripts are read as "
                           "UTF-8 text (its bytes read best as Hebrew, WINDOWS-1255: 'iconv -f WINDOWS-1255 -t UTF-8' "
                           "converts it; they would also read as ";

  const Outcome from_file = scratch_->Run("--quiet session --job " + job + " --script " + script);
  EXPECT_EQ(from_file.exit_code, 2) << from_file.err;
  EXPECT_EQ(from_file.err.rfind("kvhost: session: " + script + said, 0), 0u) << from_file.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("ansi-dump.txt"))) << "a line ran";

  const Outcome from_input = scratch_->Run("--quiet session --job " + job, "sh -c 'exec \"$@\" < " + script + "' sh");
  EXPECT_EQ(from_input.exit_code, 2) << from_input.err;
  EXPECT_EQ(from_input.err.rfind("kvhost: session: -" + said, 0), 0u) << from_input.err;
  EXPECT_TRUE(std::filesystem::exists(scratch_->Path("ansi-dump.txt"))) << "the line before it ran as it came";

  // Converted as the refusal says, the script runs and finds its point.
  std::filesystem::remove(scratch_->Path("ansi-dump.txt"));
  const std::string converted = scratch_->Path("ansi.converted");
  ASSERT_EQ(std::system(("iconv -f WINDOWS-1255 -t UTF-8 " + kvhost_test::Quote(script) + " > " +
                         kvhost_test::Quote(converted)).c_str()), 0);
  const Outcome read = scratch_->Run("--quiet session --job " + job + " --script " + converted);
  EXPECT_EQ(read.exit_code, 0) << read.err;
}

// A script on standard input is judged by all of it that has come, as the
// same script in a file is: its first line that is no UTF-8 names a code of
// two Cyrillic capitals ("РП" reads as the Greek "ΠΟ" too), and the
// Ukrainian words of the next line decide. Converted as told, it runs.
TEST_F(KvhostSession, AScriptOnStandardInputIsJudgedByAllOfItThatCameAsAFileIs) {
  const std::string job = NewJob("ukrainian.kvp", "--point РП");
  const std::string utf8 = scratch_->WriteFile("ukrainian.utf8", "expect-point РП 1\n# Межові знаки біля Ірпеня\nquit\n");
  const std::string script = scratch_->Path("ukrainian.txt");
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t WINDOWS-1251 " + kvhost_test::Quote(utf8) + " > " +
                         kvhost_test::Quote(script)).c_str()), 0);
  const std::string said = ":1: the byte D0 (byte 14 of the line) is no part of UTF-8 text; scripts are read as "
                           "UTF-8 text (its bytes read best as Cyrillic, WINDOWS-1251: 'iconv -f WINDOWS-1251 -t "
                           "UTF-8' converts it; they would also read as ";
  const Outcome from_file = scratch_->Run("--quiet session --job " + job + " --script " + script);
  EXPECT_EQ(from_file.exit_code, 2) << from_file.err;
  EXPECT_EQ(from_file.err.rfind("kvhost: session: " + script + said, 0), 0u) << from_file.err;
  const Outcome from_input = scratch_->Run("--quiet session --job " + job, "sh -c 'exec \"$@\" < " + script + "' sh");
  EXPECT_EQ(from_input.exit_code, 2) << from_input.err;
  EXPECT_EQ(from_input.err, "kvhost: session: -" + from_file.err.substr(from_file.err.find(said))) << from_input.err;

  const std::string converted = scratch_->Path("ukrainian.converted");
  ASSERT_EQ(std::system(("iconv -f WINDOWS-1251 -t UTF-8 " + kvhost_test::Quote(script) + " > " +
                         kvhost_test::Quote(converted)).c_str()), 0);
  const Outcome read = scratch_->Run("--quiet session --job " + job, "sh -c 'exec \"$@\" < " + converted + "' sh");
  EXPECT_EQ(read.exit_code, 0) << read.err;
}

TEST_F(KvhostSession, AJobThatCannotBeOpenedRunsNoLine) {
  const Outcome run = Session(scratch_->Path("missing.kvp"), "never.txt", "quit\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_FALSE(run.err.empty());
}

}  // namespace
