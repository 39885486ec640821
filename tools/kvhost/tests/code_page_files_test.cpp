// Files a Windows editor saved as "ANSI", in the code page of its system,
// as kvhost meets them: an answers file and an exchange file that declares
// no encoding. Each is refused before it is used, naming the code pages its
// bytes read as, the likely one first, and the iconv that converts it. The
// likely page is the one whose words are letters of one script (a Ukrainian
// Ірпінь read in the Greek page is "²πο³νό", a symbol inside a word), judged
// by the whole file: a two-letter code alone reads as well in Greek as in
// Cyrillic. Followed as a user would, that first conversion gives the text
// back, and the converted file does what it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

// The points the answers choose, one of each script, and a code of two
// Cyrillic capitals; the Turkish, Vietnamese and Thai points on their
// layers, and points named as those layers and the Vietnamese code, which a
// script waits for.
const char* const kLayers[] = {"Kontrol_Noktaları", "Mốc_đo_đạc", "หมุดหลักฐาน"};
const char* const kPoints[] = {"Ірпінь_4",
                               "Їжак_9",
                               "Межа_1,,РП",
                               "Репер_12",
                               "Οριόσημο_Β2",
                               "גבול_א1",
                               "نقطة_7",
                               "Grenzstein_Ä1",
                               "İSTANBUL_1,Kontrol_Noktaları",
                               "Işık_5,Kontrol_Noktaları",
                               "Điểm_1,Mốc_đo_đạc,MỐC",
                               "Nguyễn_3",
                               "หมุด_1,หมุดหลักฐาน",
                               "ที่ดิน_2",
                               "Kontrol_Noktaları",
                               "Mốc_đo_đạc",
                               "MỐC",
                               "หมุดหลักฐาน"};

class KvhostCodePageFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("select"));
    std::string points;
    for (const char* layer : kLayers) points += " --layer " + Quote(layer);
    for (const char* point : kPoints) points += " --point " + Quote(point);
    const Outcome made = scratch_->Run("--quiet project new pages.kvp" + points);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // `text` (UTF-8) saved in `page` as NAME.
  static std::string Saved(const std::string& text, const std::string& page, const std::string& name) {
    const std::string utf8 = scratch_->WriteFile(name + ".utf8", text);
    const std::string file = scratch_->Path(name);
    const std::string command = "iconv -f UTF-8 -t " + page + " " + Quote(utf8) + " > " + Quote(file);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
  }

  // The code pages a refusal names, in its order.
  static std::vector<std::string> NamedPages(const std::string& err) {
    std::vector<std::string> pages;
    const std::regex page("WINDOWS-(12[0-9][0-9]|874)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), page); it != std::sregex_iterator(); ++it)
      if (std::find(pages.begin(), pages.end(), it->str()) == pages.end()) pages.push_back(it->str());
    return pages;
  }

  // The first conversion a refusal names, run on `file` as it stands; the
  // converted text.
  static std::string FollowTheHint(const std::string& err, const std::string& file) {
    const size_t from = err.find("'iconv -f ");
    EXPECT_NE(from, std::string::npos) << err;
    if (from == std::string::npos) return {};
    const std::string convert = err.substr(from + 1, err.find('\'', from + 1) - from - 1);
    const std::string back = file + ".back";
    EXPECT_EQ(std::system((convert + " " + Quote(file) + " > " + Quote(back)).c_str()), 0) << convert;
    return back;
  }

  // Select Points run on the job with the answers file.
  static Outcome Select(const std::string& answers) {
    return scratch_->Run("--quiet --options " + Quote(answers + ".reg") +
                         " select --job pages.kvp --command Korvel.SelectPoints.1 --answers " + Quote(answers));
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostCodePageFiles::scratch_;

constexpr char kChoose[] = "Select Points -> Clear current selection=true\nSelect Points -> OK\n";

TEST_F(KvhostCodePageFiles, AnAnswersFileIsConvertedBackByTheFirstCodePageItsHintNames) {
  const struct {
    std::string page;
    std::string text;
    std::string chosen;  // the point the answers choose
  } cases[] = {
      // The Ukrainian words alone decide, with no other line to help.
      {"WINDOWS-1251", std::string("Select Points -> Name=Ірпінь_4\n") + kChoose, "Ірпінь_4"},
      {"WINDOWS-1251", std::string("Select Points -> Name=Їжак_9\n") + kChoose, "Їжак_9"},
      // A code of two capitals reads as Greek too ("ΠΟ"): the file's other
      // words decide.
      {"WINDOWS-1251", std::string("# Межові знаки біля Ірпеня\nSelect Points -> Code=РП\n") + kChoose, "Межа_1"},
      {"WINDOWS-1251", std::string("# Репер у дороги\nSelect Points -> Name=Репер_12\n") + kChoose, "Репер_12"},
      {"WINDOWS-1253", std::string("# Οριόσημα του Βόλου\nSelect Points -> Name=Οριόσημο_Β2\n") + kChoose,
       "Οριόσημο_Β2"},
      {"WINDOWS-1255", std::string("# נקודות גבול בחיפה\nSelect Points -> Name=גבול_א1\n") + kChoose, "גבול_א1"},
      {"WINDOWS-1256", std::string("# نقاط الحدود في عمان\nSelect Points -> Name=نقطة_7\n") + kChoose, "نقطة_7"},
      {"WINDOWS-1252", std::string("# Grenzpunkte südlich von Zürich\nSelect Points -> Name=Grenzstein_Ä1\n") + kChoose,
       "Grenzstein_Ä1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + ": " + c.text);
    const std::string file = Saved(c.text, c.page, "answers-" + std::to_string(++n) + ".txt");
    const Outcome refused = Select(file);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_TRUE(Has(refused.err, "answers are read as UTF-8 text (its bytes read best as ")) << refused.err;
    const std::vector<std::string> pages = NamedPages(refused.err);
    ASSERT_FALSE(pages.empty()) << refused.err;
    EXPECT_EQ(pages[0], c.page) << refused.err;
    const std::string back = FollowTheHint(refused.err, file);
    EXPECT_EQ(ReadWholeFile(back), c.text);
    const Outcome chosen = Select(back);
    EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
    std::vector<std::string> points;
    for (const std::string& line : kvhost_test::LinesOf(chosen.out))
      if (line.rfind("Point\t", 0) == 0) points.push_back(line.substr(6));
    EXPECT_EQ(points, std::vector<std::string>{c.chosen}) << chosen.out;
  }
}

// The words of a Turkish, a Vietnamese and a Thai crew, and of the scripts
// before them, each in the code page a Windows editor of its language saves
// "ANSI" text in: glibc's iconv writes Vietnamese in Windows-1258 as that
// page holds it, a letter it lacks as the letter it holds and the tone
// mark after it (ố as ô and a combining acute). Alone on its line and
// beside a line more of its language, as an answers file's criterion, a
// script's `expect-point` and an exchange file's point, each is refused
// naming at most three pages: the language's own first wherever the text
// reads as that language alone, else among them (İ alone is Ý in the
// Western European page, as likely to a reader). Converted from that page
// as the hint says, the file gives its text back and does what it says.
enum class Named { kFirst, kAmong };

struct PageWord {
  std::string page;
  std::string key;   // the criterion of Select Points: "Name", "Layer", "Code"
  std::string word;  // also the name of a point of the job
  std::vector<std::string> chosen;  // the points the criterion selects
  std::string more;  // a line of the language
  Named alone;       // where its page is named when the word stands alone
  Named beside;      // and beside the line more
};

const std::vector<PageWord>& PageWords() {
  static const std::vector<PageWord> words = {
      {"WINDOWS-1254", "Name", "İSTANBUL_1", {"İSTANBUL_1"}, "İstanbul ofisi: Şişli ve Üsküdar kontrol noktaları",
       Named::kAmong, Named::kFirst},
      {"WINDOWS-1254", "Layer", "Kontrol_Noktaları", {"İSTANBUL_1", "Işık_5"}, "Ölçüm ekibi, ağustos ayı",
       Named::kFirst, Named::kFirst},
      {"WINDOWS-1254", "Name", "Işık_5", {"Işık_5"}, "Işık direği yanındaki nokta", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Name", "Điểm_1", {"Điểm_1"}, "Điểm đo đạc của đội Hà Nội", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Layer", "Mốc_đo_đạc", {"Điểm_1"}, "Mốc giới của thửa đất", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Code", "MỐC", {"Điểm_1"}, "Mã của các mốc đo đạc", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Name", "Nguyễn_3", {"Nguyễn_3"}, "Nguyễn Văn Hùng đo ngày thứ ba", Named::kFirst,
       Named::kFirst},
      {"WINDOWS-874", "Name", "หมุด_1", {"หมุด_1"}, "หมุดหลักฐานของที่ดินแปลงนี้", Named::kFirst, Named::kFirst},
      {"WINDOWS-874", "Layer", "หมุดหลักฐาน", {"หมุด_1"}, "ทีมสำรวจเชียงใหม่", Named::kFirst, Named::kFirst},
      {"WINDOWS-874", "Name", "ที่ดิน_2", {"ที่ดิน_2"}, "เขตที่ดินริมแม่น้ำ", Named::kFirst, Named::kFirst},
      {"WINDOWS-1251", "Name", "Ірпінь_4", {"Ірпінь_4"}, "Межові знаки біля Ірпеня", Named::kFirst, Named::kFirst},
      {"WINDOWS-1253", "Name", "Οριόσημο_Β2", {"Οριόσημο_Β2"}, "Οριόσημα του Βόλου", Named::kFirst, Named::kFirst},
      {"WINDOWS-1255", "Name", "גבול_א1", {"גבול_א1"}, "נקודות גבול בחיפה", Named::kFirst, Named::kFirst},
      {"WINDOWS-1256", "Name", "نقطة_7", {"نقطة_7"}, "نقاط الحدود في عمان", Named::kFirst, Named::kFirst},
      {"WINDOWS-1252", "Name", "Grenzstein_Ä1", {"Grenzstein_Ä1"}, "Grenzpunkte südlich von Zürich", Named::kFirst,
       Named::kFirst},
  };
  return words;
}

// The files of one kind, each word alone and beside its line more: the
// refusal names at most three pages, the word's own first or among them;
// its conversion gives the text back. `text` makes a file's text (of the
// word and the line more, or none); `refused` runs kvhost on the file;
// `used` runs it on the converted file of the word beside its line, which
// does what it says.
struct PageForm {
  std::string (*text)(const PageWord& word, const std::string& more);
  Outcome (*refused)(const std::string& file);
  void (*used)(const PageWord& word, const std::string& back);
  std::string said;  // how the refusal begins its hint
};

class KvhostCodePageWords : public KvhostCodePageFiles {
 protected:
  static void Judge(const PageForm& form, const std::string& kind) {
    int n = 0;
    for (const PageWord& w : PageWords()) {
      for (const bool beside : {false, true}) {
        const std::string text = form.text(w, beside ? w.more : std::string());
        SCOPED_TRACE(w.page + (beside ? " beside its line" : " alone") + ": " + text);
        const std::string file = Saved(text, w.page, kind + "-" + std::to_string(++n) + ".txt");
        const Outcome refused = form.refused(file);
        EXPECT_EQ(refused.exit_code, 2) << refused.err;
        EXPECT_TRUE(Has(refused.err, form.said)) << refused.err;
        const std::vector<std::string> pages = NamedPages(refused.err);
        EXPECT_LE(pages.size(), 3u) << refused.err;
        const Named named = beside ? w.beside : w.alone;
        if (named == Named::kFirst) {
          EXPECT_TRUE(!pages.empty() && pages[0] == w.page) << refused.err;
        } else {
          EXPECT_NE(std::find(pages.begin(), pages.end(), w.page), pages.end()) << refused.err;
        }
        // Converted from the word's page as the hint writes it (the first
        // conversion where that page is first).
        const std::string back = file + ".back";
        ASSERT_EQ(std::system(("iconv -f " + w.page + " -t UTF-8 " + Quote(file) + " > " + Quote(back)).c_str()), 0);
        EXPECT_EQ(ReadWholeFile(back), text);
        if (beside) form.used(w, back);
      }
    }
  }
};

// Each kind of file is a suite of its own, so that they run side by side.
class KvhostCodePageAnswers : public KvhostCodePageWords {};
class KvhostCodePageScripts : public KvhostCodePageWords {};
class KvhostCodePageExchangeFiles : public KvhostCodePageWords {};

// An answers file of Select Points: the converted one selects its points.
TEST_F(KvhostCodePageAnswers, EachLanguageNamesItsCodePage) {
  Judge({[](const PageWord& w, const std::string& more) {
           return (more.empty() ? "" : "# " + more + "\n") + "Select Points -> " + w.key + "=" + w.word + "\n" +
                  kChoose;
         },
         [](const std::string& file) { return Select(file); },
         [](const PageWord& w, const std::string& back) {
           const Outcome chosen = Select(back);
           EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
           std::vector<std::string> points;
           for (const std::string& line : kvhost_test::LinesOf(chosen.out))
             if (line.rfind("Point\t", 0) == 0) points.push_back(line.substr(6));
           std::sort(points.begin(), points.end());
           std::vector<std::string> expected = w.chosen;
           std::sort(expected.begin(), expected.end());
           EXPECT_EQ(points, expected) << chosen.out;
         },
         "answers are read as UTF-8 text (its bytes read best as "},
        "answers");
}

// A script of the job's session: the converted one finds its point.
TEST_F(KvhostCodePageScripts, EachLanguageNamesItsCodePage) {
  Judge({[](const PageWord& w, const std::string& more) {
           return (more.empty() ? "" : "# " + more + "\n") + "expect-point " + w.word + " 1\nquit\n";
         },
         [](const std::string& file) { return scratch_->Run("--quiet session --job pages.kvp --script " + Quote(file)); },
         [](const PageWord&, const std::string& back) {
           const Outcome run = scratch_->Run("--quiet session --job pages.kvp --script " + Quote(back));
           EXPECT_EQ(run.exit_code, 0) << run.err;
         },
         "scripts are read as UTF-8 text (its bytes read best as "},
        "script");
}

// An exchange file that declares no encoding: the converted one imports
// its point under its name.
TEST_F(KvhostCodePageExchangeFiles, EachLanguageNamesItsCodePage) {
  Judge({[](const PageWord& w, const std::string& more) {
           return "<RData status='Updated' Name='site.kvp'>\n" + (more.empty() ? "" : "<!-- " + more + " -->\n") +
                  "<Point status='New' id='2' Name='" + w.word + "' Lat='41.01' Lon='28.97' EllHt='40'/>\n</RData>\n";
         },
         [](const std::string& file) {
           std::filesystem::remove(scratch_->Path("site.kvp"));
           return scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport " + Quote(file) + " --save site.kvp");
         },
         [](const PageWord& w, const std::string& back) {
           std::filesystem::remove(scratch_->Path("site.kvp"));
           const Outcome imported =
               scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport " + Quote(back) + " --save site.kvp");
           EXPECT_EQ(imported.exit_code, 0) << imported.err;
           const std::string dump = scratch_->Run("--quiet project dump site.kvp").out;
           EXPECT_TRUE(Has(dump, "\nPoint\t" + w.word + "\t")) << dump;
         },
         "which a file that declares no encoding is read as (its bytes read best as "},
        "exchange");
}

// Where the bytes read as letters in several pages, the file's own page is
// among those named: "РП" alone is "ΠΟ" in the Greek page, as likely.
TEST_F(KvhostCodePageFiles, BytesThatReadAsLettersOfSeveralScriptsNameEachOfTheirPages) {
  const std::string file = Saved("Select Points -> Code=РП\n", "WINDOWS-1251", "code-alone.txt");
  const Outcome refused = Select(file);
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  const std::vector<std::string> pages = NamedPages(refused.err);
  EXPECT_NE(std::find(pages.begin(), pages.end(), "WINDOWS-1251"), pages.end()) << refused.err;
  EXPECT_NE(std::find(pages.begin(), pages.end(), "WINDOWS-1253"), pages.end()) << refused.err;
}

// An exchange file that declares no encoding is read as UTF-8, as XML
// says: one in Windows-1251 is refused with the same hint, not in the
// parser's words ("indicate encoding !"), and nothing is saved. Converted as
// told, it imports its Ukrainian names.
TEST_F(KvhostCodePageFiles, AnExchangeFileThatDeclaresNoEncodingIsRefusedWithTheHint) {
  const std::string text =
      "<RData status='Updated' Name='Ділянка_Ірпінь.kvp'>\n"
      "<Point status='New' id='2' Name='Ірпінь_4' Lat='50.52' Lon='30.25' EllHt='120'/>\n"
      "<Point status='New' id='3' Name='Їжак_9' Lat='50.53' Lon='30.26' EllHt='121'/>\n"
      "</RData>\n";
  const std::string file = Saved(text, "WINDOWS-1251", "field.xml");
  const std::string import = "--quiet import --filter Korvel.ExchangeXMLImport ";
  const Outcome refused = scratch_->Run(import + Quote(file) + " --save field.kvp");
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  // Ді is C4 B3 in the page, which is UTF-8 too (U+0133); л is not.
  EXPECT_TRUE(Has(refused.err, "line 1, column 33: the byte EB is no part of UTF-8 text, which a file that declares "
                               "no encoding is read as (its bytes read best as Cyrillic, WINDOWS-1251: 'iconv -f "
                               "WINDOWS-1251 -t UTF-8' converts it"))
      << refused.err;
  EXPECT_FALSE(Has(refused.err, "indicate encoding")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("field.kvp")));

  const std::string back = FollowTheHint(refused.err, file);
  EXPECT_EQ(ReadWholeFile(back), text);
  const Outcome imported = scratch_->Run(import + Quote(back) + " --save field.kvp");
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  const std::string dump = scratch_->Run("--quiet project dump field.kvp").out;
  for (const char* name : {"\nPoint\tІрпінь_4\t", "\nPoint\tЇжак_9\t"}) EXPECT_TRUE(Has(dump, name)) << dump;
}

}  // namespace
