// Files kvhost cannot use, each answered in words: what failed, on which
// file, why, then the code, with exit 2; and a file that exists is never
// replaced without --force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

const std::string kTestData = KV_TEST_DATA_DIR;
using kvhost_test::kSampleSurvey;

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
      {"project dump " + kSampleSurvey,
       "cannot load the job: not a job file but an exchange file; read it with 'kvhost import --filter "
       "Korvel.ExchangeXMLImport "},
      // Compound files of other programs: the object directory is missing.
      {"project load " + kTestData + "/cfb/test.xls", "test.xls: cannot load the job: damaged or not a job file (0x8003"},
      {"project load " + kTestData + "/cfb/novpapplan.doc", "cannot load the job: damaged or not a job file (0x8003"},
      {"project load " + kTestData + "/cfb/malformed/loop_in_directory", "cannot load the job: damaged or not a job file"},
      {"project load " + kTestData + "/cfb/SOURCE.txt", "cannot load the job: not a job file (it is no compound file)"},
      {"project load " + scratch_->dir(), "cannot load the job: it is a folder, not a job file"},
      {"export --filter Korvel.ExchangeXMLExport --job missing.kvp out.xml", "missing.kvp: cannot load the job"},
      {"import --filter Korvel.ExchangeXMLImport --into missing.kvp " + kSampleSurvey, "missing.kvp: cannot load the job"},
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
      {"import --filter Korvel.ExchangeXMLImport --answers " + bad + " " + kSampleSurvey,
       "bad-answers.txt: cannot use the answers: line 2: "},
      {"import --filter Korvel.ExchangeXMLImport --answers none.txt " + kSampleSurvey,
       "none.txt: cannot use the answers: The system cannot find the file specified (0x80070002)"},
      // A folder opens as a stream that reads nothing.
      {"run --command Korvel.SelectPoints.1 --answers " + scratch_->dir(),
       scratch_->dir() + ": cannot use the answers: it is a folder"},
  });
}

// Answers are UTF-8 text. A file an editor saved as UTF-16 ("Unicode" text)
// is refused before the run, saying so and how to convert it, not as a
// first line without an arrow.
TEST_F(KvhostFailingFiles, AnAnswersFileInUtf16IsRefusedSayingSo) {
  const std::string answers = scratch_->WriteFile("answers-utf8.txt",
                                                  "Override Job Configuration -> OK\r\n"
                                                  "Grüße -> Name=Ωμέγα 测量点\r\n");
  const auto convert = [&](const std::string& to, const std::string& mark, const std::string& name) {
    const std::string command = "{ printf '" + mark + "'; iconv -f UTF-8 -t " + to + " " +
                                kvhost_test::Quote(answers) + "; } > " + kvhost_test::Quote(scratch_->Path(name));
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return scratch_->Path(name);
  };
  const std::string little = convert("UTF-16LE", "\\377\\376", "answers-utf16le.txt");
  const std::string big = convert("UTF-16BE", "\\376\\377", "answers-utf16be.txt");
  const std::string unmarked = convert("UTF-16LE", "", "answers-unmarked.txt");
  const std::string how = "; answers are read as UTF-8 text ('iconv -f UTF-16 -t UTF-8' converts it) (0x80070057)";
  const std::string import = "import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --answers ";
  ExpectFailures({
      {import + little, "kvhost: " + little + ": cannot use the answers: the file is UTF-16 text (it begins with the "
                        "byte order mark FF FE)" + how + "\n"},
      {import + big, "kvhost: " + big + ": cannot use the answers: the file is UTF-16 text (it begins with the byte "
                     "order mark FE FF)" + how + "\n"},
      {import + unmarked, "kvhost: " + unmarked + ": cannot use the answers: line 1: it holds a NUL byte, as UTF-16 "
                          "text does" + how + "\n"},
  });
  // The same answers as UTF-8 are read.
  const Outcome read = scratch_->Run("--quiet " + import + answers + " --save answered.kvp");
  EXPECT_EQ(read.exit_code, 3) << read.err;
  EXPECT_TRUE(Has(read.err, "no prompt asked for the answer 'Grüße -> Name=Ωμέγα 测量点'")) << read.err;
}

