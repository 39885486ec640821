// A file imported again does not double what the job holds without a word:
// an observation file the job holds already, or one named twice in a run,
// is not imported again (its occupations and every vector made of them
// would count twice), an exchange file named twice is read once, and what a
// merge keeps twice under one name (points, codes) is said. A different
// file of the same name is imported as any other. Each case is judged by
// the job's objects, counted by class in a dump, before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::DumpedClasses;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
using kvhost_test::WarningLines;

namespace fs = std::filesystem;

const std::string kBase = kvhost_test::kSampleGnss + "07590920.05o";
const std::string kRover = kvhost_test::kSampleGnss + "30400920.05o";

class KvhostRepeatedImports : public ::testing::Test {
 protected:
  // One scratch for the suite: the modules registered once, and the sample
  // survey imported once into survey.kvp; each test writes files of its own.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("processing"));
    const Outcome survey =
        Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --save survey.kvp");
    ASSERT_EQ(survey.exit_code, 0) << survey.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  std::map<std::string, int> Classes(const std::string& job) const {
    const Outcome dumped = Kvhost("project dump " + job);
    EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
    return DumpedClasses(dumped.out);
  }
  std::string Copy(const std::string& from, const std::string& to) const {
    fs::copy_file(scratch_->Path(from), scratch_->Path(to), fs::copy_options::overwrite_existing);
    return to;
  }
  // The observation file and its navigation file in a folder of the
  // scratch, the observation file's text as given.
  std::string PlaceObservations(const std::string& folder, const std::string& name, const std::string& text) const {
    fs::create_directories(scratch_->Path(folder));
    const std::string navigation = name.substr(0, name.size() - 1) + "n";
    fs::copy_file(kvhost_test::kSampleGnss + navigation, scratch_->Path(folder + "/" + navigation),
                  fs::copy_options::overwrite_existing);
    scratch_->WriteFile(folder + "/" + name, text);
    return folder + "/" + name;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostRepeatedImports::scratch_;

TEST_F(KvhostRepeatedImports, AnObservationFileTheJobHoldsIsNotImportedAgain) {
  const Outcome made = Kvhost("import --filter Korvel.RinexImport.1 " + kBase + " " + kRover + " --save pair.kvp");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::map<std::string, int> pair = Classes("pair.kvp");
  ASSERT_EQ(pair.at("GpsOccupation"), 2);
  ASSERT_EQ(pair.at("SourceRecord"), 2);
  ASSERT_EQ(pair.at("StaticVector"), 1);
  const std::string base_copy = PlaceObservations("copy", "07590920.05o", ReadWholeFile(kBase));

  struct Case {
    std::string what;
    std::string args;  // after "import --filter Korvel.RinexImport.1"
    std::string job;   // the job judged
    int exit_code;
    std::string named;  // the file the one warning names
  };
  const Case cases[] = {
      {"the rover again, into the job", kRover + " --into " + Copy("pair.kvp", "into.kvp"), "into.kvp", 1,
       "30400920.05o"},
      {"a copy of the base elsewhere, into the job", base_copy + " --into " + Copy("pair.kvp", "copy-into.kvp"),
       "copy-into.kvp", 1, "07590920.05o"},
      {"the base named twice in one run", kBase + " " + kBase + " " + kRover + " --save twice.kvp", "twice.kvp", 3,
       "07590920.05o"},
      {"the base and a copy of it in one run", kBase + " " + base_copy + " " + kRover + " --save copies.kvp",
       "copies.kvp", 3, "07590920.05o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = fs::exists(scratch_->Path(c.job)) ? ReadWholeFile(scratch_->Path(c.job)) : "";
    const Outcome o = Kvhost("import --filter Korvel.RinexImport.1 " + c.args);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err << o.out;
    const std::vector<std::string> warnings = WarningLines(o.err);
    ASSERT_EQ(warnings.size(), 1u) << o.err;
    EXPECT_TRUE(Has(warnings[0], c.named)) << warnings[0];
    EXPECT_FALSE(Has(o.err, "nothing was added")) << "the warning says why\n" << o.err;
    EXPECT_EQ(Classes(c.job), pair);
    if (!before.empty()) EXPECT_TRUE(ReadWholeFile(scratch_->Path(c.job)) == before) << "the job was written again";
  }

  // Another file of the same name (its header says more) is another
  // source: imported as any other, and paired as any other.
  std::string other = ReadWholeFile(kRover);
  const std::string header_end = "END OF HEADER";
  other.insert(other.find(header_end) - 60, std::string("second session of the day") + std::string(35, ' ') +
                                                "COMMENT\n");
  const Outcome o = Kvhost("import --filter Korvel.RinexImport.1 " +
                           PlaceObservations("other", "30400920.05o", other) + " --into " +
                           Copy("pair.kvp", "other.kvp"));
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const std::map<std::string, int> after = Classes("other.kvp");
  EXPECT_EQ(after.at("GpsOccupation"), 3);
  EXPECT_EQ(after.at("SourceRecord"), 3);
  EXPECT_GE(after.at("StaticVector"), 2);
}

TEST_F(KvhostRepeatedImports, AnExchangeFileNamedTwiceIsReadOnce) {
  const std::map<std::string, int> survey = Classes("survey.kvp");
  ASSERT_EQ(survey.at("Point"), 9);
  ASSERT_EQ(survey.at("Code"), 4);

  const Outcome twice = Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " " +
                               kvhost_test::kSampleSurvey + " --save survey-twice.kvp");
  EXPECT_EQ(twice.exit_code, 3) << twice.err;
  const std::vector<std::string> warnings = WarningLines(twice.err);
  ASSERT_EQ(warnings.size(), 1u) << twice.err;
  EXPECT_TRUE(Has(warnings[0], "survey-0759-3040.xml: named more than once")) << warnings[0];
  EXPECT_EQ(Classes("survey-twice.kvp"), survey);
}

// Imported into a job that holds it already, the exchange file's objects
// are merged as new ones (the merge keeps both of a name): the points and
// the codes kept twice are each one warning, with their count.
TEST_F(KvhostRepeatedImports, CodesMergedUnderNamesTheJobHasAreAWarning) {
  const std::map<std::string, int> before = Classes("survey.kvp");
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --into " +
                           Copy("survey.kvp", "job.kvp"));
  EXPECT_EQ(o.exit_code, 3) << o.err;
  const std::vector<std::string> warnings = WarningLines(o.err);
  ASSERT_EQ(warnings.size(), 2u) << o.err;
  EXPECT_TRUE(Has(warnings[0], "job.kvp: 9 imported points have the name of a point the job held already"))
      << warnings[0];
  EXPECT_EQ(warnings[1],
            "kvhost: warning: job.kvp: 4 imported codes have the name of a code the job held already (BM, CP, FENCE, "
            "TREE); both are kept");
  const std::map<std::string, int> after = Classes("job.kvp");
  EXPECT_EQ(after.at("Point"), 2 * before.at("Point"));
  EXPECT_EQ(after.at("Code"), 2 * before.at("Code"));
}

}  // namespace
