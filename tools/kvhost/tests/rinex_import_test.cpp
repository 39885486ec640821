// kvhost imports RINEX observation files with the host's own import filter:
// several files into one new job, the navigation files found beside them or
// named by --param, and the job saved and loaded again with its raw data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;
using kvhost_test::WarningLines;

const std::string kGnss = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";
// The rover of the sample pair as RTKLIB's convbin writes RINEX 3 by
// default: no marker name, APPROX POSITION XYZ zero.
const std::string kConvbinRinex3 = std::string(KV_TEST_DATA_DIR) + "/gnss/30400920-by-convbin-3.04.obs";

// The text with its APPROX POSITION XYZ line giving `xyz` (three fields of
// 14 characters, as RINEX writes them).
std::string WithHeaderPosition(const std::string& text, const char* xyz) {
  const size_t label = text.find("APPROX POSITION XYZ");
  const size_t start = text.rfind('\n', label) + 1;
  std::string changed = text;
  changed.replace(start, 60, std::string(xyz) + std::string(60 - std::string(xyz).size(), ' '));
  return changed;
}

// The sample rover's observation file cut in the middle of an epoch: its
// line 600 is an epoch header whose observations are missing.
std::string CutInAnEpoch() {
  std::istringstream lines(kvhost_test::ReadWholeFile(kGnss + "30400920.05o"));
  std::string cut, line;
  for (int n = 0; n < 600 && std::getline(lines, line); ++n) cut += line + "\n";
  return cut;
}

TEST(KvhostRinexImport, ImportsTheSamplePairIntoOneNewJobThatLoadsAgain) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + kGnss + "07590920.05o " + kGnss +
                                "30400920.05o --save pair.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  EXPECT_TRUE(Has(o.out, "07590920.05n")) << "the navigation file beside it is named\n" << o.out;
  EXPECT_TRUE(Has(o.out, "30400920.05n")) << o.out;
  ASSERT_TRUE(std::filesystem::exists(scratch.Path("pair.kvp")));
  const Outcome loaded = scratch.Run("--quiet project load pair.kvp");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, " 2 GpsOccupation")) << loaded.out;
  EXPECT_TRUE(Has(loaded.out, " 2 Point")) << loaded.out;
  EXPECT_TRUE(Has(loaded.out, " 2 SourceRecord")) << loaded.out;
}

// The observation file alone in the scratch folder, its navigation file
// named relative to that folder: the import reads it, a missing one fails
// the import naming it, and a parameter the filter ignores is warned of.
TEST(KvhostRinexImport, ImportsTheNavigationFilesNamedByParameter) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  std::filesystem::copy_file(kGnss + "30400920.05o", scratch.Path("30400920.05o"));
  const std::string relative = std::filesystem::relative(kGnss + "30400920.05n", scratch.dir()).string();
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport " + scratch.Path("30400920.05o") +
                                " --param NavigationFiles=" + relative + " --save rover.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  EXPECT_EQ(o.err, "") << "the filter read the parameter";
  EXPECT_TRUE(Has(o.out, "Navigation file 30400920.05n")) << o.out;
  const Outcome loaded = scratch.Run("--quiet project load rover.kvp");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, " 1 GpsOccupation")) << loaded.out;

  const Outcome missing = scratch.Run("--quiet import --filter Korvel.RinexImport " + scratch.Path("30400920.05o") +
                                      " --param NavigationFiles=none.05n --save none.kvp");
  EXPECT_EQ(missing.exit_code, 2) << missing.err << missing.out;
  EXPECT_TRUE(Has(missing.err, scratch.Path("none.05n") + ": the file cannot be read")) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("none.kvp")));

  // A filter that reads no parameters says so.
  const Outcome unread = scratch.Run("--quiet import --filter Korvel.RinexImport " + kGnss +
                                     "07590920.05o --param Colour=red");
  EXPECT_EQ(unread.exit_code, 0) << unread.err;
  EXPECT_TRUE(Has(unread.err, "kvhost: warning: the filter did not read the parameter 'Colour'\n")) << unread.err;
}

// What the reader could not use is a warning naming the file and line
// (exit 3, "done, with warnings"); what it could read is imported.
TEST(KvhostRinexImport, UnreadablePartsAreWarningsAndTheRestIsImported) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  scratch.WriteFile("cut.05o", CutInAnEpoch());
  scratch.WriteFile("garbage.bin", "\x01\x02 not a navigation file\n");
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport cut.05o --param 'NavigationFiles=" + kGnss +
                                "30400920.05n;garbage.bin' --save cut.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
  EXPECT_TRUE(Has(o.err, "kvhost: warning: cut.05o:600: ")) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: warning: garbage.bin: navigation file left out: line 1: ")) << o.err;
  const Outcome loaded = scratch.Run("--quiet project load cut.kvp");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, " 1 GpsOccupation")) << loaded.out;
}

