// The masks of the selection dialogs take letters as a reader sees them,
// not bytes or characters, in every script: "?" is one letter (a base with
// its marks, however many bytes and characters it takes in UTF-8), "*" any
// letters; marks typed in another order or a letter typed decomposed is the
// same letter, and a directional mark or a byte order mark is no letter. A
// mask that counts case counts it in every script, and one that does not
// ignores it in every script alike. kvhost's progress line cuts a name
// between such letters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/letter_columns.h"
#include "platform/text/utf8_letters.h"
#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

class KvhostLetterMasks : public ::testing::Test {
 protected:
  // A job whose points, layers, codes and notes are written in German,
  // Greek and Chinese beside ASCII ones of the same length in letters.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("select"));
    const Outcome made = scratch_->Run(
        "--quiet project new letters.kvp --layer Grenze --layer " + Quote("Σημεία") + " --layer " + Quote("控制点") +
        " --point " + Quote("Zaun_Ecke_ö,Grenze,Zaun") + " --point Zaun_Ecke_1,Grenze --point " +
        Quote("测量点,控制点,测量") + " --point " + Quote("测量点位,控制点") + " --point " +
        Quote("Βάση_0759,Σημεία,Βάση") + " --point ABCD_0759 --point " + Quote("Grenzstein_Ä1,Grenze") +
        " --point " + Quote("Οριόσημο_Β2,Σημεία"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Names with their marks, as a surveyor in Haifa or Amman types them,
    // some as another system writes them (decomposed), one with a byte
    // order mark and one with a right-to-left mark before it.
    std::string points;
    for (const std::string& name : {kShalom, kMuhammad, kVasiDecomposed, kGroesseDecomposed, kNamaste,
                                   std::string("\u6D4B\u91CF\u70B9_2"), std::string("\uFEFF" "bom_7"),
                                   std::string("\u200F\u05E0\u05E7\u05D5\u05D3\u05D4_5")})
      points += " --point " + Quote(name);
    const Outcome marked = scratch_->Run("--quiet project new marks.kvp" + points);
    ASSERT_EQ(marked.exit_code, 0) << marked.err;
    // A note and a source each (a run of `project set` writes its values
    // into every object it chooses).
    for (const std::string& set : {"--select " + Quote("Point:Grenzstein_Ä1") + " --value " + Quote("note=Süd") +
                                       " --value " + Quote("Source=örtlich.05o"),
                                   "--select " + Quote("Point:Βάση_0759") + " --value " + Quote("note=Νότος") +
                                       " --value " + Quote("Source=ρόβερ_α.05o")}) {
      const Outcome noted = scratch_->Run("--quiet project set letters.kvp letters.kvp --force " + set);
      ASSERT_EQ(noted.exit_code, 0) << noted.err;
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // שָׁלוֹם_3 (shin, qamats, shin dot, lamed, vav, holam, final mem) and
  // with the shin dot typed before the qamats; مُحَمَّد_10 with the shadda
  // after its fatha and before it; Βάση_12 with α and a combining acute;
  // Größe_4 with o and a combining diaeresis; नमस्ते_1, whose स्ते is one
  // letter.
  static inline const std::string kShalom = "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_3";
  static inline const std::string kShalomDotFirst = "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD_3";
  static inline const std::string kMuhammad = "\u0645\u064F\u062D\u064E\u0645\u064E\u0651\u062F_10";
  static inline const std::string kMuhammadShaddaFirst =
      "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F_10";
  static inline const std::string kVasiDecomposed = "\u0392\u03B1\u0301\u03C3\u03B7_12";
  static inline const std::string kGroesseDecomposed = "Gro\u0308\u00DFe_4";
  static inline const std::string kNamaste = "\u0928\u092E\u0938\u094D\u0924\u0947_1";

  // The names Select Points chooses with `answer` (clearing the selection
  // first) in `job`, in the order kvhost prints them.
  static std::vector<std::string> Selected(const std::string& answer, const std::string& job = "letters.kvp") {
    static int run = 0;
    const std::string answers = "answers-" + std::to_string(++run) + ".txt";
    scratch_->WriteFile(answers, "Select Points -> " + answer +
                                     "\nSelect Points -> Clear current selection=true\nSelect Points -> OK\n");
    // Options of its own: the dialog remembers its fields between runs.
    const Outcome o = scratch_->Run("--quiet --options " + answers + ".reg select --job " + job + " --command "
                                    "Korvel.SelectPoints.1 --answers " + answers);
    EXPECT_EQ(o.exit_code, 0) << answer << "\n" << o.err;
    std::vector<std::string> names;
    for (const std::string& line : kvhost_test::LinesOf(o.out))
      if (line.rfind("Point\t", 0) == 0) names.push_back(line.substr(6));
    // A mask that matches nothing says so, in the words of the criteria.
    EXPECT_EQ(o.err, names.empty() ? NothingMatches(answer, "nothing is selected") : "") << answer;
    return names;
  }

  // What Select Points says of criteria that match nothing.
  static std::string NothingMatches(const std::string& criteria, const std::string& selection) {
    return "kvhost: Select Points: nothing matches the criteria (" + criteria + "): " + selection + "\n";
  }

  static std::unique_ptr<Scratch> scratch_;
};

std::unique_ptr<Scratch> KvhostLetterMasks::scratch_;

// Each run answers a list of masks (any of them chooses a point), so that
// one run tries the three scripts; the lists that must choose nothing hold
// masks that choose a point when "?" is taken for a byte.
TEST_F(KvhostLetterMasks, AQuestionMarkIsOneLetterAndAStarAnyLettersInEveryScript) {
  const struct {
    std::string answer;
    std::vector<std::string> chosen;
  } cases[] = {
      {"Name=Zaun_Ecke_?,Grenzstein_?1,测量?,????_0759",
       {"Zaun_Ecke_ö", "Zaun_Ecke_1", "测量点", "Βάση_0759", "ABCD_0759", "Grenzstein_Ä1"}},
      {"Name=Zaun_Ecke_??,Grenzstein_??1,测量???,????????_0759,Οριόσημο_??2,*??量点", {}},
      {"Name=*_??,测量??", {"测量点位", "Grenzstein_Ä1", "Οριόσημο_Β2"}},
      {"Layer=Σ?μεία,控制?", {"测量点", "测量点位", "Βάση_0759", "Οριόσημο_Β2"}},
      {"Code=Β???,测?", {"测量点", "Βάση_0759"}},
      {"Note=S?d,Ν?τος", {"Βάση_0759", "Grenzstein_Ä1"}},
      // The source ignores case, by the simple case mapping of every script.
      {"Source=ΡΌΒΕΡ_?.05O,Ö*", {"Βάση_0759", "Grenzstein_Ä1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Selected(c.answer), c.chosen) << c.answer;
}

// Criteria that match nothing say so, as typed in every script, and the run
// ends as one that chose points does: `Name=Kõszeg_6` is the Hungarian
// Kőszeg_6 of a Central European answers file read as Western European.
// Added to a selection, they leave it as it was, and say that.
TEST_F(KvhostLetterMasks, CriteriaThatMatchNothingSaySo) {
  const std::string criteria = "Name=Kõszeg_6,Οριόσημο_Β9,测量点_9," + kShalom.substr(0, kShalom.size() - 1) + "9";
  for (const bool clear : {true, false}) {
    const std::string answers = clear ? "nothing-cleared.txt" : "nothing-added.txt";
    scratch_->WriteFile(answers, "Select Points -> " + criteria + "\nSelect Points -> Layer=Σημεία\n" +
                                     "Select Points -> Clear current selection=" + (clear ? "true" : "false") +
                                     "\nSelect Points -> OK\n");
    const Outcome o = scratch_->Run("--quiet --options " + answers + ".reg select --job letters.kvp --command "
                                    "Korvel.SelectPoints.1 --answers " + answers +
                                    (clear ? "" : " --select Point:Zaun_Ecke_1"));
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, NothingMatches(criteria + "; Layer=Σημεία",
                                    clear ? "nothing is selected" : "the selection is as it was"));
    EXPECT_EQ(o.out, std::string("# Korvel.SelectPoints.1 on letters.kvp\n") + (clear ? "" : "Point\tZaun_Ecke_1\n"));
  }
}

TEST_F(KvhostLetterMasks, NamesAndLayersCountCaseInEveryScript) {
  EXPECT_EQ(Selected("Name=zaun_ecke_?,ZAUN_ECKE_Ö,βάση_????,Βάση_????"), std::vector<std::string>{"Βάση_0759"});
  EXPECT_EQ(Selected("Layer=σημεία,grenze,控制点"), (std::vector<std::string>{"测量点", "测量点位"}));
  EXPECT_EQ(Selected("Note=s?d,ν?τος,S?D"), std::vector<std::string>{});
}

// Names as surveyors in Haifa and Amman type them: a letter with its
// niqqud or harakat is one "?", whichever order its marks were typed in;
// a name written decomposed is the name typed composed; the byte order
// mark and the right-to-left mark take no "?" and the mask's letters pass
// over them.
TEST_F(KvhostLetterMasks, AQuestionMarkIsALetterWithItsMarks) {
  const std::string bom = "\\uFEFFbom_7", rlm_nekuda = "\\u200F\u05E0\u05E7\u05D5\u05D3\u05D4_5";
  const struct {
    std::string answer;
    std::vector<std::string> chosen;
  } cases[] = {
      {"Name=????_3,????_10", {kShalom, kMuhammad}},
      // Where "?" took a character: nothing.
      {"Name=???????_3,????????_10,?????_12,??????_4,??????_1,????_7", {}},
      {"Name=" + kShalomDotFirst + "," + kMuhammadShaddaFirst + ",\u0392\u03AC\u03C3\u03B7_12,Gr\u00F6\u00DFe_4",
       {kShalom, kMuhammad, kVasiDecomposed, kGroesseDecomposed}},
      {"Name=????_12,?????_4,\u0928\u092E?_1", {kVasiDecomposed, kGroesseDecomposed, kNamaste}},
      {"Name=???_?,bom_7,\u05E0\u05E7\u05D5\u05D3\u05D4*", {kNamaste, "\u6D4B\u91CF\u70B9_2", bom, rlm_nekuda}},
  };
  for (const auto& c : cases) EXPECT_EQ(Selected(c.answer, "marks.kvp"), c.chosen) << c.answer;
}

// The pty a test hands kvhost as its standard error, in the child.
int terminal_for_child = -1;
bool StandardErrorToTerminal() { return ::dup2(terminal_for_child, STDERR_FILENO) == STDERR_FILENO; }

// Each progress line kvhost draws on a terminal of `columns` while it runs
// `args`: the text between two carriage returns, without the erase.
std::vector<std::string> LinesDrawn(const kvhost_test::Scratch& scratch, const std::string& args,
                                    unsigned short columns) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pty: " << errno;
    return {};
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  terminal_for_child = slave;
  kvhost_test::ChildSetup setup;
  setup.in_child = StandardErrorToTerminal;
  std::unique_ptr<kvhost_test::Child> child = scratch.StartWith(setup, args);
  ::close(slave);
  // Read while it runs, so that a full terminal never holds kvhost up; the
  // read fails once the child's end is closed.
  std::string screen;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      screen.append(buffer, static_cast<size_t>(n));
    }
  });
  const Outcome o = child ? child->Finish() : Outcome{};
  reader.join();
  ::close(master);
  EXPECT_EQ(o.exit_code, 0) << args << "\n" << screen;
  std::vector<std::string> lines;
  for (size_t at = 0; at < screen.size();) {
    size_t end = screen.find_first_of("\r\n", at);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(at, end - at);
    if (const size_t erase = line.find("\x1b[K"); erase != std::string::npos) line.erase(erase);
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Saving a job whose name holds Hebrew marks and a Devanagari vowel sign:
// on a terminal of 40 columns the name is cut before कि, not between क and
// its vowel sign (which would show another letter), and every mark of
// שָׁלוֹם stays; on a wide terminal the whole name shows.
TEST_F(KvhostLetterMasks, TheProgressLineCutsANameBetweenLettersWithTheirMarks) {
  const std::string name = "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_\u0915\u093F.kvp";
  const struct {
    unsigned short columns;
    std::string shown;
  } cases[] = {
      {40, "Saving \u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_... ["},
      {60, "Saving " + name + " ["},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines =
        LinesDrawn(*scratch_, "project save --force letters.kvp " + Quote(name), c.columns);
    bool saving = false;
    for (const std::string& line : lines) {
      EXPECT_LE(kv::text::TextColumns(line), c.columns - 1u) << line;
      EXPECT_TRUE(kv::text::IsValidUtf8(line)) << line;
      if (line.rfind("Saving ", 0) != 0) continue;
      saving = true;
      EXPECT_EQ(line.substr(0, c.shown.size()), c.shown) << c.columns;
    }
    EXPECT_TRUE(saving) << testing::PrintToString(lines);
  }
}

}  // namespace
