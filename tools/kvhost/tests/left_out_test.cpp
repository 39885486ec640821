// What an export or a view leaves out is said: the exchange-XML export
// counts by class the objects it has no element for (a RINEX occupation, a
// processed vector), the KML exports count the points they cannot place for
// want of a position, and the epoch view of an occupation without raw data
// says why its lists are empty. Each is a warning (exit code 3); an export
// that carries everything stays silent. A count is of what the export was
// to write: the objects `--only` names, and for the CAD view not the points
// marked not to be exported. What only reads a file back (the exchange
// file imported again) is the kvhost built without sanitizers, a tenth of a
// sanitized run (Scratch::RunPlain).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;
using kvhost_test::WarningLines;

class KvhostLeftOut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the plain kvhost each test fails, saying why (SetUp).
    if (kvhost_test::PlainBuild().empty()) return;
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->RegisterJobModulesPlain());
    for (const char* module : {"KmlCmd", "EpochGrid", "processing"}) ASSERT_TRUE(scratch_->Register(module)) << module;
    const Outcome survey =
        Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --save survey.kvp");
    ASSERT_EQ(survey.exit_code, 0) << survey.err;
    const Outcome pair = Kvhost("import --filter Korvel.RinexImport.1 " + kvhost_test::kSampleGnss + "07590920.05o " +
                                kvhost_test::kSampleGnss + "30400920.05o --save pair.kvp");
    ASSERT_EQ(pair.exit_code, 0) << pair.err;
    const Outcome processed = Kvhost("run --command Korvel.Processing.1 --job pair.kvp --save processed.kvp");
    ASSERT_EQ(processed.exit_code, 0) << processed.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    std::string missing;
    ASSERT_NE(kvhost_test::PlainBuild(&missing), "") << missing;
  }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostLeftOut::scratch_;

// The processed pair's file holds its two points with their processed
// coordinates; its occupations and its vector have no place in it, which
// one warning counts by class. The survey's objects all have one.
TEST_F(KvhostLeftOut, TheExchangeExportCountsWhatItLeavesOutByClass) {
  const Outcome o = Kvhost("export --filter Korvel.ExchangeXMLExport --job processed.kvp processed.xml");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_EQ(WarningLines(o.err),
            std::vector<std::string>{"kvhost: warning: processed.xml: 2 objects of the class HostGpsOccupation and 1 "
                                     "object of the class HostStaticVector were left out: an exchange file does not "
                                     "carry them"});
  const Outcome back = scratch_->RunPlain("--quiet import --filter Korvel.ExchangeXMLImport processed.xml --save back.kvp");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(Has(scratch_->RunPlain("--quiet project load back.kvp").out, "2 Point")) << "the points are in the file";

  const Outcome whole = Kvhost("export --filter Korvel.ExchangeXMLExport --job survey.kvp survey.xml");
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
}

// The sample survey places two of its nine points (0759 and 3040): each KML
// export says how many it left out. Occupations and observations, which
// the CAD view never shows, are not counted.
TEST_F(KvhostLeftOut, TheKmlExportsCountThePointsWithoutAPosition) {
  for (const std::string filter : {"Korvel.KmlExport", "Korvel.KmlMapExport"}) {
    SCOPED_TRACE(filter);
    const std::string folder = "kml-" + filter;
    std::filesystem::create_directories(scratch_->Path(folder));
    const Outcome o = Kvhost("export --filter " + filter + " --job survey.kvp " + folder + "/survey.kml");
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_EQ(WarningLines(o.err),
              std::vector<std::string>{"kvhost: warning: " + folder +
                                       "/survey.kml: Points without a position left out: 7 (a map places only "
                                       "points with one)"});

    const std::string placed_folder = "placed-" + filter;
    std::filesystem::create_directories(scratch_->Path(placed_folder));
    const Outcome placed = Kvhost("export --filter " + filter + " --job processed.kvp " + placed_folder + "/pair.kml");
    // The CAD view writes points by their layers, and the pair's are on
    // none: that export comes to nothing, for that reason alone.
    EXPECT_EQ(placed.exit_code, filter == "Korvel.KmlExport" ? 1 : 0) << placed.err;
    EXPECT_FALSE(Has(placed.err, "without a position")) << placed.err;
  }
}

