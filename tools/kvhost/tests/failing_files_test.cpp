// Files kvhost cannot use, each answered in words: what failed, on which
// file, why, then the code, with exit 2; and a file that exists is never
// replaced without --force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

const std::string kTestData = KV_TEST_DATA_DIR;
const std::string kSample = kTestData + "/../samples/survey-0759-3040.xml";

class KvhostFailingFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    const Outcome made = scratch_->Run("--quiet project new site.kvp --layer Roads --point A,Roads --point B");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    scratch_->WriteFile("taken.kvp", "a file of the user's");
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  struct Case {
    std::string args;
    std::string says;
  };
  static void ExpectFailures(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const Outcome o = scratch_->Run("--quiet " + c.args);
      EXPECT_EQ(o.exit_code, 2) << c.args << "\n" << o.err;
      EXPECT_TRUE(Has(o.err, c.says)) << c.args << "\n" << o.err;
    }
  }

  // A folder the process cannot write to: one without write permission,
  // or, for a user whom permissions do not stop (root), one the system
  // refuses to anybody.
  static std::string UnwritableFolder() {
    const std::string folder = scratch_->Path("locked");
    ::mkdir(folder.c_str(), 0555);
    return ::access(folder.c_str(), W_OK) != 0 ? folder : "/proc/self";
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostFailingFiles::scratch_;

TEST_F(KvhostFailingFiles, AJobThatDoesNotLoadSaysWhy) {
  ExpectFailures({
      {"project load missing.kvp", "kvhost: missing.kvp: cannot load the job: The file could not be found (0x80030002)"},
      {"project dump " + kSample,
       "cannot load the job: not a job file but an exchange file; read it with 'kvhost import --filter "
       "Korvel.ExchangeXMLImport "},
      // Compound files of other programs: the object directory is missing.
      {"project load " + kTestData + "/cfb/test.xls", "test.xls: cannot load the job: damaged or not a job file (0x8003"},
      {"project load " + kTestData + "/cfb/novpapplan.doc", "cannot load the job: damaged or not a job file (0x8003"},
      {"project load " + kTestData + "/cfb/malformed/loop_in_directory", "cannot load the job: damaged or not a job file"},
      {"project load " + kTestData + "/cfb/SOURCE.txt", "cannot load the job: not a job file (it is no compound file)"},
      {"project load " + scratch_->dir(), "cannot load the job: it is a folder, not a job file"},
      {"export --filter Korvel.ExchangeXMLExport --job missing.kvp out.xml", "missing.kvp: cannot load the job"},
      {"import --filter Korvel.ExchangeXMLImport --into missing.kvp " + kSample, "missing.kvp: cannot load the job"},
  });
}

TEST_F(KvhostFailingFiles, AFileThatDoesNotImportSaysWhy) {
  ExpectFailures({
      {"import --filter Korvel.KVProjectImportFilter missing.kvp",
       "kvhost: missing.kvp: cannot import: The file could not be found (0x80040102)"},
      {"import --filter Korvel.KVProjectImportFilter " + kTestData + "/cfb/test.msg",
       "test.msg: cannot import: damaged or not a job file (0x80030109)"},
      {"import --filter Korvel.ExchangeXMLImport missing.xml", "kvhost: missing.xml: cannot import: "},
      {"import --filter Korvel.ExchangeXMLImport " + kTestData + "/cfb/test.ppt", "test.ppt: cannot import: "},
      {"import --filter Korvel.NoSuchFilter x.xml",
       "kvhost: Korvel.NoSuchFilter: cannot import: no filter is registered under this name (0x800401F3)"},
      {"import --filter Korvel.KVProjectExportFilter site.kvp",
       "Korvel.KVProjectExportFilter: cannot import: the class is no filter of that kind (0x80004002)"},
      {"export --filter Korvel.KVProjectImportFilter --job site.kvp out.kvp",
       "Korvel.KVProjectImportFilter: cannot export: the class is no filter of that kind (0x80004002)"},
      {"export --filter Korvel.KVProjectExportFilter --job site.kvp --only Z out.kvp",
       "site.kvp: cannot export: the job holds no object named 'Z' (0x80070057)"},
  });
}

TEST_F(KvhostFailingFiles, ABadAnswersFileStopsTheRunBeforeItStarts) {
  const std::string bad = scratch_->WriteFile("bad-answers.txt", "Override Job Configuration -> OK\nno arrow\n");
  ExpectFailures({
      {"import --filter Korvel.ExchangeXMLImport --answers " + bad + " " + kSample,
       "bad-answers.txt: cannot use the answers: line 2: "},
      {"import --filter Korvel.ExchangeXMLImport --answers none.txt " + kSample,
       "none.txt: cannot use the answers: The system cannot find the file specified (0x80070002)"},
  });
}

TEST_F(KvhostFailingFiles, NoFileIsReplacedWithoutForceNorWrittenWhereItCannotBe) {
  const std::string locked = UnwritableFolder();
  ExpectFailures({
      {"project new taken.kvp", "taken.kvp: cannot make the job: the file exists; give --force to replace it (0x80030050)"},
      {"project save site.kvp taken.kvp", "taken.kvp: cannot save the job: the file exists; give --force"},
      {"import --filter Korvel.KVProjectImportFilter site.kvp --save taken.kvp",
       "taken.kvp: cannot save the job: the file exists; give --force"},
      {"export --filter Korvel.KVProjectExportFilter --job site.kvp taken.kvp",
       "taken.kvp: cannot export: the file exists; give --force"},
      {"export --filter Korvel.ExchangeXMLExport --job site.kvp " + scratch_->dir(),
       "cannot export: it is a folder (0x80030005)"},
      {"export --filter Korvel.ExchangeXMLExport --job site.kvp " + locked + "/out.xml",
       "out.xml: cannot export: the folder " + locked + " is not writable (0x80030005)"},
      {"project save site.kvp " + locked + "/copy.kvp", "cannot save the job: the folder " + locked + " is not writable"},
      {"project new nowhere/new.kvp", "nowhere/new.kvp: cannot make the job: the folder nowhere does not exist (0x80030003)"},
  });
  EXPECT_EQ(ReadWholeFile(scratch_->Path("taken.kvp")), "a file of the user's");
}

TEST_F(KvhostFailingFiles, ANewJobRefusesNamesThatWouldBreakIt) {
  ExpectFailures({
      {"project new bad.kvp --layer Roads --layer Roads", "the layer name 'Roads' is given more than once (0x80070057)"},
      {"project new bad.kvp --point P1,Fences", "the point 'P1' is on the layer 'Fences', which the job lacks"},
      {"project new bad.kvp --point ,Roads --layer Roads", "--point ',Roads': a point needs a name"},
      {"project new bad.kvp --layer ' '", "--layer ' ': a layer needs a name"},
      {"project new bad.kvp --point A,B,C,D", "--point 'A,B,C,D': a point is NAME[,LAYER[,CODE]]"},
  });
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("bad.kvp")));
  // A point name given twice makes a job, with a warning: imports make such
  // points too.
  const Outcome twice = scratch_->Run("--quiet project new twice.kvp --point P1 --point P1");
  EXPECT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_EQ(twice.err, "kvhost: warning: the point name 'P1' is given more than once\n");
}

}  // namespace
