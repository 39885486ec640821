// `kvhost run` end to end on the delta test module.
#include <gtest/gtest.h>

#include <memory>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

// Runs the kvhost program as a process against the kvtest_delta module and checks exit code,
// standard output and standard error. The suite registers the module once in a shared scratch
// folder, and each test passes its command line through Kvhost() to it. The tests go from how a
// run ends, through parameters and prompt answers, to command lines that are refused.
class KvhostRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->Register("kvtest_delta"));
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run(args); }

  // Static because gtest builds a new fixture object for each test, while the registration has to
  // outlast them all.
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostRun::scratch_;

// Exit 0 is a finished run, 1 a cancelled one and 2 a failed one. Only the failed one writes to
// standard error, and its log title carries the HRESULT.
TEST_F(KvhostRun, PrintsTheLogTreeAndExitsByHowTheRunEnded) {
  struct Case {
    const char* command;
    int exit_code;
    const char* log;
    const char* err;
  };
  const Case cases[] = {
      {"KvTest.DeltaRun", 0, "# Delta Run\n1 info\tDelta run started\n1 info\tDelta run finished\n", ""},
      {"KvTest.DeltaRun.1:1", 1, "# Delta Stop\n1 info\tDelta run started\n1 info\tNothing to do\n", ""},
      // A run that fails says why: the error line of its log.
      {"KvTest.DeltaRun:2", 2, "# Delta Fail (0x80004005)\n1 info\tDelta run started\n4 error\tDelta run failed\n1 info\tFailed\n",
       "kvhost: KvTest.DeltaRun: the command failed: Delta run failed (0x80004005)\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Kvhost(std::string("--quiet run --command ") + c.command);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.command << "\n" << o.err;
    // Compared whole, not searched, so an extra or reordered log line fails the test too.
    EXPECT_EQ(o.out, c.log) << c.command;
    EXPECT_EQ(o.err, c.err) << c.command;
  }
}

TEST_F(KvhostRun, HandsParametersToTheCommandAndNamesTheOnesItDidNotRead) {
  // The escaped blank keeps the message one argument, as the logged "hello world" shows. Colour is
  // the parameter left unread.
  const Outcome o = Kvhost("--quiet run --command KvTest.DeltaRun --param Message=hello\\ world --param Colour=red");
  // An unread parameter is warned of but leaves the exit code 0, unlike an unused answer, which
  // gives 3.
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "1 info\thello world\n")) << o.out;
  EXPECT_EQ(o.err, "kvhost: warning: the command did not read the parameter 'Colour'\n");
}

TEST_F(KvhostRun, AnswersPromptsFromTheAnswersFileAndCancelsTheRest) {
  const Outcome unanswered = Kvhost("--quiet run --command KvTest.DeltaRun --param Ask=1");
  EXPECT_EQ(unanswered.exit_code, 1);  // Cancel: the commit keeps nothing
  // The prompt cancelled for want of an answer is warned of, yet the exit code stays 1 and not 3.
  EXPECT_TRUE(Has(unanswered.err, "warning")) << unanswered.err;
  EXPECT_TRUE(Has(unanswered.out, "1 info\tResult dropped\n")) << unanswered.out;

  const std::string answers = scratch_->WriteFile("answers.txt", "# keep it\nDelta -> OK\n");
  const Outcome answered = Kvhost("--quiet run --command KvTest.DeltaRun --param Ask=1 --answers " + answers);
  EXPECT_EQ(answered.exit_code, 0) << answered.err;
  EXPECT_EQ(answered.err, "");

  // An answer no prompt asked for is a warning of the run: it usually
  // means a caption that does not match, so the run went otherwise than
  // the file expected.
  const std::string extra = scratch_->WriteFile("extra.txt", "Delta -> OK\nDeltaa -> Cancel\n");
  const Outcome unused = Kvhost("--quiet run --command KvTest.DeltaRun --param Ask=1 --answers " + extra);
  EXPECT_EQ(unused.exit_code, 3) << unused.err;
  EXPECT_EQ(unused.err, "kvhost: warning: " + extra + ": no prompt asked for the answer 'Deltaa -> Cancel'\n");
}

TEST_F(KvhostRun, RefusesWhatItCannotRunAndSaysWhy) {
  const std::string bad_answers = scratch_->WriteFile("bad.txt", "Delta -> OK\nno arrow here\n");
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"run --command KvTest.Nothing", "KvTest.Nothing: cannot run the command: no class is registered"},
      {"run --command KvTest.DeltaRun:x", "run: not a sub-command number (0 to 65535): 'x'"},
      {"run --command KvTest.DeltaRun:7", "KvTest.DeltaRun: the command failed:"},
      {"run --command KvTest.DeltaRun --param =v", "run: a parameter is NAME=VALUE: '=v'"},
      {"run", "run: needs --command PROGID[:SUB]"},
      {"run --command KvTest.DeltaRun --answers " + bad_answers, "bad.txt: cannot use the answers: line 2:"},
      {"run --command KvTest.DeltaRun --answers " + scratch_->Path("none.txt"),
       "none.txt: cannot use the answers: The system cannot find the file specified (0x80070002)"},
  };
  for (const Case& c : cases) {
    const Outcome o = Kvhost("--quiet " + c.args);
    EXPECT_EQ(o.exit_code, 2) << c.args;
    // Searched for as a part, since the messages about answers files also carry the scratch
    // folder's path.
    EXPECT_TRUE(Has(o.err, c.says)) << c.args << "\n" << o.err;
  }
}

}  // namespace