TEST_F(KvhostLeftOut, TheEpochViewOfAnOccupationWithoutRawDataSaysSo) {
  // The survey's base occupation came from an exchange file: it has no
  // raw data.
  const Outcome empty =
      Kvhost("view --job survey.kvp --command Korvel.EpochGrid.1 --select GpsOccupation:0759");
  EXPECT_EQ(empty.exit_code, 3) << empty.err;
  EXPECT_EQ(WarningLines(empty.err),
            std::vector<std::string>{"kvhost: warning: survey.kvp: the occupation 0759 has no raw data: the view "
                                     "lists no epochs"});
  EXPECT_TRUE(Has(empty.out, "# Pane 0\n")) << "the view is printed all the same\n" << empty.out;

  const Outcome listed =
      Kvhost("view --job pair.kvp --command Korvel.EpochGrid.1 --select GpsOccupation:07590920.05o --rows 0=0");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
}

// `--only` narrows what each KML export counts to the points of the part it
// exports (of the survey's seven without a position, T1 and STN1, where the
// set-up of T1's shot stands; T2, T3 and STN1; of three placed points on
// no layer, the two named). A point
// marked not to be exported (property 114) is no point the CAD view was to
// write, so it is not counted as left out, for want of a position or of a
// layer; the map places such points, and counts them.
// The table of parts: a suite of its own, so that CTest runs it beside the
// others.
class KvhostLeftOutOfParts : public KvhostLeftOut {};

TEST_F(KvhostLeftOutOfParts, TheKmlCountsAreOfThePointsTheExportWasToWrite) {
  ASSERT_EQ(Kvhost("project set survey.kvp marked.kvp --select T1 --select T2 --value 114=1").exit_code, 0);
  ASSERT_EQ(Kvhost("project set processed.kvp processed-marked.kvp --select 0759 --value 114=1").exit_code, 0);
  // Three placed points on no layer, named in Greek, German and Chinese.
  scratch_->WriteFile("no-layer.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RData status='Updated' Name='no-layer.kvp'>\n"
                      "<Point id='1' System='WGS84' Name='Ω1' Lat='35.1' Lon='139.6' EllHt='10'/>\n"
                      "<Point id='2' System='WGS84' Name='Süd2' Lat='35.2' Lon='139.6' EllHt='10'/>\n"
                      "<Point id='3' System='WGS84' Name='界3' Lat='35.3' Lon='139.6' EllHt='10'/>\n</RData>\n");
  ASSERT_EQ(Kvhost("import --filter Korvel.ExchangeXMLImport no-layer.xml --save no-layer.kvp").exit_code, 0);
  struct Case {
    std::string filter;
    std::string args;  // after the filter: the job, --only
    std::string warning;
    int exit_code;
  };
  const Case cases[] = {
      {"Korvel.KmlExport", "survey.kvp --only T1 --only 0759", "Points without a position left out: 2 (", 3},
      {"Korvel.KmlMapExport", "survey.kvp --only T1 --only 0759", "Points without a position left out: 2 (", 3},
      {"Korvel.KmlExport", "survey.kvp --only T2 --only T3 --only 3040", "Points without a position left out: 3 (",
       3},
      {"Korvel.KmlMapExport", "survey.kvp --only T2 --only T3 --only 3040",
       "Points without a position left out: 3 (", 3},
      {"Korvel.KmlExport", "marked.kvp", "Points without a position left out: 5 (", 3},
      {"Korvel.KmlMapExport", "marked.kvp", "Points without a position left out: 7 (", 3},
      // The pair's points are on no layer: the CAD view writes nothing of
      // them, and says so of the one it was to write.
      {"Korvel.KmlExport", "processed-marked.kvp", "Points on no layer left out: 1 (", 1},
      {"Korvel.KmlExport", "no-layer.kvp", "Points on no layer left out: 3 (", 1},
      {"Korvel.KmlExport", "no-layer.kvp --only Ω1 --only 界3", "Points on no layer left out: 2 (", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter + " " + c.args);
    const std::string folder = "counted-" + std::to_string(n++);
    std::filesystem::create_directories(scratch_->Path(folder));
    const Outcome o = Kvhost("export --filter " + c.filter + " --job " + c.args + " " + folder + "/out.kml");
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    EXPECT_TRUE(Has(o.err, c.warning)) << o.err;
    EXPECT_EQ(kvhost_test::LinesOf(o.err).size(), 1u) << o.err;
  }
}

}  // namespace