// Without a navigation file the import keeps the observations but nothing
// computes a position or orbits from them later: one warning names the
// file and the navigation files looked for; the job is saved all the same.
TEST(KvhostRinexImport, AFileWithoutANavigationFileBesideItIsOneWarning) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  std::filesystem::copy_file(kGnss + "07590920.05o", scratch.Path("07590920.05o"));
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 07590920.05o --save alone.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
  const std::vector<std::string> warnings = WarningLines(o.err);
  ASSERT_EQ(warnings.size(), 1u) << o.err;
  EXPECT_TRUE(Has(warnings[0], "07590920.05o: no navigation file beside it (07590920.05n or 07590920.05g)"))
      << warnings[0];
  EXPECT_TRUE(std::filesystem::exists(scratch.Path("alone.kvp")));
}

// The standard RINEX 3 names: the navigation file of
// "SSSSMRCCC_R_YYYYDDDHHMM_01H_30S_MO.rnx" is "..._01H_MN.rnx" (no data
// interval in its name), "_GN" or "_RN"; each is found beside the
// observation file as the short names are.
TEST(KvhostRinexImport, FindsTheLongRinex3NavigationNamesBesideTheFile) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const std::string observation =
      WithHeaderPosition(kvhost_test::ReadWholeFile(kConvbinRinex3), " -3978242.4348  3382841.1715  3649902.7667");
  const std::string gps_navigation = kvhost_test::ReadWholeFile(kGnss + "30400920.05n");
  for (const char* kind : {"MN", "GN", "RN"}) {
    SCOPED_TRACE(kind);
    const std::string folder = std::string("nav-") + kind;
    std::filesystem::create_directory(scratch.Path(folder));
    scratch.WriteFile(folder + "/3040JPN00_R_20050920000_01H_30S_MO.rnx", observation);
    const std::string navigation = std::string("3040JPN00_R_20050920000_01H_") + kind + ".rnx";
    scratch.WriteFile(folder + "/" + navigation, gps_navigation);
    const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + folder +
                                  "/3040JPN00_R_20050920000_01H_30S_MO.rnx --save " + folder + "/rover.kvp");
    EXPECT_EQ(o.exit_code, 0) << o.err << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(Has(o.out, "Navigation file " + navigation + "\n")) << o.out;
  }
}

// A file that gives no position (convbin's zero) and no navigation file to
// compute one from: the point is made without a position, which is said.
TEST(KvhostRinexImport, APointLeftWithoutAPositionIsAWarning) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  std::filesystem::copy_file(kConvbinRinex3, scratch.Path("30400920.obs"));
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 30400920.obs --save rover.kvp");
  EXPECT_EQ(o.exit_code, 3) << o.err << o.out;
  EXPECT_TRUE(Has(o.err, "kvhost: warning: 30400920.obs: the point 3040 has no position: ")) << o.err;
  // Its name is no RINEX name: none of a navigation file follows from it.
  EXPECT_TRUE(Has(o.err, "kvhost: warning: 30400920.obs: no navigation file beside it (its name is no RINEX file "
                         "name, so no navigation file name follows from it; the parameter NavigationFiles names "
                         "them)\n"))
      << o.err;
  EXPECT_EQ(WarningLines(o.err).size(), 2u) << o.err;
}

TEST(KvhostRinexImport, AFileThatIsNoRinexFailsTheImportAndSavesNothing) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport " + kGnss + "07590920.05o " + kGnss +
                                "SOURCE.txt --save broken.kvp");
  EXPECT_EQ(o.exit_code, 2) << o.err << o.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("broken.kvp")));
}

}  // namespace

namespace {

// Two folders may hold files of one name: a warning about a file names it
// by the path it was given as, in any script, as the warning of a file the
// job holds already does.
TEST(KvhostRinexImport, AWarningNamesTheFileByThePathItWasGivenAs) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const std::string cut = CutInAnEpoch();
  for (const std::string typed : {"day2/30400920.05o", "Übung_Größe/30400920.05o", "Μέτρηση_Β/30400920.05o",
                                  "测量/测量点.05o"}) {
    std::filesystem::create_directories(scratch.Path(std::filesystem::path(typed).parent_path()));
    scratch.WriteFile(typed, cut);
    const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + kvhost_test::Quote(typed));
    EXPECT_EQ(o.exit_code, 3) << o.err;
    const std::vector<std::string> warnings = WarningLines(o.err);
    ASSERT_EQ(warnings.size(), 2u) << o.err;
    EXPECT_EQ(warnings[0].rfind("kvhost: warning: " + typed + ": no navigation file beside it (", 0), 0u) << o.err;
    EXPECT_EQ(warnings[1].rfind("kvhost: warning: " + typed + ":600: unreadable epoch", 0), 0u) << o.err;
  }
  // What kvhost itself says of a file of the run names it so too.
  std::filesystem::create_directories(scratch.Path("Μέτρηση_Γ"));
  std::filesystem::copy_file(kConvbinRinex3, scratch.Path("Μέτρηση_Γ/30400920.obs"));
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 Μέτρηση_Γ/30400920.obs");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: warning: Μέτρηση_Γ/30400920.obs: the point 3040 has no position: ")) << o.err;
}

}  // namespace
