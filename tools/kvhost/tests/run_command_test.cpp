#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the built kvhost with a registry of the test's own.
class KvhostRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kvhostrun-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const Outcome reg = Kvhost("reg add " + std::string(KV_BUILD_DIR_PATH) + "/lib/kvtest_delta.so");
    ASSERT_EQ(reg.exit_code, 0) << reg.err;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static Outcome Kvhost(const std::string& args) {
    const std::string err_file = dir_ + "/stderr.txt";
    const std::string command = std::string(KV_BUILD_DIR_PATH) + "/bin/kvhost --registry " + dir_ +
                                "/registry.reg " + args + " 2>" + err_file + " </dev/null";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) outcome.out.append(buf, n);
    const int status = pclose(pipe);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_file);
    std::stringstream err;
    err << in.rdbuf();
    outcome.err = err.str();
    return outcome;
  }
  static std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  static std::string dir_;
};
std::string KvhostRun::dir_;

TEST_F(KvhostRun, PrintsTheLogTreeAndExitsByHowTheRunEnded) {
  struct Case {
    const char* command;
    int exit_code;
    const char* log;
    const char* err;
  };
  const Case cases[] = {
      {"KvTest.DeltaRun", 0, "# Delta Run\n1\tDelta run started\n1\tDelta run finished\n", ""},
      {"KvTest.DeltaRun.1:1", 1, "# Delta Stop\n1\tDelta run started\n1\tNothing to do\n", ""},
      {"KvTest.DeltaRun:2", 2,
       "# Delta Fail (0x80004005)\n1\tDelta run started\n4\tDelta run failed\n1\tFailed\n",
       "KvTest.DeltaRun failed: 0x80004005"},
  };
  for (const Case& c : cases) {
    const Outcome o = Kvhost(std::string("run --command ") + c.command);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.command << "\n" << o.err;
    EXPECT_EQ(o.out, c.log) << c.command;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << c.command << "\n" << o.err;
  }
}

TEST_F(KvhostRun, HandsParametersToTheCommand) {
  const Outcome o = Kvhost("run --command KvTest.DeltaRun --param Message=hello\\ world");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_NE(o.out.find("1\thello world\n"), std::string::npos) << o.out;
}

TEST_F(KvhostRun, AnswersPromptsFromTheAnswersFileAndCancelsTheRest) {
  const Outcome unanswered = Kvhost("run --command KvTest.DeltaRun --param Ask=1");
  EXPECT_EQ(unanswered.exit_code, 1);  // Cancel: the commit keeps nothing
  EXPECT_NE(unanswered.err.find("warning"), std::string::npos) << unanswered.err;
  EXPECT_NE(unanswered.out.find("1\tResult dropped\n"), std::string::npos) << unanswered.out;

  const std::string answers = WriteFile("answers.txt", "# keep it\nDelta -> OK\n");
  const Outcome answered = Kvhost("run --command KvTest.DeltaRun --param Ask=1 --answers " + answers);
  EXPECT_EQ(answered.exit_code, 0) << answered.err;
  EXPECT_EQ(answered.err, "");
}

TEST_F(KvhostRun, RefusesWhatItCannotRun) {
  const std::string bad_answers = WriteFile("bad.txt", "no arrow here\n");
  const char* cases[] = {
      "run --command KvTest.Nothing",              // no such class
      "run --command KvTest.DeltaRun:x",           // no sub-command number
      "run --command KvTest.DeltaRun:7",           // no such sub-command
      "run --command KvTest.DeltaRun --param =v",  // no parameter name
      "run",
  };
  for (const char* args : cases) EXPECT_EQ(Kvhost(args).exit_code, 2) << args;
  EXPECT_EQ(Kvhost("run --command KvTest.DeltaRun --answers " + bad_answers).exit_code, 2);
}

}  // namespace
