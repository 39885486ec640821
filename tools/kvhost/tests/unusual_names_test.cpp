// Names as a user may give them: one holding a newline, a tab or an escape
// sequence is shown with its control characters escaped, so a dump stays
// one line per object and an error line one line that leaves the terminal
// as it was; a file name as long as the system allows (255 bytes) is
// written like any other, and a longer one is refused in the system's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

// A file name of exactly `bytes` bytes ending in `extension`.
std::string NameOf(size_t bytes, const std::string& extension) {
  return std::string(bytes - extension.size(), 'n') + extension;
}

int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Three suites, so that CTest runs them side by side: names shown in lines
// (this one), on a terminal's progress line and in what kvhost prints per
// name (KvhostUnusualNamesShown), and names of files written
// (KvhostUnusualNamesInFiles), whose suite makes the jobs below first.
class KvhostUnusualNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("KmlCmd"));
  }
  // site.kvp, a new job; placed.kvp, the sample pair's stations placed on
  // a layer.
  static void MakeJobs() {
    const Outcome made = scratch_->Run("--quiet project new site.kvp --layer Roads --point A,Roads --point B");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The CAD view's KML shows points with a position and a layer: the
    // sample pair's stations, placed on layer "0".
    const std::string rinex = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";
    const Outcome imported = scratch_->Run("--quiet import --filter Korvel.RinexImport.1 " + rinex + "07590920.05o " +
                                           rinex + "30400920.05o --save stations.kvp");
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    const Outcome placed = scratch_->Run("--quiet project set stations.kvp placed.kvp --select Point:0759 "
                                         "--select Point:3040 --value layer=0");
    ASSERT_EQ(placed.exit_code, 0) << placed.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // Nothing but the files a test asked for lies in the folder: no
  // temporary file or folder stayed beside a target.
  static void ExpectNoLeftovers() {
    for (const auto& entry : fs::directory_iterator(scratch_->dir()))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }

  // A point's name as it is given and as a line of kvhost shows it.
  struct Shown {
    std::string name;
    std::string shown;
  };
  // The dump of a new job JOB holding a point of each name, each shown as
  // a line of its own.
  static std::string DumpOfPoints(const std::string& job, const std::vector<Shown>& points) {
    std::string args = "--quiet project new " + job;
    for (const Shown& p : points) args += " --point " + Quote(p.name);
    const Outcome made = scratch_->Run(args);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const Outcome dump = scratch_->Run("--quiet project dump " + job);
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    for (const Shown& p : points) EXPECT_TRUE(Has(dump.out, "\nPoint\t" + p.shown + "\n")) << p.shown << "\n" << dump.out;
    return dump.out;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostUnusualNames::scratch_;

class KvhostUnusualNamesShown : public KvhostUnusualNames {};

class KvhostUnusualNamesInFiles : public KvhostUnusualNames {
 protected:
  static void SetUpTestSuite() {
    KvhostUnusualNames::SetUpTestSuite();
    if (!HasFatalFailure()) MakeJobs();
  }
};

TEST_F(KvhostUnusualNames, ADumpKeepsOneLinePerObjectWhateverTheNamesHold) {
  const Outcome made = scratch_->Run("--quiet project new controls.kvp --comment " + Quote("two\nlines") +
                                     " --layer " + Quote("Tab\there") + " --point " + Quote("P\n1") + "," +
                                     Quote("Tab\there") + " --point " + Quote("Q\x1b[31m2"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const Outcome dump = scratch_->Run("--quiet project dump controls.kvp");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  for (const std::string& line : {"Comment\ttwo\\nlines\n", "Layer\tTab\\there\n", "Point\tP\\n1\tlayer Tab\\there\n",
                                  "Point\tQ\\x1B[31m2\n"})
    EXPECT_TRUE(Has(dump.out, line)) << line << "\n" << dump.out;
  EXPECT_FALSE(Has(dump.out, "\x1b")) << dump.out;
  // Kind, Comment, the counts, then the objects: the layers "0" and
  // "Tab\there", the two points and the job's grid-to-ground record.
  EXPECT_EQ(Lines(dump.out), 8) << dump.out;
}

TEST_F(KvhostUnusualNames, AnErrorLineShowsTheNameItIsAboutEscaped) {
  const Outcome o = scratch_->Run("--quiet project load " + Quote("new\nline\x1b[31m.kvp"));
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "kvhost: new\\nline\\x1B[31m.kvp: cannot load the job: The file could not be found (0x80030002)\n");
}

// What else would make two names print alike or break a line: a backslash
// (so "back\nslash" never reads like a name holding a newline), the
// Unicode line and paragraph separators, and bytes that are no UTF-8 (a
// file name is bytes), each escaped; letters of any script stay as typed.
TEST_F(KvhostUnusualNames, BackslashesLineSeparatorsAndBytesThatAreNoUtf8AreEscapedLettersAreNot) {
  using Case = Shown;
  const std::string dump = DumpOfPoints("escapes.kvp", {
      {"back\\nslash", "back\\\\nslash"},
      {"C:\\jobs\\T1", "C:\\\\jobs\\\\T1"},
      {"end\\", "end\\\\"},
      {"line\u2028sep", "line\\u2028sep"},
      {"para\u2029sep", "para\\u2029sep"},
      {"next\u0085line", "next\\u0085line"},
      {"Grüße Straße", "Grüße Straße"},
      {"Ωμέγα σημείο", "Ωμέγα σημείο"},
      {"测量点 一", "测量点 一"},
  });
  // The names written back as the dump shows them are the names the job
  // holds: no two of them print alike.
  EXPECT_FALSE(Has(dump, "back\\nslash\n")) << dump;

  // File names are bytes: a name that is no UTF-8 shows those bytes.
  const Case files[] = {
      {"back\\nslash.kvp", "back\\\\nslash.kvp"},
      {"line\u2028sep.kvp", "line\\u2028sep.kvp"},
      {"bad\xFF\xFEname.kvp", "bad\\xFF\\xFEname.kvp"},
      {"cut\xE6\xB5.kvp", "cut\\xE6\\xB5.kvp"},           // the first two of the three bytes of 测
      {"lone\x80.kvp", "lone\\x80.kvp"},                    // a continuation byte without its lead
      {"big\xF5\x80\x80\x80.kvp", "big\\xF5\\x80\\x80\\x80.kvp"},  // beyond U+10FFFF
      {"half\xED\xA0\x80.kvp", "half\\xED\\xA0\\x80.kvp"},  // half of a UTF-16 pair
      {"测量 Grüße Ωμέγα.kvp", "测量 Grüße Ωμέγα.kvp"},
  };
  for (const Case& c : files) {
    const Outcome o = scratch_->Run("--quiet project load " + Quote(c.name));
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err, "kvhost: " + c.shown + ": cannot load the job: The file could not be found (0x80030002)\n");
  }
}

// A terminal that applies the bidirectional algorithm reorders what follows
// a directional control ("pay \u202E0001\u202C" shows as "pay 1000"), and a
// byte order mark or a noncharacter prints as nothing: each is escaped, in
// names of every script, so that what is shown is what the job holds.
TEST_F(KvhostUnusualNames, DirectionalControlsAndInvisibleMarksAreEscaped) {
  const std::string dump = DumpOfPoints("directions.kvp", {
      {"pay \u202E0001\u202C bob", "pay \\u202E0001\\u202C bob"},
      {"arabic\u061Cmark", "arabic\\u061Cmark"},
      {"Grenze\u200Elinks", "Grenze\\u200Elinks"},
      {"Όριο\u200Fδεξιά", "Όριο\\u200Fδεξιά"},
      {"\u202Aembed\u202Bboth\u202Dover", "\\u202Aembed\\u202Bboth\\u202Dover"},
      {"测量\u2066点\u2067一\u2068二\u2069", "测量\\u2066点\\u2067一\\u2068二\\u2069"},
      {"\uFEFFmarked", "\\uFEFFmarked"},
      {"non\xEF\xBF\xBE" "char\xEF\xBF\xBF", "non\\uFFFEchar\\uFFFF"},
      // The text of an escape, typed, is no control: its backslash shows.
      {"pay \\u202E0001 bob", "pay \\\\u202E0001 bob"},
      // Marks beside the controls are letters.
      {"Straße\u200Dx\u2065y\u206Az", "Straße\u200Dx\u2065y\u206Az"},
  });
  for (const char* raw : {"\u202E", "\u202C", "\u061C", "\u200E", "\u200F", "\u2066", "\u2069", "\uFEFF",
                          "\xEF\xBF\xBE", "\xEF\xBF\xBF"})
    EXPECT_FALSE(Has(dump, raw)) << dump;
}

// The progress line on a terminal cuts a long name to fit between letters
// and never within an escape: "Saving סקר\u2..." would name a character
// the file's name does not hold. The terminal is `script`'s, its width set
// by stty from 30 to 40 columns, where the status keeps 16 columns and the
// escape of U+202E falls across the cut; an escape of a byte and a
// backslash fall across it too.
TEST_F(KvhostUnusualNamesShown, TheProgressLineCutsAnEscapeWholeOrNotAtAll) {
  struct Case {
    std::string name;   // of the folder the job is saved in
    std::string shown;  // as kvhost shows it, escapes apart
    std::vector<int> columns;
  };
  const Case cases[] = {
      {"סקר\u202Eשטח_צפון", "סקר|\\u202E|שטח_צפון", {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
      {"Größe\x1B[31m_Süd", "Größe|\\x1B|[31m_Süd", {35}},
      {"Όριο_\\Β_γωνία", "Όριο_|\\\\|Β_γωνία", {32}},
      {"حدود\u061Cالشمال_محمد", "حدود|\\u061C|الشمال_محمد", {38}},
  };
  std::string steps = "set -e\n";
  int n = 0;
  for (const Case& c : cases) {
    fs::create_directory(scratch_->Path(c.name));
    for (const int columns : c.columns) {
      const std::string run = std::to_string(++n);
      steps += "stty cols " + std::to_string(columns) + " rows 24\nprintf '\\n=== " + run + "\\n' >&2\n" +
               "env HOME=" + Quote(scratch_->dir()) + " XDG_DATA_HOME=" + Quote(scratch_->dir()) + " " +
               KV_BUILD_DIR_PATH +
               "/bin/kvhost --registry registry.reg project new " + Quote(c.name + "/cut.kvp") + " --point P" + run +
               " --force > /dev/null\n";
    }
  }
  scratch_->WriteFile("cuts.sh", steps);
  const std::string ran = kvhost_test::CommandOutput("cd " + Quote(scratch_->dir()) +
                                                     " && script -qec 'sh cuts.sh' /dev/null > cuts.typescript "
                                                     "< /dev/null; echo exit $?");
  ASSERT_EQ(ran, "exit 0\n") << kvhost_test::ReadWholeFile(scratch_->Path("cuts.typescript"));
  const std::string typescript = kvhost_test::ReadWholeFile(scratch_->Path("cuts.typescript"));
  n = 0;
  for (const Case& c : cases) {
    // The whole status, and the places between its pieces where a cut
    // may fall besides between the letters of a piece: never within the
    // escape, which is a piece of its own.
    std::string whole = "Saving ";
    std::vector<std::pair<size_t, size_t>> escapes;
    for (size_t at = 0; at <= c.shown.size();) {
      const size_t bar = std::min(c.shown.find('|', at), c.shown.size());
      const std::string piece = c.shown.substr(at, bar - at);
      if (piece[0] == '\\') escapes.emplace_back(whole.size(), whole.size() + piece.size());
      whole += piece;
      at = bar + 1;
    }
    whole += "/cut.kvp";
    for (const int columns : c.columns) {
      SCOPED_TRACE(c.name + " at " + std::to_string(columns) + " columns");
      const std::string marker = "=== " + std::to_string(++n) + "\r\n";
      const size_t from = typescript.find(marker);
      ASSERT_NE(from, std::string::npos) << typescript;
      const size_t to = typescript.find("=== ", from + marker.size());
      const std::string run = typescript.substr(from + marker.size(), to == std::string::npos ? to : to - from - marker.size());
      int drawn = 0;
      // Each drawing of the line starts with a carriage return and ends
      // by erasing what a longer one left.
      for (size_t at = 0; at < run.size();) {
        const size_t end = std::min(run.find_first_of("\r\n", at), run.size());
        std::string line = run.substr(at, end - at);
        at = end + 1;
        if (const size_t erase = line.find("\x1b[K"); erase != std::string::npos) line.erase(erase);
        const size_t bar = line.find(" [");
        if (bar == std::string::npos) continue;
        ++drawn;
        std::string status = line.substr(0, bar);
        ASSERT_TRUE(status.size() > 3 && status.compare(status.size() - 3, 3, "...") == 0) << line;
        status.resize(status.size() - 3);
        EXPECT_EQ(whole.compare(0, status.size(), status), 0) << line;
        for (const auto& [start, end] : escapes)
          EXPECT_FALSE(status.size() > start && status.size() < end) << "an escape cut in half: " << line;
      }
      EXPECT_GT(drawn, 0) << run;
    }
  }
}

// A byte sequence that only a careless decoder reads as a letter (the long
// forms of "/" and of NUL) names no other file: "long\xC0\xAF.kvp" is not
// "long/.kvp", and "site.kvp\xC0\x80x" is not "site.kvp".
TEST_F(KvhostUnusualNames, LongFormsOfASlashOrANulNameNoOtherFile) {
  fs::create_directory(scratch_->Path("long"));
  const Outcome made = scratch_->Run("--quiet project new long/.kvp --point A");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case files[] = {
      {"long\xC0\xAF.kvp", "long\\xC0\\xAF.kvp"},
      {"long\xE0\x80\xAF.kvp", "long\\xE0\\x80\\xAF.kvp"},
      {"long\xF0\x80\x80\xAF.kvp", "long\\xF0\\x80\\x80\\xAF.kvp"},
      {"site.kvp\xC0\x80x", "site.kvp\\xC0\\x80x"},
  };
  for (const Case& c : files) {
    const Outcome o = scratch_->Run("--quiet project load " + Quote(c.name));
    EXPECT_EQ(o.exit_code, 2) << c.shown << "\n" << o.out;
    EXPECT_EQ(o.err, "kvhost: " + c.shown + ": cannot load the job: The file could not be found (0x80030002)\n");
  }
}

// Nor does half of a UTF-16 pair or a value past Unicode: a careless
// decoder reads "half\xED\xA0\x80" as a lone half, which goes to the file
// system as one U+FFFD, and "big\xF4\x90\x80\x80" as two lone halves; a
// job saved under either such name is not the file asked for.
TEST_F(KvhostUnusualNames, HalvesOfUtf16PairsAndValuesPastUnicodeNameNoOtherFile) {
  const std::string replacement = "\xEF\xBF\xBD";
  for (const std::string& made : {"half" + replacement + ".kvp", "big" + replacement + replacement + ".kvp"}) {
    const Outcome o = scratch_->Run("--quiet project new " + Quote(made) + " --point A");
    ASSERT_EQ(o.exit_code, 0) << o.err;
  }
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case files[] = {
      {"half\xED\xA0\x80.kvp", "half\\xED\\xA0\\x80.kvp"},
      {"big\xF4\x90\x80\x80.kvp", "big\\xF4\\x90\\x80\\x80.kvp"},
  };
  for (const Case& c : files) {
    const Outcome o = scratch_->Run("--quiet project load " + Quote(c.name));
    EXPECT_EQ(o.exit_code, 2) << c.shown << "\n" << o.out;
    EXPECT_EQ(o.err, "kvhost: " + c.shown + ": cannot load the job: The file could not be found (0x80030002)\n");
  }
}

// Whatever kvhost prints one line per name (a selection, the log of an
// import, the job's summary) shows the names as the dump does.
TEST_F(KvhostUnusualNamesShown, EveryLineOfNamesShowsThemEscaped) {
  if (!scratch_->Register("select")) GTEST_SKIP() << "the selection module is not built";
  const std::string odd = "NL1\nNL2\tNL3\x1b[31m", shown = "NL1\\nNL2\\tNL3\\x1B[31m";
  const Outcome made = scratch_->Run("--quiet project new " + Quote(odd + ".kvp") + " --point " + Quote(odd));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  scratch_->WriteFile("all.txt", "Select Points -> OK\n");
  // A RINEX file of that name, its navigation file named by parameter.
  const std::string rinex = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";
  scratch_->WriteFile(odd + ".05o", kvhost_test::ReadWholeFile(rinex + "07590920.05o"));
  const struct {
    std::string args;
    std::vector<std::string> lines;
  } cases[] = {
      {"select --job " + Quote(odd + ".kvp") + " --command Korvel.SelectPoints.1 --answers all.txt",
       {"# Korvel.SelectPoints.1 on " + shown + ".kvp\n", "Point\t" + shown + "\n"}},
      {"import --filter Korvel.RinexImport.1 " + Quote(odd + ".05o") + " --param NavigationFiles=" + rinex +
           "07590920.05n --save " + Quote(odd + "-imported.kvp"),
       {"\t" + shown + ".05o: 1 occupation(s) imported\n", shown + "-imported.kvp\t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = scratch_->Run("--quiet " + c.args);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(o.out, line)) << line << "\n" << o.out;
    EXPECT_FALSE(Has(o.out, "NL1\n") || Has(o.out, "\x1b")) << o.out;
  }
}

TEST_F(KvhostUnusualNamesInFiles, NamesAsLongAsTheSystemAllowsAreWrittenAndLongerOnesRefusedInItsWords) {
  struct Case {
    std::string args;
    std::string target;
  };
  const std::string job = NameOf(255, ".kvp"), copy = NameOf(251, ".kvp"), kml = NameOf(255, ".kml"),
                    xml = NameOf(255, ".xml");
  const Case cases[] = {
      {"project new " + job + " --point A", job},
      {"project save site.kvp " + copy, copy},
      // In a folder of its own: its icons lie beside it.
      {"export --filter Korvel.KmlExport --job placed.kvp kml/" + kml, "kml/" + kml},
      {"export --filter Korvel.ExchangeXMLExport --job site.kvp " + xml, xml},
  };
  fs::create_directory(scratch_->Path("kml"));
  for (const Case& c : cases) {
    const Outcome o = scratch_->Run("--quiet " + c.args);
    EXPECT_EQ(o.exit_code, 0) << c.args.substr(0, 40) << "\n" << o.err;
    EXPECT_TRUE(fs::exists(scratch_->Path(c.target))) << c.args.substr(0, 40);
  }
  ExpectNoLeftovers();

  const std::string too_long = NameOf(256, ".kvp");
  const Outcome refused = scratch_->Run("--quiet project save site.kvp " + too_long);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(Has(refused.err, too_long + ": cannot save the job: File name too long (0x")) << refused.err;
  const Outcome not_exported =
      scratch_->Run("--quiet export --filter Korvel.ExchangeXMLExport --job site.kvp " + NameOf(256, ".xml"));
  EXPECT_EQ(not_exported.exit_code, 2);
  EXPECT_TRUE(Has(not_exported.err, ": cannot export: File name too long (0x")) << not_exported.err;
  ExpectNoLeftovers();
}

// An exchange file holds XML text: an escape character or a byte that is
// no UTF-8 cannot be written into it. The export leaves them out of the
// name and says which texts lost what, in one warning; German, Greek and
// Chinese names are written as they are, without a word.
TEST_F(KvhostUnusualNamesShown, AnExchangeExportSaysWhichCharactersOfANameItCannotWrite) {
  const Outcome made = scratch_->Run(
      "--quiet project new letters.kvp --layer " + Quote("Straße") + " --point " + Quote("Σημείο") + "," +
      Quote("Straße") + " --point " + Quote("测量点") + " --point " + Quote("Q\x1b[31m2") + " --point " +
      Quote("bad\xff" "name") + " --point " + Quote("x\xEF\xBF\xBE_8"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const Outcome o = scratch_->Run("--quiet export --filter Korvel.ExchangeXMLExport --job letters.kvp letters.xml");
  EXPECT_EQ(o.exit_code, 3) << o.err;
  // The noncharacter U+FFFE is named as the character it is, as kvhost
  // shows it elsewhere (\uFFFE), not by its bytes as if it were no UTF-8.
  EXPECT_EQ(kvhost_test::WarningLines(o.err),
            std::vector<std::string>{"kvhost: warning: letters.xml: characters an exchange file cannot hold were "
                                     "left out of 3 texts: Point Name 'Q[31m2' (without U+001B), Point Name "
                                     "'badname' (without the byte 0xFF), Point Name 'x_8' (without U+FFFE)"});
  EXPECT_EQ(kvhost_test::CommandOutput("xmllint --noout " + Quote(scratch_->Path("letters.xml")) + " 2>&1; echo $?"),
            "0\n");
  const Outcome back = scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport letters.xml --dump");
  EXPECT_EQ(back.exit_code, 0) << back.err;
  for (const std::string& line : {"Layer\tStraße\n", "Point\tΣημείο\tlayer Straße\n", "Point\t测量点\n",
                                  "Point\tQ[31m2\n", "Point\tbadname\n", "Point\tx_8\n"})
    EXPECT_TRUE(Has(back.out, line)) << line << "\n" << back.out;

  const Outcome plain = scratch_->Run("--quiet project new words.kvp --layer " + Quote("Straße") + " --point " +
                                      Quote("Σημείο") + "," + Quote("Straße") + " --point " + Quote("测量点"));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const Outcome written = scratch_->Run("--quiet export --filter Korvel.ExchangeXMLExport --job words.kvp words.xml");
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.err, "");
}

// A job file whose name holds a byte that is no UTF-8 (a Latin-1 name, as
// an archive from an older office unpacks it) is opened, saved and named by
// the bytes of its name like any other; messages show the name escaped.
// The job's name, written into an exchange file, loses that byte with the
// warning every text gets that the file cannot hold.
TEST_F(KvhostUnusualNamesInFiles, AJobWhoseNameIsNoUtf8IsOpenedAndSavedByTheBytesOfItsName) {
  const std::string latin1 = "Job_\xE4.kvp", shown = "Job_\\xE4.kvp";
  fs::copy_file(scratch_->Path("site.kvp"), scratch_->Path(latin1), fs::copy_options::overwrite_existing);
  const Outcome loaded = scratch_->Run("--quiet project load " + Quote(latin1));
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, shown + "\tKorvel Tools Job: ")) << loaded.out;
  const Outcome dumped = scratch_->Run("--quiet project dump " + Quote(latin1));
  EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
  EXPECT_TRUE(Has(dumped.out, "\nPoint\tA\tlayer Roads\n")) << dumped.out;

  const Outcome exported =
      scratch_->Run("--quiet export --filter Korvel.ExchangeXMLExport --job " + Quote(latin1) + " latin1.xml");
  EXPECT_EQ(exported.exit_code, 3) << exported.err;
  const std::vector<std::string> warnings = kvhost_test::WarningLines(exported.err);
  ASSERT_EQ(warnings.size(), 1u) << exported.err;
  EXPECT_TRUE(Has(warnings[0], "latin1.xml: characters an exchange file cannot hold were left out of 1 text: RData "
                               "Name '"))
      << warnings[0];
  EXPECT_TRUE(Has(warnings[0], "/Job_.kvp' (without the byte 0xE4)")) << warnings[0];

  // Saved under such a name in one run, and read back under it: the file
  // has the name's bytes, no other.
  const std::string saved = "Saved_\xFC.kvp";
  const Outcome save = scratch_->Run("--quiet project save site.kvp " + Quote(saved));
  EXPECT_EQ(save.exit_code, 0) << save.err;
  EXPECT_TRUE(fs::is_regular_file(scratch_->Path(saved)));
  EXPECT_FALSE(fs::exists(scratch_->Path("Saved_\xEF\xBF\xBD.kvp")));
  const Outcome again = scratch_->Run("--quiet project load " + Quote(saved));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "Saved_\\xFC.kvp\tKorvel Tools Job: ")) << again.out;
  ExpectNoLeftovers();
}

// A point named with a byte that is no UTF-8 (Punkt_S\xFCd, a Latin-1 "ü"),
// beside one named in Greek and Chinese, on a layer named so too
// (Ebene_\xDF), through every export kvhost offers: a job file holds the
// names as they are; each XML file (exchange, both KML files, the XML dump,
// which lists the layers) holds them without the byte and says so, naming
// them, exit 3; the letters of any script are written without a word.
TEST_F(KvhostUnusualNamesInFiles, EveryExportThatCannotWriteANameAsItIsSaysSo) {
  const Outcome named = scratch_->Run("--quiet project set placed.kvp bytes.kvp --select Point:0759 --value " +
                                      Quote("1=Punkt_S\xFC" "d") + "");
  ASSERT_EQ(named.exit_code, 0) << named.err;
  const Outcome lettered =
      scratch_->Run("--quiet project set bytes.kvp bytes.kvp --force --select Point:3040 --value " +
                    Quote("1=Σημείο_测量"));
  ASSERT_EQ(lettered.exit_code, 0) << lettered.err;
  // The layer both stand on, whose name the XML dump's table of layers holds.
  const Outcome layer = scratch_->Run("--quiet project set bytes.kvp bytes.kvp --force --select Layer:0 --value " +
                                      Quote("1=Ebene_\xDF"));
  ASSERT_EQ(layer.exit_code, 0) << layer.err;
  struct Case {
    std::string filter;
    std::string file;
    std::string said;  // in the one warning; empty: no warning
  };
  std::vector<Case> cases = {
      {"Korvel.KVProjectExportFilter", "bytes-copy.kvp", ""},
      {"Korvel.ExchangeXMLExport", "bytes.xml", "Point Name 'Punkt_Sd' (without the byte 0xFC)"},
      {"Korvel.KmlExport", "cad/bytes.kml", "'Punkt_Sd' (without the byte 0xFC)"},
      {"Korvel.KmlMapExport", "map/bytes.kml", "'Punkt_Sd' (without the byte 0xFC)"},
  };
  if (scratch_->Register("XmlSnapshot"))
    cases.push_back({"Korvel.XMLDumpExportFilter", "bytes-dump.xml", "Tab 'Layers' line 'Ebene_"});
  fs::create_directories(scratch_->Path("cad"));
  fs::create_directories(scratch_->Path("map"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const Outcome o = scratch_->Run("--quiet export --filter " + c.filter + " --job bytes.kvp " + c.file);
    // The pair's occupations have no place in an exchange file, which
    // says so in a warning of its own.
    std::vector<std::string> warnings;
    for (const std::string& warning : kvhost_test::WarningLines(o.err))
      if (!Has(warning, "left out: an exchange file does not carry them")) warnings.push_back(warning);
    if (c.said.empty()) {
      EXPECT_EQ(o.exit_code, 0) << o.err;
      EXPECT_EQ(o.err, "");
      continue;
    }
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_EQ(warnings.size(), 1u) << o.err;
    for (const std::string& warning : warnings) {
      EXPECT_TRUE(Has(warning, c.file + ": characters ")) << warning;
      EXPECT_TRUE(Has(warning, c.said)) << warning;
      EXPECT_FALSE(Has(warning, "Σημείο_测量")) << warning;
    }
    EXPECT_EQ(kvhost_test::CommandOutput("xmllint --noout " + Quote(scratch_->Path(c.file)) + " 2>&1; echo $?"),
              "0\n");
  }
  const Outcome copy = scratch_->Run("--quiet project dump bytes-copy.kvp");
  EXPECT_TRUE(Has(copy.out, "\nPoint\tPunkt_S\\xFCd\t")) << copy.out;
  EXPECT_TRUE(Has(copy.out, "\nPoint\tΣημείο_测量\t")) << copy.out;
}

}  // namespace
