// End to end: the built kvhost registers KVProject and VumoData in a
// registry of the test's own, makes, loads, saves and dumps job files and
// runs the "*.kvp" and exchange-XML import and export filters on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

const std::string kRoot = std::string(KV_TEST_DATA_DIR) + "/..";
using kvhost_test::kSampleSurvey;

class KvhostJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  static std::string Path(const std::string& name) { return scratch_->Path(name); }
  static std::string Command(const std::string& command) { return kvhost_test::CommandOutput(command); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostJobs::scratch_;

// Suites of their own, so that CTest runs them side by side: the sample
// survey through the commands, values set by name, and objects chosen by
// name.
class KvhostJobsOfTheSample : public KvhostJobs {};
class KvhostJobValues : public KvhostJobs {};
class KvhostJobNames : public KvhostJobs {};

TEST_F(KvhostJobs, MakesSavesAndDumpsAJob) {
  const Outcome made = Kvhost("project new site.kvp --comment Quarry --point P1,Roads,TREE --point P2,,FENCE "
                              "--point P3 --layer Roads");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // What a new job holds is what loading it shows: its kind and the layer
  // "0" every job has.
  EXPECT_EQ(made.out, "site.kvp\tKorvel Tools Job: 1 GridToGround, 2 Layer, 3 Point\n");
  EXPECT_EQ(Kvhost("project load site.kvp").out, made.out);

  ASSERT_EQ(Kvhost("project save site.kvp site-copy.kvp").exit_code, 0);
  const Outcome dumped = Kvhost("project dump site-copy.kvp");
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  for (const char* line : {"Kind\tKorvel Tools Job\n", "Comment\tQuarry\n", "Point\tP1\tlayer Roads\tcodes TREE\n",
                           "Point\tP2\tcodes FENCE\n", "Point\tP3\n", "Layer\tRoads\n", "Layer\t0\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  // Saved over itself with --force, the job is written back into its file.
  const Outcome again = Kvhost("project save site-copy.kvp site-copy.kvp --force");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(Kvhost("project dump site-copy.kvp").out, dumped.out);
}

TEST_F(KvhostJobs, RunsTheJobImportAndExportFilters) {
  ASSERT_EQ(Kvhost("project new bridge.kvp --comment Bridge --layer Deck --point A,Deck --point B --point C").exit_code,
            0);
  const Outcome exported = Kvhost("export --filter Korvel.KVProjectExportFilter --job bridge.kvp --only A --only C "
                                  "part.kvp");
  ASSERT_EQ(exported.exit_code, 0) << exported.err << exported.out;
  EXPECT_TRUE(Has(exported.out, "# Export Korvel Tools Job\n")) << exported.out;

  const Outcome imported = Kvhost("import --filter Korvel.KVProjectImportFilter part.kvp --save again.kvp --dump");
  ASSERT_EQ(imported.exit_code, 0) << imported.err << imported.out;
  for (const char* line : {"# Import Korvel Tools Job (0x00000002)\n", "## Load File\n", "### Load File Finished\n",
                           "Added: 2 Layer, 2 Point\n", "Comment\tBridge\n", "Point\tA\tlayer Deck\n",
                           "Point\tC\n"})
    EXPECT_TRUE(Has(imported.out, line)) << line << "\n" << imported.out;
  EXPECT_FALSE(Has(imported.out, "Point\tB")) << imported.out;
  EXPECT_TRUE(Has(Kvhost("project load again.kvp").out, "2 Point"));
}

// The log holds what was written in it: a section in which nothing was
// written is left out, but for the command's own, which says what ran. A
// run folder open to others, which no job's Send To can use, is said once
// with the mode it needs.
TEST_F(KvhostJobs, TheLogShowsWhatWasWrittenAndARunFolderOpenToOthersOnce) {
  const std::string run_folder = Path("open-run");
  std::filesystem::create_directories(run_folder);
  std::filesystem::permissions(run_folder, std::filesystem::perms(0755));
  const Outcome imported =
      scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport '" + kSampleSurvey + "' --save log-shown.kvp",
                    "env KV_RUN_DIR=" + kvhost_test::Quote(run_folder));
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const std::string said = "4 error\tSend To is not available: the run folder " + run_folder +
                           " is open to other users (mode 0755); it needs mode 0700\n";
  const size_t at = imported.out.find(said);
  EXPECT_NE(at, std::string::npos) << imported.out;
  EXPECT_EQ(imported.out.find("Send To", at + said.size()), std::string::npos) << "said once: " << imported.out;
  for (const char* empty : {"# Remote Client\n", "# Session\n"})
    EXPECT_FALSE(Has(imported.out, empty)) << empty << "\n" << imported.out;
  EXPECT_TRUE(Has(imported.out, "# Korvel.ExchangeXMLImport\nAdded: ")) << imported.out;
}

TEST_F(KvhostJobs, MergesAnImportIntoAJobFileAndSavesIt) {
  ASSERT_EQ(Kvhost("project new base.kvp --layer Roads --point A,Roads --point B").exit_code, 0);
  ASSERT_EQ(Kvhost("project new other.kvp --layer Fences --point C,Fences --point D").exit_code, 0);
  const Outcome merged = Kvhost("import --filter Korvel.KVProjectImportFilter other.kvp --into base.kvp");
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_TRUE(Has(merged.out, "Added: 1 Layer, 2 Point, 1 SourceRecord\n")) << merged.out;
  EXPECT_TRUE(Has(merged.out, "base.kvp\tKorvel Tools Job: 1 GridToGround, 3 Layer, 4 Point, 1 SourceRecord\n"))
      << merged.out;
  const Outcome dumped = Kvhost("project dump base.kvp");
  for (const char* line : {"Point\tA\tlayer Roads\n", "Point\tC\tlayer Fences\n", "Point\tD\n", "SourceRecord\tother.kvp\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  // The exchange import merges through the same insertion.
  const Outcome survey = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --into base.kvp");
  ASSERT_EQ(survey.exit_code, 0) << survey.err;
  EXPECT_TRUE(Has(Kvhost("project load base.kvp").out, " 13 Point,")) << survey.out;
}

TEST_F(KvhostJobs, AnImportThatAddsNothingSaysSoAndExitsOne) {
  // A change file is bound to its objects by its root's source id; without
  // one none of its points can be bound.
  const std::string change = scratch_->WriteFile(
      "change.xml", kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                "<RData status='Edited' Name='field.kvp'>\n"
                                                "<Point id='5' Name='P5' Lat='35.1' Lon='139.6' EllHt='70'/>\n"
                                                "</RData>\n"));
  const Outcome o = Kvhost("import --filter Korvel.ExchangeXMLImport " + change + " --save nothing.kvp");
  EXPECT_EQ(o.exit_code, 1) << o.err;
  // The import keeps a record of the file it read, which adds nothing.
  EXPECT_TRUE(Has(o.out, "Added: 1 SourceRecord\n")) << o.out;
  EXPECT_EQ(o.err, "kvhost: " + change +
                       ": nothing was added: the change file's root (RData) has no id, so none of its elements can be "
                       "bound to an object\n");
  EXPECT_FALSE(std::filesystem::exists(Path("nothing.kvp")));
}

TEST_F(KvhostJobsOfTheSample, TheSampleSurveyComesBackWholeThroughAJobFile) {
  // What `make demo` does with the bundled sample: positions, codes, GNSS,
  // total-station and level data must survive the job file, and the job's
  // objects must all be freed (a leak fails the command under the sanitizers).
  const Outcome imported = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save survey.kvp --dump");
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_TRUE(Has(imported.out, "Point\t0759\tlayer Control\tcodes CP")) << imported.out;
  EXPECT_TRUE(Has(imported.out, "Added: 4 Code, 2 GpsOccupation, 2 Layer, 4 LevelObservation, 1 LevelRun, 9 Point"))
      << imported.out;
  // The dump shows what a surveyor checks: positions as stored with their
  // system and units, an observation's main values.
  const Outcome dumped = Kvhost("project dump survey.kvp");
  EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
  for (const char* line :
       {"Point\t0759\tlayer Control\tcodes CP\tnote GEONET station 0759\tWGS84 lat 0.613673037309349 lon "
        "2.436721141404526 rad (35.1608750388 139.61383725278 deg), ellipsoidal height 70.1535 m\n",
        // A shot's name is its station's (derived).
        "TsObservation\tSTN1\ttarget T1\ttarget height 1.5000 m\tHA 50.000000 deg\tZA 89.570000 deg\tSD 23.4170 m\n",
        "LevelObservation\t\tpoint BM1\tmid wire 1.4325 m\tdistance 32.1000 m\n",
        // The vector's base point follows its base occupation's; its DOPs
        // are the 32-bit floats as stored.
        "StaticVector\t\tfrom 0759\tto 3040\tdX -2022.9266 m\tdY 468.6044 m\tdZ -2610.2182 m\tsolution type 14\t"
        "HDOP 1.2000000476837158\tVDOP 1.899999976158142\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;
  EXPECT_EQ(Kvhost("project dump survey.kvp").out, dumped.out);  // the same every time

  const std::string back = Path("survey-back.xml");
  const Outcome exported = Kvhost("export --filter Korvel.ExchangeXMLExport --job survey.kvp " + back);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string report =
      Command(python + " " + kRoot + "/scripts/compare_exchange_files.py " + kSampleSurvey + " " + back + "; echo rc=$?");
  EXPECT_TRUE(Has(report, "rc=0")) << report;
  EXPECT_TRUE(Has(report, "36 elements written, 37 read back, 0 missing, 1 added")) << report;
  EXPECT_TRUE(Has(report, "only in " + back + ": /Layer Name='0'")) << "a new job's default layer\n" << report;

  // Two stations exported to a job of their own take their coordinate
  // records along, and of the rest of the job what their occupations,
  // vector and shot need: the set-up STN1 that shot 3040, not the other
  // points.
  const Outcome copied =
      Kvhost("export --filter Korvel.KVProjectExportFilter --job survey.kvp --only 0759 --only 3040 stations.kvp");
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_TRUE(Has(Kvhost("project load stations.kvp").out, " 3 Point,")) << Kvhost("project dump stations.kvp").out;
  ASSERT_EQ(Kvhost("export --filter Korvel.ExchangeXMLExport --job stations.kvp stations.xml").exit_code, 0);
  const std::string text = Command("iconv -f UTF-16 -t UTF-8 " + Path("stations.xml"));
  EXPECT_TRUE(Has(text, "Name='0759' Comment='GEONET station 0759' Lat='35.1608750388' Lon='139.61383725278' "
                        "EllHt='70.1535'"))
      << text;
}

TEST_F(KvhostJobsOfTheSample, AnImportShowsItsJobAsTheSavedFileReadsBack) {
  // Without --dump the job's counts, as `project load` prints the saved file.
  const Outcome counted = Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save counted.kvp");
  ASSERT_EQ(counted.exit_code, 0) << counted.err;
  EXPECT_FALSE(Has(counted.out, "Point\t")) << counted.out;
  const std::string loaded = Kvhost("project load counted.kvp").out;
  ASSERT_FALSE(loaded.empty());
  EXPECT_TRUE(Has(counted.out, "\n" + loaded)) << counted.out << "\nloaded:\n" << loaded;

  // With --dump, the dump of the saved file: its kind and layers (the new
  // job's "0" too), lengths in one unit whatever unit object a point holds
  // (P1 is written twice, its id being given twice: the second time in
  // degrees with the importer's unit object, "Meters").
  const std::string file = scratch_->WriteFile(
      "one.xml", kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                             "<RData status='Updated' Name='one.kvp'>\n"
                                             "<Layer status='New' id='2' Name='Control'/>\n"
                                             "<Point id='10' System='WGS84' Name='P1' Lat='35.25' Lon='139.5' "
                                             "EllHt='70.5' Layer='Control'/>\n"
                                             "<Point id='10' System='WGS84' Name='P1' Lat='35.25' Lon='139.5' "
                                             "EllHt='70.5' Layer='Control'/>\n"
                                             "</RData>\n"));
  for (const std::string& source : {kSampleSurvey, file}) {
    const Outcome dumped = Kvhost("import --filter Korvel.ExchangeXMLImport " + source + " --save dumped.kvp --force --dump");
    ASSERT_NE(dumped.exit_code, 2) << dumped.err;
    const size_t kind = dumped.out.find("Kind\t");
    ASSERT_NE(kind, std::string::npos) << dumped.out;
    EXPECT_EQ(dumped.out.substr(kind), Kvhost("project dump dumped.kvp").out) << source;
  }
  const std::string one = Kvhost("project dump dumped.kvp").out;
  EXPECT_TRUE(Has(one, "Kind\tKorvel Tools Job\n")) << one;
  EXPECT_TRUE(Has(one, "Layer\t0\n")) << one;
  EXPECT_TRUE(Has(one, "Point\tP1\tlayer Control\tWGS84 lat 35.25 lon 139.5 deg, ellipsoidal height 70.5 m\n")) << one;
}

TEST_F(KvhostJobValues, SetsValuesByTheNamesTheDumpAndTheClassesGiveThem) {
  ASSERT_EQ(Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save named.kvp").exit_code, 0);
  // The dump's labels in any case of letters, a length in metres and an
  // angle in degrees as the dump shows them; a class's own property name.
  for (const char* step : {"--select TsObservation:STN1 --value 'Target Height=1.25' --value 'ha=45.5' --number Number",
                           "--select Point:T1 --value 'note=moved' --value Enabled=1",
                           "--value 'comment=Quarry' --value 'Surveyor=K. Ito'"}) {
    const Outcome set = Kvhost(std::string("project set named.kvp named.kvp --force ") + step);
    EXPECT_EQ(set.exit_code, 0) << step << "\n" << set.err;
  }
  const Outcome dumped = Kvhost("project dump named.kvp");
  for (const char* line : {"Comment\tQuarry\n", "Surveyor\tK. Ito\n", "Point\tT1\tlayer Topo\tcodes TREE\tnote moved\n",
                           "TsObservation\tSTN1\ttarget T1\ttarget height 1.2500 m\tHA 45.500000 deg\tZA 89.570000 deg\t"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  const Outcome help = Kvhost("project set --help");
  EXPECT_EQ(help.exit_code, 0);
  for (const char* line : {"  Job: Comment, Surveyor\n", "  Point: layer, note\n",
                           "  TsObservation: target height, HA, ZA, SD\n"})
    EXPECT_TRUE(Has(help.out, line)) << line << "\n" << help.out;
}

// A text property takes the text as given, digits or not: the layer "0"
// every job has is a name, as is a note (property 16) of digits. A layer
// name, by the dump's label or the class's own name, that the job
// lacks is refused in words and the job stays as it was.
TEST_F(KvhostJobNames, TakesTextAsTextAndRefusesALayerTheJobLacks) {
  ASSERT_EQ(Kvhost("project new layers.kvp --layer Roads --point P1,Roads --point P2").exit_code, 0);
  for (const char* step : {"--select Point:P1 --value layer=0", "--select Point:P2 --value 16=2024"}) {
    const Outcome set = Kvhost(std::string("project set layers.kvp layers.kvp --force ") + step);
    EXPECT_EQ(set.exit_code, 0) << step << "\n" << set.err;
    EXPECT_EQ(set.err, "") << step;
  }
  const Outcome dumped = Kvhost("project dump layers.kvp");
  for (const char* line : {"Point\tP1\tlayer 0\n", "Point\tP2\tnote 2024\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  // A property's label matches in any case of letters, the name of the
  // object it refers to exactly, as the job keeps it: a layer of that name
  // in another case is named.
  const std::string before = kvhost_test::ReadWholeFile(Path("layers.kvp"));
  const struct {
    const char* step;
    const char* says;
  } refusals[] = {
      {"--select Point:P1 --value layer=Nope", "=Nope: the job has no object named 'Nope' for it to refer to (0x"},
      {"--select Point:P2 --value Layer=Nope", "=Nope: the job has no object named 'Nope' for it to refer to (0x"},
      {"--select Point:P2 --value layer=roads",
       "=roads: the job has no object named 'roads' for it to refer to; names match exactly, and the job has "
       "'Roads' (0x"},
  };
  for (const auto& r : refusals) {
    const Outcome refused = Kvhost(std::string("project set layers.kvp layers.kvp --force ") + r.step);
    EXPECT_EQ(refused.exit_code, 2) << r.step << "\n" << refused.err;
    EXPECT_TRUE(Has(refused.err, "kvhost: layers.kvp: cannot change the job: Point 'P")) << refused.err;
    EXPECT_TRUE(Has(refused.err, r.says)) << refused.err;
    EXPECT_FALSE(Has(refused.err, "Error 0x")) << "the reason is in words\n" << refused.err;
  }
  EXPECT_TRUE(kvhost_test::ReadWholeFile(Path("layers.kvp")) == before) << "the job is left as it was";
}

// An object is chosen by its name exactly as the job keeps it; a name that
// matches one only in another case of letters (of any script) is refused
// naming the job's, as a value that refers to a layer is.
TEST_F(KvhostJobNames, ANameThatMatchesOnlyInAnotherCaseIsRefusedNamingTheJobs) {
  ASSERT_EQ(Kvhost("project new cases.kvp --layer Topo --point T1,Topo --point Grüße --point Ωμέγα --point 测量点 "
                   "--point Τ1").exit_code,
            0);
  const std::string set = "project set cases.kvp changed.kvp --value note=x ";
  const std::string exact = "; names match exactly, and the job has ";
  const struct {
    std::string args, says;
  } refusals[] = {
      {set + "--select t1", "the job holds no object named 't1'" + exact + "'T1' (0x80070057)\n"},
      {set + "--select Point:t1", "the job holds no Point named 't1'" + exact + "'T1' (0x80070057)\n"},
      {set + "--select Layer:topo", "the job holds no Layer named 'topo'" + exact + "'Topo' (0x80070057)\n"},
      // Only objects of the class asked for are named.
      {set + "--select Point:topo", "the job holds no Point named 'topo' (0x80070057)\n"},
      {set + "--select grüße", "the job holds no object named 'grüße'" + exact + "'Grüße' (0x80070057)\n"},
      {set + "--select GRÜSSE", "the job holds no object named 'GRÜSSE' (0x80070057)\n"},  // no letter for letter
      {set + "--select ΩΜΈΓΑ", "the job holds no object named 'ΩΜΈΓΑ'" + exact + "'Ωμέγα' (0x80070057)\n"},
      // A Greek capital tau is no Latin T.
      {set + "--select τ1", "the job holds no object named 'τ1'" + exact + "'Τ1' (0x80070057)\n"},
      {set + "--select 测量", "the job holds no object named '测量' (0x80070057)\n"},
      {"export --filter Korvel.KVProjectExportFilter --job cases.kvp only.kvp --only t1",
       "the job holds no object named 't1'" + exact + "'T1' (0x80070057)\n"},
  };
  for (const auto& r : refusals) {
    const Outcome refused = Kvhost(r.args);
    EXPECT_EQ(refused.exit_code, 2) << r.args << "\n" << refused.err;
    EXPECT_TRUE(Has(refused.err, r.says)) << r.args << "\n" << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("changed.kvp")));
  EXPECT_FALSE(std::filesystem::exists(Path("only.kvp")));
}

TEST_F(KvhostJobValues, SetsValuesNumbersObjectsAndAddsReversedVectors) {
  ASSERT_EQ(Kvhost("import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save ready.kvp").exit_code, 0);
  // Changed in the job's own file, step by step, as the demo makes its job
  // ready for reporting.
  for (const char* step : {"--select Point:T1 --select Point:T2 --value 99=1 --value '16=moved twice'",
                           "--select StaticVector: --value 99=1 --add-reversed",
                           "--select TsObservation:STN1 --value 99=1 --number 20", "--value '28=UTM 54N'"}) {
    const Outcome set = Kvhost(std::string("project set ready.kvp ready.kvp --force ") + step);
    ASSERT_EQ(set.exit_code, 0) << step << "\n" << set.err;
    EXPECT_TRUE(Has(set.out, "ready.kvp\tKorvel Tools Job: ")) << set.out;
  }
  const Outcome dumped = Kvhost("project dump ready.kvp");
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  for (const char* line : {"Point\tT1\tlayer Topo\tcodes TREE\tnote moved twice\n",
                           "Point\tT2\tlayer Topo\tcodes FENCE\tnote moved twice\n",
                           // The sample's vector stays; the new one goes the other way.
                           "StaticVector\t\tfrom 0759\tto 3040\tdX -2022.9266 m\tdY 468.6044 m\tdZ -2610.2182 m",
                           "StaticVector\t\tfrom 3040\tto 0759\tdX 2022.9266 m\tdY -468.6044 m\tdZ 2610.2182 m\t"
                           "solution type 14\n"})
    EXPECT_TRUE(Has(dumped.out, line)) << line << "\n" << dumped.out;

  struct Refused {
    std::string args, says;
  } refused[] = {
      {"ready.kvp refused.kvp --select Point:T1", "nothing to change: give --value, --number or --add-reversed"},
      {"ready.kvp refused.kvp --select Point:T1 --value 99", "--value '99': a value is PROPERTY=VALUE"},
      {"ready.kvp refused.kvp --select Point:T1 --number 0", "--number '0': a property number above 0 or its name"},
      {"ready.kvp refused.kvp --select Point:T1 --number x", "Point 'T1' has no property 'x'"},
      {"ready.kvp refused.kvp --select Point:T1 --value 'target height=2'", "Point 'T1' has no property 'target height'"},
      {"ready.kvp refused.kvp --select TsObservation:STN1 --value 'HA=east'", "refuses HA=east"},
      {"ready.kvp refused.kvp --select Point:NONE --value 99=1", "the job holds no Point named 'NONE'"},
      {"ready.kvp refused.kvp --select Point:T1 --add-reversed", "Point 'T1' is no vector with both points"},
      {"ready.kvp ready.kvp --select Point:T1 --value 99=1", "the file exists; give --force"},
  };
  for (const Refused& r : refused) {
    const Outcome set = Kvhost("project set " + r.args);
    EXPECT_EQ(set.exit_code, 2) << r.args;
    EXPECT_TRUE(Has(set.err, r.says)) << r.args << "\n" << set.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("refused.kvp"))) << "a refused change saves nothing";
}

}  // namespace
