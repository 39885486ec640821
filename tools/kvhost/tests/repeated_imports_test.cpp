// A file imported again does not double what the job holds without a word:
// an observation file the job holds already, or one named twice in a run,
// is not imported again (its occupations and every vector made of them
// would count twice), an exchange file named twice is read once, and what a
// merge keeps twice under one name (points, codes) is said, as is an
// occupation of a station over a time the job held already, whatever file
// brought it; one that follows another of its station, the first ending
// when it begins, is none. A file the job holds without its navigation takes the
// navigation when it comes again with it. Each case is judged by the job's
// objects, counted by class in a dump, before and after: a dump of a file a
// sanitized import wrote, by the kvhost built without sanitizers, which
// costs a tenth of a sanitized one to start (Scratch::RunPlain).
#include <gtest/gtest.h>

#include <algorithm>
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
    // Without the plain kvhost each test fails, saying why (SetUp).
    if (kvhost_test::PlainBuild().empty()) return;
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("processing"));
    ASSERT_TRUE(scratch_->RegisterJobModulesPlain());
    ASSERT_TRUE(scratch_->RegisterPlain("processing"));
    const Outcome survey =
        Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --save survey.kvp");
    ASSERT_EQ(survey.exit_code, 0) << survey.err;
    const Outcome pair = Kvhost("import --filter Korvel.RinexImport.1 " + kBase + " " + kRover + " --save pair.kvp");
    ASSERT_EQ(pair.exit_code, 0) << pair.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    std::string missing;
    ASSERT_NE(kvhost_test::PlainBuild(&missing), "") << missing;
  }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  std::map<std::string, int> Classes(const std::string& job) const {
    const Outcome dumped = scratch_->RunPlain("--quiet project dump " + job);
    EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
    return DumpedClasses(dumped.out);
  }
  std::string Copy(const std::string& from, const std::string& to) const {
    fs::copy_file(scratch_->Path(from), scratch_->Path(to), fs::copy_options::overwrite_existing);
    return to;
  }
  // The observation file and its navigation file in a folder of the
  // scratch, the observation file's text as given; the navigation file is
  // the sample's of `navigation_of` (by default the file's own name).
  std::string PlaceObservations(const std::string& folder, const std::string& name, const std::string& text,
                                std::string navigation_of = {}) const {
    if (navigation_of.empty()) navigation_of = name;
    fs::create_directories(scratch_->Path(folder));
    fs::copy_file(kvhost_test::kSampleGnss + NavigationName(navigation_of),
                  scratch_->Path(folder + "/" + NavigationName(name)), fs::copy_options::overwrite_existing);
    return PlaceAlone(folder, name, text);
  }
  // The observation file in a folder of the scratch, without navigation.
  std::string PlaceAlone(const std::string& folder, const std::string& name, const std::string& text) const {
    fs::create_directories(scratch_->Path(folder));
    scratch_->WriteFile(folder + "/" + name, text);
    return folder + "/" + name;
  }
  static std::string NavigationName(const std::string& observations) {
    return observations.substr(0, observations.size() - 1) + "n";
  }
  // The counts with `more` added class by class.
  static std::map<std::string, int> Plus(std::map<std::string, int> counts, const std::map<std::string, int>& more) {
    for (const auto& [name, n] : more) counts[name] += n;
    return counts;
  }
  // The survey data of a job's counts: what a second copy of its file
  // brings again (the job's layers and grid-to-ground record it does not).
  static std::map<std::string, int> DataOf(std::map<std::string, int> counts) {
    for (const char* kept_once : {"GridToGround", "Layer", "SourceRecord"}) counts.erase(kept_once);
    return counts;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostRepeatedImports::scratch_;

TEST_F(KvhostRepeatedImports, AnObservationFileTheJobHoldsIsNotImportedAgain) {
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
  // The sample's two occupations are the job's again: a warning of its own
  // (see below), before the names.
  ASSERT_EQ(warnings.size(), 3u) << o.err;
  EXPECT_TRUE(Has(warnings[0], "2 occupations are over the same time")) << warnings[0];
  EXPECT_TRUE(Has(warnings[1], "job.kvp: 9 imported points have the name of a point the job held already"))
      << warnings[1];
  EXPECT_EQ(warnings[2],
            "kvhost: warning: job.kvp: 4 imported codes have the name of a code the job held already (BM, CP, FENCE, "
            "TREE); both are kept");
  const std::map<std::string, int> after = Classes("job.kvp");
  EXPECT_EQ(after.at("Point"), 2 * before.at("Point"));
  EXPECT_EQ(after.at("Code"), 2 * before.at("Code"));
}

// Two folders of one run may hold a file of one name: the warning names the
// file by the path it was given as, and the import's log keeps it as a
// warning (the rest of the run stands), not as an error.
TEST_F(KvhostRepeatedImports, ARepeatedFileIsNamedByItsPathAndLoggedAsAWarning) {
  const std::string base = ReadWholeFile(kBase);
  const std::string first = PlaceObservations("day1", "07590920.05o", base);
  const std::string again = PlaceObservations("day1-copy", "07590920.05o", base);
  const Outcome o =
      Kvhost("import --filter Korvel.RinexImport.1 " + first + " " + again + " " + kRover + " --save paths.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_EQ(WarningLines(o.err),
            std::vector<std::string>{"kvhost: warning: day1-copy/07590920.05o: the job holds this file already (the "
                                     "same name and observations): it is not imported again"});
  EXPECT_TRUE(Has(o.out, "\n5 warning\tday1-copy/07590920.05o: the job holds this file already")) << o.out;
  EXPECT_FALSE(Has(o.out, "4 error")) << o.out;
  EXPECT_EQ(Classes("paths.kvp"), Classes("pair.kvp"));
}

// A pair imported without its navigation files cannot be processed. The
// same files imported again with their navigation (beside them, or named by
// the parameter) give the job's occupations what they lacked: no second
// occupation, and processing then solves the vector.
// The cases that process the pair and those of occupations over one time:
// suites of their own, so that CTest runs them beside the others.
class KvhostRepeatedNavigation : public KvhostRepeatedImports {};
class KvhostRepeatedOccupations : public KvhostRepeatedImports {};

TEST_F(KvhostRepeatedNavigation, AFileImportedAgainWithItsNavigationGivesTheJobsOccupationItsNavigation) {
  const std::string base = PlaceAlone("bare", "07590920.05o", ReadWholeFile(kBase));
  const std::string rover = PlaceAlone("bare", "30400920.05o", ReadWholeFile(kRover));
  const Outcome bare = Kvhost("import --filter Korvel.RinexImport.1 " + base + " " + rover + " --save bare.kvp");
  ASSERT_EQ(bare.exit_code, 3) << bare.err;
  ASSERT_EQ(WarningLines(bare.err).size(), 2u) << bare.err;
  const std::map<std::string, int> pair = Classes("pair.kvp");
  ASSERT_EQ(Classes("bare.kvp"), pair);
  const Outcome unsolved = Kvhost("run --command Korvel.Processing.1 --job bare.kvp --save unsolved.kvp");
  ASSERT_EQ(unsolved.exit_code, 1) << unsolved.err;

  const std::string navigation = " --param \"NavigationFiles=" + kvhost_test::kSampleGnss + "07590920.05n;" +
                                 kvhost_test::kSampleGnss + "30400920.05n\"";
  struct Case {
    std::string what;
    std::string files;  // after "import --filter Korvel.RinexImport.1", before --into
  };
  const Case cases[] = {
      {"the files again with their navigation beside them",
       PlaceObservations("with-nav", "07590920.05o", ReadWholeFile(kBase)) + " " +
           PlaceObservations("with-nav", "30400920.05o", ReadWholeFile(kRover))},
      {"the same files with their navigation named", base + " " + rover + navigation},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string job = Copy("bare.kvp", "mended-" + std::to_string(++n) + ".kvp");
    const Outcome o = Kvhost("import --filter Korvel.RinexImport.1 " + c.files + " --into " + job);
    EXPECT_EQ(o.exit_code, 0) << o.err << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(Has(o.out, "07590920.05o: the job holds this file without navigation: 07590920.05n")) << o.out;
    EXPECT_TRUE(Has(o.out, "30400920.05o: the job holds this file without navigation: ")) << o.out;
    EXPECT_EQ(Classes(job), pair) << "no second occupation";
    const Outcome solved = Kvhost("run --command Korvel.Processing.1 --job " + job + " --save solved-" + job);
    EXPECT_EQ(solved.exit_code, 0) << solved.err;
    EXPECT_TRUE(Has(solved.out, "Processed 1 vectors from 1")) << solved.out;

    // A second time the job holds the file with its navigation: as any
    // file it holds, it is not imported again.
    const Outcome again = Kvhost("import --filter Korvel.RinexImport.1 " + c.files + " --into " + job);
    EXPECT_EQ(again.exit_code, 1) << again.err;
    EXPECT_EQ(WarningLines(again.err).size(), 2u) << again.err;
    EXPECT_TRUE(Has(again.err, "the job holds this file already")) << again.err;
  }
}

// The same occupation once more, in bytes the file guard does not know
// (line ends, a header comment, another name, part of its epochs), from a
// copy of an exchange file or of a job file: each is one warning naming
// both occupations (or the files that brought the points), and the job
// keeps both.
TEST_F(KvhostRepeatedOccupations, AnOccupationOfAStationOverTheSameTimeIsAWarningNamingBoth) {
  const std::map<std::string, int> pair = Classes("pair.kvp");
  const std::map<std::string, int> survey = Classes("survey.kvp");
  const std::string rover = ReadWholeFile(kRover);
  std::string crlf;
  for (const char ch : rover) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string commented = rover;
  const std::string header_end = "END OF HEADER";
  commented.insert(commented.find(header_end) - 60,
                   std::string("second session of the day") + std::string(35, ' ') + "COMMENT\n");
  const std::string crlf_file = PlaceObservations("crlf", "30400920.05o", crlf);
  const std::string commented_file = PlaceObservations("commented", "30400920.05o", commented);
  const std::string renamed_file = PlaceObservations("renamed", "30409990.05o", rover, "30400920.05o");
  // The rover's second half hour alone: another span, over part of the same
  // time.
  const size_t header_ends = rover.find('\n', rover.find(header_end)) + 1;
  const std::string second_half = rover.substr(0, header_ends) + rover.substr(rover.find("\n 05  4  2  0 29 59.998") + 1);
  const std::string half_file = PlaceObservations("half", "30409980.05o", second_half, "30400920.05o");
  const std::map<std::string, int> one_more{{"GpsOccupation", 1}, {"SourceRecord", 1}, {"StaticVector", 1}};
  for (const std::string& folder : {"a", "b"}) {
    fs::create_directories(scratch_->Path(folder));
    fs::copy_file(kvhost_test::kSampleSurvey, scratch_->Path(std::string(folder) + "/survey.xml"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(scratch_->Path("survey.kvp"), scratch_->Path(std::string(folder) + "/survey.kvp"),
                  fs::copy_options::overwrite_existing);
  }

  struct Case {
    std::string what;
    std::string args;  // after "import"
    std::string job;   // the job judged
    std::map<std::string, int> before, after;
    std::vector<std::string> named;  // what each warning names, in order
  };
  const Case cases[] = {
      {"the rover with CR LF line ends, into the job",
       "--filter Korvel.RinexImport.1 " + crlf_file + " --into " + Copy("pair.kvp", "crlf.kvp"), "crlf.kvp", pair,
       Plus(pair, one_more),
       {"crlf/30400920.05o: 1 occupation is over the same time as an occupation of its station (3040 from "
        "2005-04-02 00:00:00 to 2005-04-02 01:00:00 GPS, as 30400920.05o, which the job held already); both are "
        "kept"}},
      {"the rover with a header comment changed, into the job",
       "--filter Korvel.RinexImport.1 " + commented_file + " --into " + Copy("pair.kvp", "commented.kvp"),
       "commented.kvp", pair, Plus(pair, one_more),
       {"commented/30400920.05o: 1 occupation is over the same time as an occupation of its station (3040 from "
        "2005-04-02 00:00:00 to 2005-04-02 01:00:00 GPS, as 30400920.05o, which the job held already)"}},
      {"a renamed copy of the rover, into the job",
       "--filter Korvel.RinexImport.1 " + renamed_file + " --into " + Copy("pair.kvp", "renamed.kvp"),
       "renamed.kvp", pair, Plus(pair, one_more),
       {"renamed/30409990.05o: 1 occupation is over the same time as an occupation of its station (3040 from "
        "2005-04-02 00:00:00 to 2005-04-02 01:00:00 GPS, as 30400920.05o, which the job held already)"}},
      {"the rover's second half hour, renamed, into the job",
       "--filter Korvel.RinexImport.1 " + half_file + " --into " + Copy("pair.kvp", "half.kvp"), "half.kvp", pair,
       Plus(pair, one_more),
       {"half/30409980.05o: 1 occupation is over the same time as an occupation of its station (3040 from "
        "2005-04-02 00:30:00 to 2005-04-02 01:00:00 GPS, as 30400920.05o, which the job held already)"}},
      {"the pair and a renamed copy of the rover in one run",
       "--filter Korvel.RinexImport.1 " + kBase + " " + kRover + " " + renamed_file + " --save renamed-run.kvp",
       "renamed-run.kvp", {}, Plus(pair, one_more),
       {"renamed/30409990.05o: 1 occupation is over the same time as an occupation of its station (3040 from "
        "2005-04-02 00:00:00 to 2005-04-02 01:00:00 GPS, as 30400920.05o, which " + kRover +
        " brought earlier in this import)"}},
      // The copies of an exchange file name one job, of which the import
      // keeps one record; a job file's copy brings a record of its own.
      {"an exchange file and its copy in one run",
       "--filter Korvel.ExchangeXMLImport a/survey.xml b/survey.xml --save two-xml.kvp", "two-xml.kvp", {},
       Plus(survey, DataOf(survey)),
       {"b/survey.xml: 2 occupations are over the same time as occupations of their stations (0759 at 2005-04-02 "
        "00:00:00 GPS, as 0759, which a/survey.xml brought earlier in this import; 3040 from 2005-04-02 00:00:00 "
        "to 2005-04-02 00:59:30 GPS, as 3040, which a/survey.xml brought earlier in this import); both are kept",
        "b/survey.xml: 9 imported points have the name of a point a/survey.xml brought earlier in this import "
        "(0759, 3040, BM1, BM2, STN1, ...); both are kept",
        "b/survey.xml: 4 imported codes have the name of a code a/survey.xml brought earlier in this import (BM, "
        "CP, FENCE, TREE); both are kept"}},
      {"a job file and its copy in one run",
       "--filter Korvel.KVProjectImportFilter a/survey.kvp b/survey.kvp --save two-kvp.kvp", "two-kvp.kvp", {},
       Plus(Plus(survey, DataOf(survey)), {{"SourceRecord", 1}}),
       {"b/survey.kvp: 2 occupations are over the same time", "as 0759, which a/survey.kvp brought earlier",
        "b/survey.kvp: 9 imported points have the name of a point a/survey.kvp brought earlier in this import",
        "b/survey.kvp: 4 imported codes have the name of a code a/survey.kvp brought earlier in this import"}},
      {"an exchange file into a job that holds it",
       "--filter Korvel.ExchangeXMLImport a/survey.xml --into " + Copy("survey.kvp", "xml-into.kvp"), "xml-into.kvp",
       survey, Plus(survey, DataOf(survey)),
       {"a/survey.xml: 2 occupations are over the same time as occupations of their stations (0759 at 2005-04-02 "
        "00:00:00 GPS, as 0759, which the job held already;",
        "xml-into.kvp: 9 imported points have the name of a point the job held already",
        "xml-into.kvp: 4 imported codes have the name of a code the job held already"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.before.empty()) EXPECT_EQ(Classes(c.job), c.before);
    const Outcome o = Kvhost("import " + c.args);
    EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
    // Each part is in a warning, and each warning holds a part: a part
    // that begins with the file is a warning of its own.
    const std::vector<std::string> warnings = WarningLines(o.err);
    for (const std::string& part : c.named)
      EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) { return Has(w, part); }))
          << "no warning holds: " << part << "\n" << o.err;
    for (const std::string& w : warnings)
      EXPECT_TRUE(std::any_of(c.named.begin(), c.named.end(), [&](const std::string& part) { return Has(w, part); }))
          << "a warning of no case: " << w;
    const size_t own = static_cast<size_t>(std::count_if(c.named.begin(), c.named.end(), [](const std::string& part) {
      return part.find(": ") != std::string::npos && part.find(": ") < part.find(' ');
    }));
    EXPECT_EQ(warnings.size(), own) << o.err;
    EXPECT_EQ(Classes(c.job), c.after);
  }
}

// The rover's hour cut in two at 00:30: the first half ends when the
// second begins, so the two share no time. Into one run, either order, and
// the second into a job that holds the first: no warning.
TEST_F(KvhostRepeatedImports, OccupationsOfAStationOneAfterTheOtherAreNoWarning) {
  const std::string rover = ReadWholeFile(kRover);
  const size_t header_ends = rover.find('\n', rover.find("END OF HEADER")) + 1;
  const size_t epoch_before = rover.find("\n 05  4  2  0 29 59.998");
  ASSERT_NE(epoch_before, std::string::npos) << "the rover's epoch at 00:30";
  const size_t half = epoch_before + 1;
  const std::string early = PlaceObservations("back-to-back", "30400931.05o", rover.substr(0, half), "30400920.05o");
  const std::string late = PlaceObservations("back-to-back", "30400932.05o",
                                             rover.substr(0, header_ends) + rover.substr(half), "30400920.05o");
  const Outcome first = Kvhost("import --filter Korvel.RinexImport.1 " + kBase + " " + early + " --save early.kvp");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  struct Case {
    std::string what;
    std::string args;  // after "import --filter Korvel.RinexImport.1"
  };
  const Case cases[] = {
      {"the halves in one run", kBase + " " + early + " " + late + " --save halves.kvp"},
      {"the halves in one run, the later first", kBase + " " + late + " " + early + " --save halves-late-first.kvp"},
      {"the later half into a job that holds the earlier", late + " --into early.kvp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Kvhost("import --filter Korvel.RinexImport.1 " + c.args);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(Classes("early.kvp").at("GpsOccupation"), 3);
}

}  // namespace