// An answers file a Windows editor saved as "ANSI" (a code page of its
// system) reads as UTF-8 with bytes that are no letter: a layer named so
// would select nothing. It is refused before the run, naming its first line
// that is no UTF-8 and how to convert the file: the code pages its bytes
// would read as, the likely one first. Followed as a user would (iconv on
// the command line), that first one gives the text back, whatever the
// script: Windows-1252 alone made "ð÷åãä" of a Hebrew נקודה.
TEST_F(KvhostFailingFiles, AnAnswersFileInACodePageIsRefusedNamingItsLineAndTheCodePageThatReadsIt) {
  const std::string how = "; answers are read as UTF-8 text (its bytes read best as ";
  const struct {
    std::string encoding;
    std::string text;
    std::string says;
  } cases[] = {
      {"WINDOWS-1252", "Override Job Configuration -> OK\nSelect Points -> Layer=Festpunkte_Größe\n",
       "line 2: the byte F6 (byte 37 of the line) is no part of UTF-8 text"},
      {"ISO-8859-7", "Select Points -> Layer=Σταθερά_σημεία\n",
       "line 1: the byte D3 (byte 24 of the line) is no part of UTF-8 text"},
      {"WINDOWS-1252", "Override Job Configuration -> OK\n\n# Grüße\n",
       "line 3: the byte FC (byte 5 of the line) is no part of UTF-8 text"},
      {"WINDOWS-1253", "# Οριόσημα του Βόλου\nSelect Points -> name=Οριόσημο_Β\n",
       "line 1: the byte CF (byte 3 of the line) is no part of UTF-8 text"},
      {"WINDOWS-1255", "Select Points -> name=נקודה\n# גבול_א1, שָׁלוֹם_3\n",
       "line 1: the byte F0 (byte 23 of the line) is no part of UTF-8 text"},
      {"WINDOWS-1256", "Select Points -> name=مُحَمَّد_10\n# نقطة الحدود\n",
       "line 1: the byte E3 (byte 23 of the line) is no part of UTF-8 text"},
      {"WINDOWS-1251", "Override Job Configuration -> OK\nSelect Points -> Layer=Точки_границы\n",
       "line 2: the byte D2 (byte 24 of the line) is no part of UTF-8 text"},
  };
  const std::string import = "import --filter Korvel.ExchangeXMLImport " + kSampleSurvey + " --save never.kvp --answers ";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + ": " + c.text);
    const std::string utf8 = scratch_->WriteFile("answers-" + std::to_string(++n) + ".utf8", c.text);
    const std::string file = scratch_->Path("answers-" + std::to_string(n) + ".txt");
    const std::string command =
        "iconv -f UTF-8 -t " + c.encoding + " " + kvhost_test::Quote(utf8) + " > " + kvhost_test::Quote(file);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Outcome o = scratch_->Run("--quiet " + import + file);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_EQ(o.err.rfind("kvhost: " + file + ": cannot use the answers: " + c.says + how, 0), 0u) << o.err;
    EXPECT_FALSE(std::filesystem::exists(scratch_->Path("never.kvp"))) << "the run went on";
    // The first conversion the hint names, run as it stands.
    const size_t from = o.err.find("'iconv -f ");
    ASSERT_NE(from, std::string::npos) << o.err;
    const std::string convert = o.err.substr(from + 1, o.err.find('\'', from + 1) - from - 1);
    const std::string back = scratch_->Path("answers-" + std::to_string(n) + ".back");
    ASSERT_EQ(std::system((convert + " " + kvhost_test::Quote(file) + " > " + kvhost_test::Quote(back)).c_str()), 0)
        << convert;
    // glibc's iconv writes a Hebrew letter and the point after it (וֹ, שׁ)
    // as one letter of the presentation forms, the same text in Unicode's
    // normal form C; every other page gives back the very bytes.
    if (c.encoding == "WINDOWS-1255") {
      EXPECT_EQ(kvhost_test::CommandOutput("/usr/bin/python3 -c 'import sys, unicodedata as u; "
                                           "print(*(u.normalize(\"NFC\", open(f, encoding=\"utf-8\").read()) "
                                           "for f in sys.argv[1:]), sep=\"\\n\")' " +
                                           kvhost_test::Quote(back) + " " + kvhost_test::Quote(utf8)),
                c.text + "\n" + c.text + "\n")
          << convert;
    } else {
      EXPECT_EQ(ReadWholeFile(back), c.text) << convert;
    }
    // The same text as UTF-8 is read.
    if (n <= 3) {
      const Outcome read = scratch_->Run("--quiet " + import + utf8);
      EXPECT_FALSE(Has(read.err, "cannot use the answers")) << read.err;
      std::filesystem::remove(scratch_->Path("never.kvp"));
    }
  }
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

