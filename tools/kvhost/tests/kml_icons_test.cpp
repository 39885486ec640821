// The KML exports write icons beside the KML under names of their own
// ("pointN.png" for the map export, "N.png" for the CAD export): kvhost
// replaces none of the user's files of such names without --force, and an
// export leaves nothing of its own beside FILE but what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

using kvhost_test::kSampleSurvey;

class KvhostKmlIcons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("KmlCmd"));
    ASSERT_TRUE(scratch_->Register("XmlSnapshot"));
    const Outcome made =
        scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport '" + kSampleSurvey + "' --save survey.kvp");
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // The names in a folder of the scratch, sorted.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_->Path(folder)))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Filter {
    std::string progid;
    std::string icon;  // the first icon it writes for the sample
  };
  static std::vector<Filter> Filters() { return {{"Korvel.KmlMapExport", "point0.png"}, {"Korvel.KmlExport", "1.png"}}; }
  // An export of the survey that went well: it places two of the nine
  // points, and says so of the other seven in its one warning.
  static void ExpectWritten(const Outcome& o, const std::string& what) {
    EXPECT_EQ(o.exit_code, 3) << what << "\n" << o.err;
    const std::vector<std::string> warnings = kvhost_test::WarningLines(o.err);
    EXPECT_EQ(warnings.size(), 1u) << what << "\n" << o.err;
    for (const std::string& warning : warnings) EXPECT_TRUE(Has(warning, "Points without a position left out: 7"));
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostKmlIcons::scratch_;

TEST_F(KvhostKmlIcons, AnExportWritesTheKmlAndItsIconsAndNothingElse) {
  for (const Filter& f : Filters()) {
    const std::string folder = "clean-" + f.progid;
    std::filesystem::create_directories(scratch_->Path(folder));
    const Outcome o = scratch_->Run("--quiet export --filter " + f.progid + " --job survey.kvp " + folder + "/map.kml");
    ExpectWritten(o, f.progid);
    const std::vector<std::string> names = Names(folder);
    EXPECT_TRUE(std::find(names.begin(), names.end(), f.icon) != names.end()) << f.progid;
    EXPECT_TRUE(std::find(names.begin(), names.end(), "map.kml") != names.end()) << f.progid;
    for (const std::string& name : names)
      EXPECT_TRUE(name == "map.kml" || name.size() > 4 && name.substr(name.size() - 4) == ".png")
          << f.progid << " left " << name;
    EXPECT_TRUE(Has(ReadWholeFile(scratch_->Path(folder + "/map.kml")), "<href>" + f.icon + "</href>")) << f.progid;
  }
}

TEST_F(KvhostKmlIcons, AUsersFileOfAnIconsNameIsReplacedOnlyWithForce) {
  for (const Filter& f : Filters()) {
    // Another KML name in the folder: only the icon's name is taken.
    const std::string folder = "taken-" + f.progid;
    std::filesystem::create_directories(scratch_->Path(folder));
    scratch_->WriteFile(folder + "/" + f.icon, "the user's picture");
    const std::string export_args = "--quiet export --filter " + f.progid + " --job survey.kvp " + folder + "/map.kml";

    const Outcome refused = scratch_->Run(export_args);
    EXPECT_EQ(refused.exit_code, 2) << f.progid << "\n" << refused.err;
    EXPECT_TRUE(Has(refused.err, "kvhost: " + folder + "/" + f.icon + ": cannot export: the file exists"))
        << refused.err;
    EXPECT_TRUE(Has(refused.err, "give --force")) << refused.err;
    EXPECT_TRUE(ReadWholeFile(scratch_->Path(folder + "/" + f.icon)) == "the user's picture") << f.progid;
    EXPECT_EQ(Names(folder), std::vector<std::string>{f.icon}) << f.progid << ": nothing written";

    const Outcome forced = scratch_->Run(export_args + " --force");
    ExpectWritten(forced, f.progid);
    EXPECT_EQ(ReadWholeFile(scratch_->Path(folder + "/" + f.icon)).substr(1, 3), "PNG") << f.progid;
    EXPECT_TRUE(std::filesystem::exists(scratch_->Path(folder + "/map.kml"))) << f.progid;

    // The other filter's icon names are no icons of this one.
    const std::string other_folder = "other-" + f.progid, other = f.icon == "1.png" ? "point0.png" : "1.png";
    std::filesystem::create_directories(scratch_->Path(other_folder));
    scratch_->WriteFile(other_folder + "/" + other, "the user's picture");
    const Outcome beside =
        scratch_->Run("--quiet export --filter " + f.progid + " --job survey.kvp " + other_folder + "/map.kml");
    ExpectWritten(beside, f.progid);
    EXPECT_TRUE(ReadWholeFile(scratch_->Path(other_folder + "/" + other)) == "the user's picture") << f.progid;
  }
}

// The exports that write one file and no icon (exchange XML, the XML
// dump, a job file) are not held up by pictures beside FILE that only a KML
// export would write, nor do they touch them.
TEST_F(KvhostKmlIcons, ExportsThatWriteNoIconsIgnoreFilesNamedAsIcons) {
  const std::string folder = "photos";
  std::filesystem::create_directories(scratch_->Path(folder));
  const std::vector<std::string> pictures = {"1.png", "point0.png", "ray3.png"};
  for (const std::string& name : pictures) scratch_->WriteFile(folder + "/" + name, "the user's picture " + name);
  struct Export {
    std::string progid;
    std::string file;
  };
  const Export exports[] = {{"Korvel.ExchangeXMLExport", "survey.xml"},
                            {"Korvel.ExchangeXMLExport.1", "survey-1.xml"},
                            {"Korvel.XMLDumpExportFilter", "dump.xml"},
                            {"Korvel.KVProjectExportFilter", "copy.kvp"}};
  std::vector<std::string> expected = pictures;
  for (const Export& e : exports) {
    const Outcome o = scratch_->Run("--quiet export --filter " + e.progid + " --job survey.kvp " + folder + "/" + e.file);
    EXPECT_EQ(o.exit_code, 0) << e.progid << "\n" << o.err;
    EXPECT_FALSE(Has(o.err, "icon")) << e.progid << "\n" << o.err;
    expected.push_back(e.file);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder), expected);
  for (const std::string& name : pictures)
    EXPECT_EQ(ReadWholeFile(scratch_->Path(folder + "/" + name)), "the user's picture " + name);
}

}  // namespace
