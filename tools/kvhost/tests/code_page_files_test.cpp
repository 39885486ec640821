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
// Cyrillic capitals.
const char* const kPoints[] = {"Ірпінь_4",    "Їжак_9",  "Межа_1,,РП", "Репер_12",
                               "Οριόσημο_Β2", "גבול_א1", "نقطة_7",     "Grenzstein_Ä1"};

class KvhostCodePageFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("select"));
    std::string points;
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
    const std::regex page("WINDOWS-12[0-9][0-9]");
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
