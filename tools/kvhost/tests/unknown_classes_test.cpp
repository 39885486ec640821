// A job holding objects of a class this build does not know (a newer
// build's; made here by changing the class id of the sample's level
// observations): loading it warns and exits 3, every save writes those
// objects back as they were stored, and a merge that cannot carry them into
// another job is refused without --force. Another reader (python3-olefile,
// job_classes.py) judges the stored objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::LinesOf;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

const std::string kJobClasses = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/job_classes.py";
constexpr char kUnknown[] = "HostLevelObservation";

struct Judged {
  int status = -1;
  std::string out;
};

Judged JobClasses(const std::string& args) {
  Judged judged;
  FILE* pipe = popen(("/usr/bin/python3 " + kJobClasses + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return judged;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) judged.out.append(buf, n);
  judged.status = pclose(pipe);
  return judged;
}

// The dump's object lines grouped by class, each class's lines in the
// job's order: where a save puts objects among the job's others is no
// matter, what each holds is.
std::vector<std::string> ByClass(const std::string& dump) {
  std::vector<std::string> lines = LinesOf(dump);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
  });
  return lines;
}

class KvhostUnknownClasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null"), 0)
        << "python3-olefile (Debian python3-olefile) judges the files";
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    const Outcome made = Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey +
                                " --save known.kvp");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(JobClasses("flip " + Path("known.kvp") + " " + Path("newer.kvp") + " " + kUnknown).status, 0);
    stored_ = JobClasses("records " + Path("newer.kvp") + " " + kUnknown).out;
    ASSERT_TRUE(Has(stored_, "class 4b0c7edf-")) << stored_;
    ASSERT_EQ(LinesOf(stored_).size(), 5u) << stored_;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static Outcome Kvhost(const std::string& args) { return scratch_->Run("--quiet " + args); }
  static std::string Path(const std::string& name) { return scratch_->Path(name); }
  static std::string Copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(Path(from), Path(to), std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // The one line a load of newer.kvp warns with.
  static void ExpectTheLoadsWarning(const Outcome& o, const std::string& what) {
    EXPECT_EQ(o.exit_code, 3) << what << "\n" << o.err;
    const std::vector<std::string> lines = LinesOf(o.err);
    ASSERT_EQ(lines.size(), 1u) << what << "\n" << o.err;
    EXPECT_EQ(lines[0].rfind("kvhost: warning: ", 0), 0u) << lines[0];
    EXPECT_TRUE(Has(lines[0], kUnknown) && Has(lines[0], "4 objects")) << lines[0];
  }

  static std::unique_ptr<Scratch> scratch_;
  static std::string stored_;  // the unknown class's objects as newer.kvp holds them
};
std::unique_ptr<Scratch> KvhostUnknownClasses::scratch_;
std::string KvhostUnknownClasses::stored_;

TEST_F(KvhostUnknownClasses, LoadingWarnsOnceAndExitsThree) {
  const Outcome loaded = Kvhost("project load newer.kvp");
  ExpectTheLoadsWarning(loaded, "project load");
  EXPECT_TRUE(Has(loaded.out, " 1 LevelRun, 9 Point,")) << loaded.out;
  EXPECT_FALSE(Has(loaded.out, "LevelObservation")) << loaded.out;
}

// Whichever way the job is saved, the objects this build cannot read are
// stored again as they were: their class, values and links; and a build
// that knows the class (the id changed back) reads the job as it was.
TEST_F(KvhostUnknownClasses, EverySaveWritesThemBackAsTheyWereStored) {
  const std::string point = scratch_->WriteFile(
      "point.xml", kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                               "<RData status='Updated' Name='extra.kvp'>\n"
                                               "<Point id='1' System='WGS84' Name='NEW1' Lat='35.2' Lon='139.6' "
                                               "EllHt='70.5'/>\n</RData>\n"));
  struct Save {
    std::string args;
    std::string saved;
    bool edits;  // the save changes what the job holds besides
  };
  const Save saves[] = {
      {"project save newer.kvp saved-as.kvp", "saved-as.kvp", false},
      {"project save " + Copy("newer.kvp", "over-itself.kvp") + " over-itself.kvp --force", "over-itself.kvp", false},
      {"import --filter Korvel.ExchangeXMLImport " + point + " --into " + Copy("newer.kvp", "into.kvp"), "into.kvp",
       true},
      {"import --filter Korvel.KVProjectImportFilter newer.kvp --save imported.kvp", "imported.kvp", false},
  };
  const std::vector<std::string> known = ByClass(Kvhost("project dump known.kvp").out);
  for (const Save& save : saves) {
    SCOPED_TRACE(save.args);
    const Outcome o = Kvhost(save.args);
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_TRUE(Has(o.err, kUnknown)) << o.err;
    EXPECT_EQ(JobClasses("records " + Path(save.saved) + " " + kUnknown).out, stored_);
    ASSERT_EQ(JobClasses("flip " + Path(save.saved) + " " + Path("back.kvp") + " " + kUnknown).status, 0);
    const Outcome back = Kvhost("project dump back.kvp");
    ASSERT_EQ(back.exit_code, 0) << back.err;
    const std::vector<std::string> lines = ByClass(back.out);
    if (!save.edits) {
      EXPECT_EQ(lines, known) << back.out;
      continue;
    }
    for (const std::string& line : known)
      if (line.rfind("LevelObservation\t", 0) == 0 || line.rfind("LevelRun\t", 0) == 0)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << back.out;
  }
}

