// End to end: the built kvhost registers KVProject and VumoData in a
// registry of the test's own, makes, loads, saves and dumps job files and
// runs the "*.kvp" import and export filters on them.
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

class KvhostJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kvhostjobs-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* module : {"VumoData.so", "KVProject.so"}) {
      const Outcome reg = Kvhost("reg add " + std::string(KV_BUILD_DIR_PATH) + "/lib/" + module);
      ASSERT_EQ(reg.exit_code, 0) << reg.err;
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static Outcome Kvhost(const std::string& args) {
    const std::string err_file = dir_ + "/stderr.txt";
    // The job's user files (the remote users store) stay in the scratch folder.
    const std::string command = "HOME=" + dir_ + " XDG_DATA_HOME=" + dir_ + " " + std::string(KV_BUILD_DIR_PATH) +
                                "/bin/kvhost --registry " + dir_ + "/registry.reg " + args + " 2>" + err_file +
                                " </dev/null";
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
  static std::string Path(const std::string& name) { return dir_ + "/" + name; }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  static std::string dir_;
};
std::string KvhostJobs::dir_;

TEST_F(KvhostJobs, MakesSavesAndDumpsAJob) {
  const std::string job = Path("site.kvp");
  const Outcome made = Kvhost("project new " + job +
                              " --comment Quarry --layer Roads --point P1,Roads,TREE --point P2,,FENCE --point P3");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(Has(made.out, "1 Layer, 3 Point")) << made.out;

  const Outcome loaded = Kvhost("project load " + job);
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, "3 Point")) << loaded.out;

  const std::string copy = Path("site-copy.kvp");
  ASSERT_EQ(Kvhost("project save " + job + " " + copy).exit_code, 0);
  const Outcome dumped = Kvhost("project dump " + copy);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  for (const char* line : {"Kind\tKorvel Tools Job\n", "Comment\tQuarry\n", "Point\tP1\tlayer Roads\tcodes TREE\n",
                           "Point\tP2\tcodes FENCE\n", "Point\tP3\n", "Layer\tRoads\n", "Layer\t0\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;
}

TEST_F(KvhostJobs, RunsTheJobImportAndExportFilters) {
  const std::string job = Path("bridge.kvp");
  ASSERT_EQ(Kvhost("project new " + job + " --comment Bridge --layer Deck --point A,Deck --point B --point C")
                .exit_code,
            0);
  const std::string part = Path("part.kvp");
  const Outcome exported =
      Kvhost("export --filter Korvel.KVProjectExportFilter --job " + job + " --only A --only C " + part);
  ASSERT_EQ(exported.exit_code, 0) << exported.err << exported.out;
  EXPECT_TRUE(Has(exported.out, "# Export Korvel Tools Job\n")) << exported.out;

  const std::string again = Path("again.kvp");
  const Outcome imported = Kvhost("import --filter Korvel.KVProjectImportFilter " + part + " --save " + again);
  ASSERT_EQ(imported.exit_code, 0) << imported.err << imported.out;
  for (const char* line : {"# Import Korvel Tools Job (0x00000002)\n", "## Load File\n", "### Load File Finished\n",
                           "Comment\tBridge\n", "Point\tA\tlayer Deck\n", "Point\tC\n"})
    EXPECT_TRUE(Has(imported.out, line)) << line << "\n" << imported.out;
  EXPECT_FALSE(Has(imported.out, "Point\tB")) << imported.out;
  EXPECT_TRUE(Has(Kvhost("project load " + again).out, "2 Point"));
}

TEST_F(KvhostJobs, TheSampleSurveyComesBackWholeThroughAJobFile) {
  // What `make demo` does with the bundled sample: positions, codes, GNSS,
  // total-station and level data must survive the job file, and the job's
  // objects must all be freed (a leak fails the command under the sanitizers).
  const std::string root = std::string(KV_TEST_DATA_DIR) + "/..";
  const std::string sample = root + "/samples/survey-0759-3040.xml";
  const std::string job = Path("survey.kvp"), back = Path("survey-back.xml");
  const Outcome imported = Kvhost("import --filter Korvel.ExchangeXMLImport " + sample + " --save " + job);
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_TRUE(Has(imported.out, "Point\t0759\tlayer Control\tcodes CP")) << imported.out;
  const Outcome loaded = Kvhost("project load " + job);
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  const Outcome exported = Kvhost("export --filter Korvel.ExchangeXMLExport --job " + job + " " + back);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  FILE* pipe = popen((python + " " + root + "/scripts/compare_exchange_files.py " + sample + " " + back).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) report.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << report;
  EXPECT_TRUE(Has(report, "36 elements written, 37 read back, 0 missing, 1 added")) << report;
  EXPECT_TRUE(Has(report, "only in " + back + ": /Layer Name='0'")) << "a new job's default layer\n" << report;

  // Two stations exported to a job of their own take their coordinate
  // records along, and nothing of the rest of the job.
  const std::string part = Path("stations.kvp"), part_xml = Path("stations.xml");
  const Outcome copied =
      Kvhost("export --filter Korvel.KVProjectExportFilter --job " + job + " --only 0759 --only 3040 " + part);
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  const Outcome stations = Kvhost("project load " + part);
  EXPECT_TRUE(Has(stations.out, " 2 Point,")) << stations.out;
  ASSERT_EQ(Kvhost("export --filter Korvel.ExchangeXMLExport --job " + part + " " + part_xml).exit_code, 0);
  pipe = popen(("iconv -f UTF-16 -t UTF-8 " + part_xml).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  pclose(pipe);
  EXPECT_TRUE(Has(text, "Name='0759' Comment='GEONET station 0759' Lat='35.1608750388' Lon='139.61383725278' "
                        "EllHt='70.1535'"))
      << text;
}

TEST_F(KvhostJobs, AnswersFailuresWithTheirCodes) {
  const Outcome missing = Kvhost("import --filter Korvel.KVProjectImportFilter " + Path("missing.kvp"));
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(Has(missing.err, "0x80040102")) << missing.err;
  EXPECT_TRUE(Has(missing.out, "## Load File\n")) << missing.out;

  EXPECT_EQ(Kvhost("project load " + Path("missing.kvp")).exit_code, 2);
  const char* usage_errors[] = {
      "project",
      "project open x.kvp",
      "project save only-one.kvp",
      "project new x.kvp --colour red",
      "import x.kvp",
      "export --filter Korvel.KVProjectExportFilter x.kvp",
      "import --filter Korvel.NoSuchFilter x.kvp",
  };
  for (const char* args : usage_errors) EXPECT_EQ(Kvhost(args).exit_code, 2) << args;
}

}  // namespace
