// The CAD view's KML export writes points by their layers, and points
// without one are valid (a RINEX import makes such points). An export that
// leaves points out for want of a layer says how many (exit 3); one whose
// file would hold no object at all says why and writes nothing (exit 1).
// GDAL reads what was written.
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

const std::string kRinexSamples = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";
const std::string kGdalSummary = std::string(KV_TEST_DATA_DIR) + "/../kml/tests/kml_gdal_summary.py";

// What GDAL's KML drivers read from the file, one feature a line.
std::string GdalFeatures(const std::string& path) {
  return kvhost_test::CommandOutput("/usr/bin/python3 " + kGdalSummary + " '" + path + "' 2>&1");
}

class KvhostKmlLayers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("KmlCmd"));
    // Two points with their header positions and no layer.
    const Outcome made = scratch_->Run("--quiet import --filter Korvel.RinexImport.1 " + kRinexSamples + "07590920.05o " +
                                       kRinexSamples + "30400920.05o --save pair.kvp");
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostKmlLayers::scratch_;

TEST_F(KvhostKmlLayers, PointsLeftOutForWantOfALayerAreCountedInOneWarning) {
  const Outcome set = scratch_->Run("--quiet project set pair.kvp one-on-a-layer.kvp --select Point:0759 --value layer=0");
  ASSERT_EQ(set.exit_code, 0) << set.err;
  std::filesystem::create_directory(scratch_->Path("one"));
  const Outcome o = scratch_->Run("--quiet export --filter Korvel.KmlExport --job one-on-a-layer.kvp one/cad.kml");
  EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
  const std::vector<std::string> warnings = WarningLines(o.err);
  ASSERT_EQ(warnings.size(), 1u) << o.err;
  EXPECT_TRUE(Has(warnings[0], "one/cad.kml: Points on no layer left out: 1 ")) << warnings[0];
  const std::string features = GdalFeatures(scratch_->Path("one/cad.kml"));
  EXPECT_TRUE(Has(features, "KML|Points|0759|POINT Z (")) << features;
  EXPECT_FALSE(Has(features, "|3040|")) << features;
}

TEST_F(KvhostKmlLayers, AnExportOfNoObjectSaysWhyAndWritesNothing) {
  std::filesystem::create_directory(scratch_->Path("none"));
  const Outcome o = scratch_->Run("--quiet export --filter Korvel.KmlExport --job pair.kvp none/cad.kml");
  EXPECT_EQ(o.exit_code, 1) << o.err << o.out;
  EXPECT_TRUE(Has(o.err, "kvhost: none/cad.kml: nothing came of the export: the file would hold no object")) << o.err;
  EXPECT_TRUE(Has(o.err, "Points on no layer left out: 2 ")) << o.err;
  EXPECT_TRUE(WarningLines(o.err).empty()) << o.err;
  EXPECT_TRUE(std::filesystem::is_empty(scratch_->Path("none"))) << "neither the file nor its icons";
}

// Objects of a class this build does not know (the sample survey's level
// observations with their class id changed by job_classes.py) have no
// place in a KML file: the export leaves them out and says how many of
// which class, beside the load's warning.
TEST_F(KvhostKmlLayers, ObjectsOfAClassThisBuildDoesNotKnowAreLeftOutWithAWarning) {
  const std::string flipper = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/job_classes.py";
  ASSERT_EQ(scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey +
                          " --save survey.kvp")
                .exit_code,
            0);
  ASSERT_TRUE(Has(kvhost_test::CommandOutput("/usr/bin/python3 " + flipper + " flip " + scratch_->Path("survey.kvp") +
                                             " " + scratch_->Path("newer.kvp") + " HostLevelObservation"),
                  "-"))
      << "python3-olefile (Debian python3-olefile) changes the class";
  std::filesystem::create_directory(scratch_->Path("newer"));
  const Outcome o = scratch_->Run("--quiet export --filter Korvel.KmlExport --job newer.kvp newer/cad.kml");
  EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
  const std::vector<std::string> warnings = WarningLines(o.err);
  // The survey places two of its nine points: the rest are a warning of
  // their own.
  ASSERT_EQ(warnings.size(), 3u) << o.err;
  EXPECT_TRUE(Has(warnings[0], "4 objects kept as stored")) << warnings[0];
  EXPECT_EQ(warnings[1], "kvhost: warning: newer/cad.kml: 4 objects of the class HostLevelObservation, which this "
                         "build does not know, were left out");
  EXPECT_TRUE(Has(warnings[2], "newer/cad.kml: Points without a position left out: 7")) << warnings[2];
  EXPECT_TRUE(Has(GdalFeatures(scratch_->Path("newer/cad.kml")), "|0759|POINT Z (")) << "the points are exported";
}

}  // namespace