// Objects that cannot be carried into another job are not merged away
// silently: without --force the import is refused, saying how many of which
// class; with it the rest is merged, with a warning.
TEST_F(KvhostUnknownClasses, AMergeThatWouldLoseThemNeedsForce) {
  ASSERT_EQ(Kvhost("project new other.kvp --point Z").exit_code, 0);
  const std::string before = ReadWholeFile(Path("other.kvp"));
  const Outcome refused = Kvhost("import --filter Korvel.KVProjectImportFilter newer.kvp --into other.kvp");
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_TRUE(Has(refused.err, "kvhost: newer.kvp: cannot import: 4 objects of the class HostLevelObservation"))
      << refused.err;
  EXPECT_TRUE(Has(refused.err, "--force")) << refused.err;
  EXPECT_TRUE(ReadWholeFile(Path("other.kvp")) == before) << "the job was written";

  const Outcome forced = Kvhost("import --filter Korvel.KVProjectImportFilter newer.kvp --into other.kvp --force");
  EXPECT_EQ(forced.exit_code, 3) << forced.err;
  EXPECT_TRUE(Has(forced.err, "kvhost: warning: newer.kvp: 4 objects of the class HostLevelObservation")) << forced.err;
  EXPECT_TRUE(Has(Kvhost("project load other.kvp").out, " 10 Point,"));
}

// A job file exported whole takes them as a save does: their records as
// they were stored, linked to the copies of the objects they refer to, so
// that a build that knows the class reads the export as the export of the
// job it knew. A part of the job cannot take them: that export is refused
// without --force, saying how many of which class would be lost.
TEST_F(KvhostUnknownClasses, AJobFileExportWritesThemBackOrIsRefused) {
  const Outcome whole = Kvhost("export --filter Korvel.KVProjectExportFilter --job newer.kvp exported.kvp");
  ExpectTheLoadsWarning(whole, "export");
  EXPECT_EQ(JobClasses("records " + Path("exported.kvp") + " " + kUnknown).out, stored_);
  ASSERT_EQ(JobClasses("flip " + Path("exported.kvp") + " " + Path("exported-back.kvp") + " " + kUnknown).status, 0);
  ASSERT_EQ(Kvhost("export --filter Korvel.KVProjectExportFilter --job known.kvp known-exported.kvp").exit_code, 0);
  const Outcome back = Kvhost("project dump exported-back.kvp");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(ByClass(back.out), ByClass(Kvhost("project dump known-exported.kvp").out));

  const Outcome part = Kvhost("export --filter Korvel.KVProjectExportFilter --job newer.kvp --only 0759 part.kvp");
  EXPECT_EQ(part.exit_code, 2) << part.err;
  EXPECT_TRUE(Has(part.err, "kvhost: part.kvp: cannot export: 4 objects of the class HostLevelObservation, which "
                            "this build does not know, would be lost: "))
      << part.err;
  EXPECT_TRUE(Has(part.err, "give --force to export the rest without them")) << part.err;
  EXPECT_FALSE(std::filesystem::exists(Path("part.kvp")));
  for (const auto& entry : std::filesystem::directory_iterator(scratch_->dir()))
    EXPECT_FALSE(Has(entry.path().filename().string(), "part.kvp")) << entry.path();

  const Outcome forced =
      Kvhost("export --filter Korvel.KVProjectExportFilter --job newer.kvp --only 0759 part.kvp --force");
  EXPECT_EQ(forced.exit_code, 3) << forced.err;
  EXPECT_TRUE(Has(forced.err, "kvhost: warning: part.kvp: 4 objects of the class HostLevelObservation, which this "
                              "build does not know, were left out\n"))
      << forced.err;
  EXPECT_EQ(JobClasses("records " + Path("part.kvp") + " " + kUnknown).out, std::string("no class ") + kUnknown + "\n");
  // The rest is exported: what the same part of the job holds without them.
  ASSERT_EQ(Kvhost("export --filter Korvel.KVProjectExportFilter --job known.kvp --only 0759 known-part.kvp").exit_code,
            0);
  const auto counts = [](const std::string& loaded) { return loaded.substr(loaded.find('\t')); };
  EXPECT_EQ(counts(Kvhost("project load part.kvp").out), counts(Kvhost("project load known-part.kvp").out));
  EXPECT_TRUE(Has(Kvhost("project load part.kvp").out, " 2 Point")) << "0759, and 3040 at the other end of its vector";
}

// An exchange file has no place for them: they are left out, which the
// export says in a warning of its own beside the load's.
TEST_F(KvhostUnknownClasses, AnExchangeExportLeavesThemOutWithAWarning) {
  const Outcome o = Kvhost("export --filter Korvel.ExchangeXMLExport --job newer.kvp newer.xml");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  const std::vector<std::string> lines = LinesOf(o.err);
  ASSERT_EQ(lines.size(), 2u) << o.err;
  EXPECT_TRUE(Has(lines[0], "4 objects kept as stored")) << lines[0];
  EXPECT_EQ(lines[1], "kvhost: warning: newer.xml: 4 objects of the class HostLevelObservation, which this build does "
                      "not know, were left out");
  // What the file holds is the job without them.
  ASSERT_EQ(Kvhost("import --filter Korvel.ExchangeXMLImport newer.xml --save from-xml.kvp").exit_code, 0);
  const std::string held = Kvhost("project load from-xml.kvp").out;
  EXPECT_TRUE(Has(held, " 1 LevelRun, 9 Point,")) << held;
  EXPECT_FALSE(Has(held, "LevelObservation")) << held;
}

}  // namespace
