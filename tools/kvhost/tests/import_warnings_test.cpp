// What kvhost warns of when it imports: an exchange file looked over before
// its import (each thing the import would not take as written, with its
// line), and points brought into a job under names its own points have.
// Each warning makes the run's exit code 3.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

using kvhost_test::kSampleSurvey;

class KvhostImportWarnings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  // A whole exchange file (status 'Updated') whose third line on is `body`.
  static std::string ExchangeFile(const std::string& name, const std::string& body) {
    return scratch_->WriteFile(name, kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                                 "<RData status='Updated' Name='field.kvp'>\n" +
                                                                 body + "</RData>\n"));
  }
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostImportWarnings::scratch_;

TEST_F(KvhostImportWarnings, TheSampleSurveyImportsWithoutAWarning) {
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save sample.kvp");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
}

TEST_F(KvhostImportWarnings, NamesEachValueTheImportWouldNotTakeAsWrittenWithItsLine) {
  // One fault a line (from line 3), so one import shows them all.
  const std::string file = ExchangeFile(
      "faults.xml",
      "<Point id='10' System='WGS84' Name='P1' Lat='abc' Lon='139.6' EllHt='70'/>\n"
      "<Point id='11' System='WGS84' Name='P2' Lat='95' Lon='139.6' EllHt='70'/>\n"
      "<Point id='12' System='WGS84' Name='P3' Lat='35' Lon='400' EllHt='70'/>\n"
      "<Point id='13' System='WGS84' Name='P4' Lat='35' Lon='139' EllHt='70,5'/>\n"
      "<Point id='10' System='WGS84' Name='P5' Lat='35' Lon='139' EllHt='70'/>\n"
      "<TS id='40' Type='station' Height='1.5' Point='99'/>\n"
      "<TS id='41' Type='SS' Station='42' HA='10' ZA='90' SD='12.5' Height='1.5' Point='13'/>\n"
      "<Point id='14' System='WGS84' Name='P6' Lat='-33.9' Lon='-70.6' EllHt='520.25'/>\n");
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + file + " --save faults.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  const std::string warning = "kvhost: warning: " + file + ":";
  EXPECT_EQ(o.err, warning + "3: Point 'P1' (id 10): Lat 'abc' is no number; the import reads it as 0\n" +
                       warning + "4: Point 'P2' (id 11): Lat '95' is no latitude (beyond 90 degrees)\n" +
                       warning + "5: Point 'P3' (id 12): Lon '400' is no longitude (beyond -180 to 360 degrees)\n" +
                       warning + "6: Point 'P4' (id 13): EllHt '70,5' is no number; the import reads it as 0\n" +
                       warning +
                       "7: Point 'P5' (id 10): id '10' is given to Point 'P1' (id 10) on line 3 too; the import "
                       "takes the two as one\n" +
                       warning + "8: TS (id 40): Point '99' names no element of the file; the import leaves it out\n" +
                       warning + "9: TS (id 41): Station '42' names no element of the file; the import leaves it out\n");
  // What could be read is kept.
  EXPECT_TRUE(Has(Kvhost("project dump faults.kvp").out, "Point\tP6\t")) << o.out;
}

TEST_F(KvhostImportWarnings, NamesElementsAsTheFileMeansThemAndReadsNumbersAsTheImportDoes) {
  // A name with a reference in it is named unescaped; a sign, blanks around
  // a number and an exponent read as numbers; infinity does not.
  const std::string file = ExchangeFile(
      "spelling.xml",
      "<Point id='20' System='WGS84' Name='Fence &amp; gate' Lat=' +35.5 ' Lon='1.396e2' EllHt='-7'/>\n"
      "<Point id='21' System='WGS84' Name='A&#38;B' Lat='1e400' Lon='139' EllHt='70'/>\n");
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + file + " --save spelling.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_EQ(o.err, "kvhost: warning: " + file + ":4: Point 'A&B' (id 21): Lat '1e400' is no number; the import "
                   "reads it as 0\n");
}

TEST_F(KvhostImportWarnings, ReadsAttributeNamesInAnyCase) {
  // The file's attribute names are matched whatever their case; a name
  // longer than any the import knows is nobody's number.
  const std::string file = ExchangeFile(
      "cases.xml",
      "<Point id='30' System='WGS84' Name='Q1' LAT='95' lon='400' ELLHT='x'/>\n"
      "<Point ID='30' System='WGS84' Name='Q2' Lat='35' Lon='139' EllHt='70'/>\n"
      "<TS id='50' Type='SS' STATION='52' offsetacross='q' "
      "EllHtOfTheInstrumentAboveTheMarkInMetres='y' Point='30'/>\n");
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + file + " --save cases.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  const std::string warning = "kvhost: warning: " + file + ":";
  EXPECT_EQ(o.err, warning + "3: Point 'Q1' (id 30): LAT '95' is no latitude (beyond 90 degrees)\n" + warning +
                       "3: Point 'Q1' (id 30): lon '400' is no longitude (beyond -180 to 360 degrees)\n" + warning +
                       "3: Point 'Q1' (id 30): ELLHT 'x' is no number; the import reads it as 0\n" + warning +
                       "4: Point 'Q2' (id 30): id '30' is given to Point 'Q1' (id 30) on line 3 too; the import "
                       "takes the two as one\n" +
                       warning + "5: TS (id 50): offsetacross 'q' is no number; the import reads it as 0\n" + warning +
                       "5: TS (id 50): STATION '52' names no element of the file; the import leaves it out\n");
}

TEST_F(KvhostImportWarnings, AChangeFileMayReferToObjectsOfTheJob) {
  // A change file carries only what changed; its shots name set-ups the
  // job has from the file it was exported as.
  const std::string change = scratch_->WriteFile(
      "change.xml", kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                "<RData status='Edited' id='7' Name='field.kvp'>\n"
                                                "<TS id='41' Type='SS' Station='40' HA='10' ZA='90' SD='12.5' "
                                                "Height='1.5' Point='12'/>\n"
                                                "</RData>\n"));
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + change + " --save change.kvp");
  EXPECT_FALSE(Has(o.err, "warning")) << o.err;
}

TEST_F(KvhostImportWarnings, PointsImportedUnderNamesTheJobHasAreCountedOnce) {
  ASSERT_EQ(Kvhost("project new base.kvp --point A --point B --point C").exit_code, 0);
  ASSERT_EQ(Kvhost("project new other.kvp --point A --point B --point D").exit_code, 0);
  const Outcome o = Kvhost("import --filter Korvel.KVProjectImportFilter other.kvp --into base.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_EQ(o.err, "kvhost: warning: base.kvp: 2 imported points have the name of a point the job held already (A, "
                   "B); both are kept\n");
  EXPECT_TRUE(Has(o.out, "6 Point")) << o.out;

  // A new job has nothing to clash with.
  const Outcome fresh = Kvhost("import --filter Korvel.KVProjectImportFilter other.kvp --save fresh.kvp");
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(fresh.err, "");
}

}  // namespace
