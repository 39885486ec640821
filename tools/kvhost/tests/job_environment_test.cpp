// A job opened in an environment of its own: several files imported into
// one job, a command run on a job's objects, and the sessions that the
// modules' agents start on what changed awaited before the job is saved.
// The delta test module's agent hands the host a session of its own for
// every change that closes in a job's environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

using kvhost_test::kSampleSurvey;
constexpr const char* kAgentLine = "1 info\tThe delta agent saw a change\n";

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class KvhostJobEnvironment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("kvtest_delta"));
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  static std::string Path(const std::string& name) { return scratch_->Path(name); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostJobEnvironment::scratch_;

TEST_F(KvhostJobEnvironment, ImportsSeveralFilesIntoOneJobWhileTheAgentsWatch) {
  ASSERT_EQ(Kvhost("project new a.kvp --layer Roads --point A,Roads").exit_code, 0);
  ASSERT_EQ(Kvhost("project new b.kvp --layer Fences --point B,Fences").exit_code, 0);
  ASSERT_EQ(Kvhost("project new c.kvp --point C").exit_code, 0);

  // Job files: the first becomes the new job, the others are merged into it,
  // each merge a change the agent sees.
  const Outcome jobs = Kvhost("import --filter Korvel.KVProjectImportFilter a.kvp b.kvp c.kvp --save abc.kvp");
  ASSERT_EQ(jobs.exit_code, 0) << jobs.err << jobs.out;
  EXPECT_EQ(Occurrences(jobs.out, kAgentLine), 2u) << jobs.out;
  EXPECT_LT(jobs.out.rfind(kAgentLine), jobs.out.find("Added:")) << "the agents' sessions end before the summary";
  const Outcome dumped = Kvhost("project dump abc.kvp");
  for (const char* line : {"Point\tA\tlayer Roads\n", "Point\tB\tlayer Fences\n", "Point\tC\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  // Other formats go into a new job (or JOB), one change per file.
  const std::string extra = scratch_->WriteFile(
      "extra.xml", kvhost_test::AsExchangeFile("<?xml version='1.0' encoding='UTF-16'?>\n"
                                               "<RData status='Updated' Name='extra.kvp'>\n"
                                               "<Point id='1' System='WGS84' Name='E1' Lat='35.2' Lon='139.6' "
                                               "EllHt='70.5'/>\n</RData>\n"));
  const Outcome exchange = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " " + extra +
                                  " --into c.kvp");
  ASSERT_EQ(exchange.exit_code, 0) << exchange.err;
  EXPECT_EQ(Occurrences(exchange.out, kAgentLine), 2u) << exchange.out;
  EXPECT_TRUE(Has(Kvhost("project load c.kvp").out, " 11 Point")) << exchange.out;
}

TEST_F(KvhostJobEnvironment, AnImportThatFailsHalfwayWritesNothing) {
  ASSERT_EQ(Kvhost("project new first.kvp --point A").exit_code, 0);
  const Outcome o = Kvhost("import --filter Korvel.KVProjectImportFilter first.kvp missing.kvp --save both.kvp");
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_TRUE(Has(o.err, "missing.kvp: cannot import")) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Path("both.kvp")));
}

TEST_F(KvhostJobEnvironment, RunsACommandOnTheJobOrOnTheObjectsItNames) {
  ASSERT_EQ(Kvhost("project new job.kvp --layer Roads --point P1,Roads --point P2 --point P3").exit_code, 0);
  struct Case {
    std::string selects;
    const char* says;
  };
  const Case cases[] = {
      {"", "1 info\tSelected objects: 1\n"},  // the job itself
      {" --select P1", "1 info\tSelected objects: 1\n"},
      {" --select Point:P1 --select P3", "1 info\tSelected objects: 2\n"},
      {" --select Roads", "1 info\tSelected objects: 1\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Kvhost("run --command KvTest.DeltaRun --job job.kvp" + c.selects);
    EXPECT_EQ(o.exit_code, 0) << c.selects << "\n" << o.err;
    EXPECT_TRUE(Has(o.out, c.says)) << c.selects << "\n" << o.out;
  }

  const Outcome saved = Kvhost("run --command KvTest.DeltaRun --job job.kvp --save after.kvp");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_TRUE(Has(Kvhost("project dump after.kvp").out, "Point\tP2\n"));

  const struct {
    std::string args;
    const char* says;
  } refusals[] = {
      {"--select Layer:P1", "job.kvp: cannot run the command: the job holds no Layer named 'P1'"},
      {"--select Nobody", "the job holds no object named 'Nobody'"},
      {"--save after.kvp", "after.kvp"},  // exists: needs --force
  };
  for (const auto& r : refusals) {
    const Outcome o = Kvhost("run --command KvTest.DeltaRun --job job.kvp " + r.args);
    EXPECT_EQ(o.exit_code, 2) << r.args;
    EXPECT_TRUE(Has(o.err, r.says)) << r.args << "\n" << o.err;
  }
  const Outcome no_job = Kvhost("run --command KvTest.DeltaRun --select P1");
  EXPECT_EQ(no_job.exit_code, 2);
  EXPECT_TRUE(Has(no_job.err, "--select and --save need --job JOB")) << no_job.err;
}

// The class that the help of `run` and `report` gives as an example of
// --select CLASS:NAME is one that --select takes.
TEST_F(KvhostJobEnvironment, TheHelpsExampleOfAClassIsOneTheSelectionTakes) {
  ASSERT_EQ(Kvhost("project new example.kvp --point 3040").exit_code, 0);
  for (const char* command : {"run", "report"}) {
    const Outcome help = Kvhost(std::string(command) + " --help");
    ASSERT_EQ(help.exit_code, 0) << command;
    const size_t select = help.out.find("  --select");
    ASSERT_NE(select, std::string::npos) << help.out;
    const size_t such_as = help.out.find("such as", select);
    ASSERT_NE(such_as, std::string::npos) << help.out;
    const size_t from = help.out.find_first_not_of(" \n", such_as + 7);  // the example may start a line
    const std::string example = help.out.substr(from, help.out.find_first_of(":);, \n", from) - from);
    const Outcome o = Kvhost("run --command KvTest.DeltaRun --job example.kvp --select " + example + ":3040");
    EXPECT_EQ(o.exit_code, 0) << command << " --help names the class '" << example << "'\n" << o.err;
    EXPECT_TRUE(Has(o.out, "1 info\tSelected objects: 1\n")) << command << ": " << example << "\n" << o.out;
  }
}

}  // namespace

// The exchange import writes only one end of the GPS vector; the other
// follows from the first base and rover occupations.
TEST_F(KvhostJobEnvironment, AnImportedGpsVectorHasBothEnds) {
  const Outcome imported = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save vector.kvp");
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const Outcome dumped = Kvhost("project dump vector.kvp");
  EXPECT_TRUE(Has(dumped.out, "\tfrom 0759\tto 3040\t")) << dumped.out;
}

// An export runs in the job's own environment: the filter reads the job it
// is handed, and the job is left as it was.
TEST_F(KvhostJobEnvironment, ExportsReadTheJobInItsOwnEnvironment) {
  ASSERT_EQ(Kvhost("project new export.kvp --layer Roads --point A,Roads").exit_code, 0);
  const Outcome exported = Kvhost("export --filter Korvel.ExchangeXMLExport --job export.kvp export.xml");
  ASSERT_EQ(exported.exit_code, 0) << exported.err << exported.out;
  EXPECT_TRUE(std::filesystem::exists(Path("export.xml")));
  EXPECT_TRUE(Has(Kvhost("project dump export.kvp").out, "Point\tA\tlayer Roads\n"));
}