// A job import that fails, reads no job file or changes nothing leaves
// JOB as it was, byte for byte; what only edits objects is saved.
TEST_F(KvhostFailingFiles, AnImportIntoAJobWritesItOnlyWhenItChangedIt) {
  const std::string before = ReadWholeFile(scratch_->Path("site.kvp"));
  scratch_->WriteFile("garbage.kvp", "garbage, not a job");
  // A change file without a source id binds none of its elements.
  const std::string unbound = scratch_->WriteFile(
      "unbound.xml", kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                 "<RData status='Edited' Name='field.kvp'>\n"
                                                 "<Point id='5' Name='P5' Lat='35.1' Lon='139.6' EllHt='70'/>\n"
                                                 "</RData>\n"));
  struct Case {
    std::string args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {"import --filter Korvel.KVProjectImportFilter garbage.kvp --into site.kvp", 2,
       "kvhost: garbage.kvp: cannot import: not a job file (it is no compound file) (0x80030050)\n"},
      {"import --filter Korvel.KVProjectImportFilter " + kTestData + "/cfb/test.xls --into site.kvp", 2,
       "test.xls: cannot import: damaged or not a job file"},
      {"import --filter Korvel.ExchangeXMLImport " + unbound + " --into site.kvp", 1,
       "kvhost: site.kvp: left as it was: the import changed nothing in it\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = scratch_->Run("--quiet " + c.args);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.args << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, c.says)) << c.args << "\n" << o.err;
    EXPECT_TRUE(ReadWholeFile(scratch_->Path("site.kvp")) == before) << c.args << ": the job was written";
  }

  // A change file bound to the points of an earlier import, editing one.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<RData status='";
  const std::string root = "' id='{0D9A41C2-5E37-4B8F-A2C6-71E3F09B5D44}' Name='field.kvp'>\n";
  scratch_->WriteFile("field.xml", kvhost_test::AsExchangeFile(
                                       head + "Updated" + root +
                                       "<Point id='5' Name='P5' Lat='35.1' Lon='139.6' EllHt='70'/>\n</RData>\n"));
  scratch_->WriteFile("edit.xml", kvhost_test::AsExchangeFile(
                                      head + "Edited" + root +
                                      "<Point id='5' status='Edited' Name='P5' Lat='35.2' Lon='139.6' EllHt='70'/>\n"
                                      "</RData>\n"));
  const Outcome field = scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport field.xml --save field.kvp");
  ASSERT_EQ(field.exit_code, 0) << field.err;
  const Outcome edited = scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport edit.xml --into field.kvp");
  EXPECT_EQ(edited.exit_code, 0) << edited.err;
  EXPECT_TRUE(Has(scratch_->Run("--quiet project dump field.kvp").out, "Point\tP5\tWGS84 lat 35.2 "))
      << "the edit was saved";
}

// Failures said in words, which leave nothing behind: no lock file beside
// an options file or registry that cannot be used.
TEST_F(KvhostFailingFiles, MessagesSayWhatIsWrongInWords) {
  const std::string folder = scratch_->Path("a-folder");
  std::filesystem::create_directories(folder);
  scratch_->WriteFile("not-options.reg", "no key file\n");
  ExpectFailures({
      {"report --job site.kvp --report Any --out " + folder,
       folder + ": cannot write the report: it is a folder; --out names the report's file"},
      {"--options not-options.reg project load site.kvp", "not-options.reg: cannot read the options"},
      {"--options " + folder + " project load site.kvp", folder + ": cannot read the options: it is a folder"},
      {"--registry " + folder + " project load site.kvp", folder + ": cannot use the registry: it is a folder"},
      // A named file's folder must be there, as the registry's must: it is
      // never made, at any level.
      {"--registry nowhere/registry.reg project load site.kvp",
       "nowhere/registry.reg: cannot use the registry: the folder nowhere does not exist"},
      {"--options nowhere/deeper/o.reg project load site.kvp",
       "nowhere/deeper/o.reg: cannot use the options: the folder nowhere/deeper does not exist (0x80030003)"},
      {"--options 'Überall/φάκελος/设置.reg' project new fresh.kvp --point P1",
       "Überall/φάκελος/设置.reg: cannot use the options: the folder Überall/φάκελος does not exist"},
  });
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("not-options.reg.lock")));
  EXPECT_FALSE(std::filesystem::exists(folder + ".lock"));
  for (const char* made : {"nowhere", "Überall", "fresh.kvp"})
    EXPECT_FALSE(std::filesystem::exists(scratch_->Path(made))) << made << " was made";

  // Whether the module's own unregistering fails on keys that are not
  // there (VumoData) or passes over them (NetImport), kvhost says the same.
  for (const char* module : {"VumoData", "NetImport"}) {
    const Scratch fresh;
    const Outcome removed = fresh.Run("reg remove " + std::string(KV_BUILD_DIR_PATH) + "/lib/" + module + ".so");
    EXPECT_EQ(removed.exit_code, 2) << module;
    EXPECT_TRUE(Has(removed.err, std::string(module) +
                                     ".so: cannot unregister the module: the module is not registered (0x8002801C)"))
        << removed.err;
    // The registry was not there, and is not made by a failure.
    EXPECT_FALSE(std::filesystem::exists(fresh.Path("registry.reg"))) << module;
    EXPECT_FALSE(std::filesystem::exists(fresh.Path("registry.reg.lock"))) << module;
  }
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
