// Files a Windows editor saved as "ANSI", in the code page of its system,
// as kvhost meets them: an answers file, a session script and an exchange
// file that declares no encoding. Each is refused before it is used, naming
// the code pages its bytes read as, the likely one first, and the iconv
// that converts it. The likely page is the one whose words are letters of
// one script (a Ukrainian Ірпінь read in the Greek page is "²πο³νό", a
// symbol inside a word) and of the languages the page serves, judged by the
// whole file: a two-letter code alone reads as well in Greek as in
// Cyrillic. Followed as a user would, that first conversion gives the text
// back, and the converted file does what it says.
//
// A kvhost process costs about two seconds of a loaded core under the
// sanitizers before it reads its first file, three times the deliverables'
// kvhost, and a refused file ends its process. So the tables' files, a
// process each, are handed to the deliverables' kvhost (the build that
// KV_PLAIN_BUILD_DIR names, which `make test` builds first; this build's own
// where it has no sanitizers), and the sanitized build takes every one of
// them too: the hint's own test reads each file's bytes in-process
// (CodePageHint, platform/text/tests/code_page_hint_test.cpp, from the same
// code_page_texts.h); KvhostCodePageSessions runs every used script of the
// tables, converted back, in one sanitized session and KvhostCodePageImports
// every used exchange file in one sanitized import; KvhostCodePageFiles,
// KvhostCodePageFilesOfOtherScripts and KvhostCodePageUndeclaredEncoding
// hand their own answers and exchange files to the sanitized kvhost one by
// one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/tests/code_page_texts.h"
#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using code_page_texts::FileKind;
using code_page_texts::Named;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

// The points the answers choose, one of each script, and a code of two
// Cyrillic capitals; the Turkish, Vietnamese and Thai points on their
// layers, and points named as those layers and the Vietnamese code, which a
// script waits for; and the points of the Polish office's and its crews'
// files.
const char* const kLayers[] = {"Kontrol_Noktaları", "Mốc_đo_đạc", "หมุดหลักฐาน"};
std::vector<std::string> JobPoints() {
  std::vector<std::string> points = {"Ірпінь_4",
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
                                     "หมุดหลักฐาน",
                                     "Częstochowa_9"};
  for (const std::vector<std::string>* crew :
       {&code_page_texts::PolishPoints(), &code_page_texts::LithuanianPoints(), &code_page_texts::LatvianPoints()})
    points.insert(points.end(), crew->begin(), crew->end());
  return points;
}

// `text` from the code page `from` into `to`, by the C library's iconv.
std::string Recoded(const std::string& text, const std::string& from, const std::string& to) {
  const iconv_t cd = iconv_open(to.c_str(), from.c_str());
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &at, &out_left), static_cast<size_t>(-1)) << text << " from " << from;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// A file of a table: its text, the page its editor saved it in, where the
// hint names that page and which page it names first; whether its
// conversion is used, and the points it then chooses, waits for or brings
// (with the notes it brings, where it brings any).
struct TableFile {
  std::string page;
  std::string text;
  Named named;
  std::string first;
  bool used;
  std::vector<std::string> chosen;
  std::vector<std::string> notes;
};

// Which words of a table: all, those of the Latin-letter crews (Turkish,
// Vietnamese, German), those of the crews of other scripts, or of these the
// Thai crew's and the others' (Cyrillic, Greek, Hebrew, Arabic) apart.
enum class Crews { kAll, kLatin, kOtherScripts, kThai, kCyrillicGreekHebrewArabic };

// A kind's table of words: each script's crew's, alone and beside a line
// of their language, each used beside it.
std::vector<TableFile> WordTable(FileKind kind, Crews crews = Crews::kAll) {
  std::vector<TableFile> table;
  for (const code_page_texts::PageWord& w : code_page_texts::PageWords()) {
    const bool latin = w.page == "WINDOWS-1254" || w.page == "WINDOWS-1258" || w.page == "WINDOWS-1252";
    const bool thai = w.page == "WINDOWS-874";
    if ((crews == Crews::kLatin && !latin) || (crews == Crews::kOtherScripts && latin) ||
        (crews == Crews::kThai && !thai) || (crews == Crews::kCyrillicGreekHebrewArabic && (latin || thai)))
      continue;
    for (const bool beside : {false, true})
      table.push_back({w.page, code_page_texts::WordFile(kind, w, beside ? w.more : std::string()),
                       beside ? w.beside : w.alone, w.page, beside,
                       kind == FileKind::kAnswers ? w.chosen : std::vector<std::string>{w.word}, {}});
  }
  return table;
}

// A kind's table of the Polish office's and its crews' files, each used.
std::vector<TableFile> LanguageTable(FileKind kind) {
  std::vector<TableFile> table;
  for (const code_page_texts::LanguageFile& f : code_page_texts::LanguageFiles()) {
    if (f.kind != kind) continue;
    std::vector<std::string> notes;
    for (size_t i = 0; !f.notes.empty() && i < f.chosen.size(); ++i) notes.push_back(f.notes[i % f.notes.size()]);
    table.push_back({f.saved_in, f.text, Named::kFirst, f.first, true, f.chosen, notes});
  }
  return table;
}

// Whether a job's dump holds the points an exchange file of a table brings
// (each with its note, where it brings one).
void Brings(const std::string& dump, const TableFile& f) {
  for (size_t i = 0; i < f.chosen.size(); ++i)
    EXPECT_TRUE(Has(dump, "\nPoint\t" + f.chosen[i] + "\t" + (f.notes.empty() ? "" : "note " + f.notes[i] + "\t")))
        << f.chosen[i] << " in\n"
        << dump;
}

// An import of exchange files into a new job.
std::string ImportOf(const std::string& files) {
  return "--quiet import --filter Korvel.ExchangeXMLImport " + files;
}

// The deliverables' build, whose kvhost takes the tables' files one process
// each; empty where this build has sanitizers and names none.
const std::string kPlainBuild = KV_PLAIN_BUILD_DIR_PATH;

// A scratch folder whose kvhost is `build`'s, with the job modules and
// Select Points registered and the job pages.kvp made.
std::unique_ptr<Scratch> JobScratch(const std::string& build) {
  auto scratch = std::make_unique<Scratch>(build);
  EXPECT_TRUE(scratch->RegisterJobModules());
  EXPECT_TRUE(scratch->Register("select"));
  std::string points;
  for (const char* layer : kLayers) points += " --layer " + Quote(layer);
  for (const std::string& point : JobPoints()) points += " --point " + Quote(point);
  const Outcome made = scratch->Run("--quiet project new pages.kvp" + points);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return scratch;
}

class KvhostCodePageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPlainBuild.empty())
      FAIL() << "this build has sanitizers and names no build without them, whose kvhost takes the code-page "
                "tables' files one process each; configure it with -DKV_PLAIN_BUILD_DIR=build/release, built (make "
                "test does both)";
  }
  static void TearDownTestSuite() {
    sanitized_.reset();
    plain_.reset();
  }

  // This build's kvhost, and the deliverables', each in a scratch folder of
  // its own made when first used. Select Points runs in the deliverables'
  // alone: the sanitized kvhost refuses answers before any module or job
  // is read, and its job modules are registered for an import or a session
  // (`with_job`), its job the one the deliverables' made.
  static Scratch& Sanitized(bool with_job = false) {
    if (!sanitized_) sanitized_ = std::make_unique<Scratch>(KV_BUILD_DIR_PATH);
    if (with_job && !std::filesystem::exists(sanitized_->Path("pages.kvp"))) {
      EXPECT_TRUE(sanitized_->RegisterJobModules());
      std::error_code ec;
      std::filesystem::copy_file(Plain().Path("pages.kvp"), sanitized_->Path("pages.kvp"), ec);
      EXPECT_FALSE(ec) << ec.message();
    }
    return *sanitized_;
  }
  static Scratch& Plain() {
    if (!plain_) plain_ = JobScratch(kPlainBuild);
    return *plain_;
  }

  // `text` (UTF-8) saved in `page` as NAME in the scratch folder of `on`.
  static std::string Saved(const Scratch& on, const std::string& text, const std::string& page,
                           const std::string& name) {
    return on.WriteFile(name, Recoded(text, "UTF-8", page));
  }

  // The code pages a refusal names, in its order.
  static std::vector<std::string> NamedPages(const std::string& err) {
    std::vector<std::string> pages;
    const std::regex page("WINDOWS-(12[0-9][0-9]|874)|ISO-8859-2");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), page); it != std::sregex_iterator(); ++it)
      if (std::find(pages.begin(), pages.end(), it->str()) == pages.end()) pages.push_back(it->str());
    return pages;
  }

  // The first conversion a refusal names ("iconv -f PAGE -t UTF-8"), run
  // on `file` as it stands; the converted file.
  static std::string FollowTheHint(const std::string& err, const std::string& file) {
    const size_t from = err.find("'iconv -f ");
    EXPECT_NE(from, std::string::npos) << err;
    if (from == std::string::npos) return {};
    const std::string convert = err.substr(from + 1, err.find('\'', from + 1) - from - 1);
    std::istringstream words(convert);
    std::vector<std::string> argv{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    argv.push_back(file);
    const std::string back = file + ".back";
    EXPECT_EQ(RunInto(argv, back), 0) << convert;
    return back;
  }

  // The command `argv` (found on PATH) run with its standard output into
  // the file `out`, as a shell's "> out" does; its exit status.
  static int RunInto(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Select Points run on the job with the answers file.
  static Outcome Select(const Scratch& on, const std::string& answers) {
    return on.Run("--quiet --options " + Quote(answers + ".reg") +
                  " select --job pages.kvp --command Korvel.SelectPoints.1 --answers " + Quote(answers));
  }

  // The points a run of Select Points chose, sorted.
  static std::vector<std::string> ChosenPoints(const Outcome& chosen) {
    std::vector<std::string> points;
    for (const std::string& line : kvhost_test::LinesOf(chosen.out))
      if (line.rfind("Point\t", 0) == 0) points.push_back(line.substr(6));
    std::sort(points.begin(), points.end());
    return points;
  }

  static std::unique_ptr<Scratch> sanitized_;
  static std::unique_ptr<Scratch> plain_;
};
std::unique_ptr<Scratch> KvhostCodePageFiles::sanitized_;
std::unique_ptr<Scratch> KvhostCodePageFiles::plain_;

// The sanitized kvhost's session and its imports, which need its job
// modules registered, each a suite of its own beside its refusals of answers
// files: the tables' converted scripts, their exchange files, and an
// exchange file refused and converted.
class KvhostCodePageSessions : public KvhostCodePageFiles {};
class KvhostCodePageImports : public KvhostCodePageFiles {};
class KvhostCodePageUndeclaredEncoding : public KvhostCodePageFiles {};

constexpr char kChoose[] = "Select Points -> Clear current selection=true\nSelect Points -> OK\n";

// An answers file in a code page, the point it chooses.
struct AnswersCase {
  std::string page;
  std::string text;
  std::string chosen;
};

// The answers files of the Ukrainian crew, and of the crews of the other
// scripts and of German, each a suite of its own: a sanitized kvhost costs
// a loaded core seconds.
class KvhostCodePageFilesOfOtherScripts : public KvhostCodePageFiles {
 public:
  // Each refused by the sanitized kvhost; the converted file selects its
  // point in the deliverables'.
  static void ConvertBack(const std::vector<AnswersCase>& cases) {
    int n = 0;
    for (const AnswersCase& c : cases) {
      SCOPED_TRACE(c.page + ": " + c.text);
      const std::string file = Saved(Sanitized(), c.text, c.page, "answers-" + std::to_string(++n) + ".txt");
      const Outcome refused = Select(Sanitized(), file);
      EXPECT_EQ(refused.exit_code, 2) << refused.err;
      EXPECT_TRUE(Has(refused.err, "answers are read as UTF-8 text (its bytes read best as ")) << refused.err;
      const std::vector<std::string> pages = NamedPages(refused.err);
      ASSERT_FALSE(pages.empty()) << refused.err;
      EXPECT_EQ(pages[0], c.page) << refused.err;
      const std::string back = FollowTheHint(refused.err, file);
      EXPECT_EQ(ReadWholeFile(back), c.text);
      const std::string used = Plain().WriteFile("answers-" + std::to_string(n) + ".back", ReadWholeFile(back));
      const Outcome chosen = Select(Plain(), used);
      EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
      EXPECT_EQ(ChosenPoints(chosen), std::vector<std::string>{c.chosen}) << chosen.out;
    }
  }
};

TEST_F(KvhostCodePageFiles, AnAnswersFileIsConvertedBackByTheFirstCodePageItsHintNames) {
  KvhostCodePageFilesOfOtherScripts::ConvertBack({
      // The Ukrainian words alone decide, with no other line to help.
      {"WINDOWS-1251", std::string("Select Points -> Name=Ірпінь_4\n") + kChoose, "Ірпінь_4"},
      {"WINDOWS-1251", std::string("Select Points -> Name=Їжак_9\n") + kChoose, "Їжак_9"},
      // A code of two capitals reads as Greek too ("ΠΟ"): the file's other
      // words decide.
      {"WINDOWS-1251", std::string("# Межові знаки біля Ірпеня\nSelect Points -> Code=РП\n") + kChoose, "Межа_1"},
      {"WINDOWS-1251", std::string("# Репер у дороги\nSelect Points -> Name=Репер_12\n") + kChoose, "Репер_12"},
  });
}
TEST_F(KvhostCodePageFilesOfOtherScripts, AnAnswersFileIsConvertedBackByTheFirstCodePageItsHintNames) {
  ConvertBack({
      {"WINDOWS-1253", std::string("# Οριόσημα του Βόλου\nSelect Points -> Name=Οριόσημο_Β2\n") + kChoose,
       "Οριόσημο_Β2"},
      {"WINDOWS-1255", std::string("# נקודות גבול בחיפה\nSelect Points -> Name=גבול_א1\n") + kChoose, "גבול_א1"},
      {"WINDOWS-1256", std::string("# نقاط الحدود في عمان\nSelect Points -> Name=نقطة_7\n") + kChoose, "نقطة_7"},
      {"WINDOWS-1252", std::string("# Grenzpunkte südlich von Zürich\nSelect Points -> Name=Grenzstein_Ä1\n") + kChoose,
       "Grenzstein_Ä1"},
  });
}

// The files of one kind, handed to the deliverables' kvhost one by one: the
// refusal names at most three pages, the file's own first or among them;
// converted as the hint says (from the file's page where it is among
// them), the file gives its text back. `refuse` runs kvhost on the file.
// The converted files that are used are returned, each with its table row.
struct Converted {
  const TableFile* file;
  std::string back;
};

class KvhostCodePageTables : public KvhostCodePageFiles {
 protected:
  static std::vector<Converted> Judge(const std::vector<TableFile>& table, const std::string& kind,
                                      Outcome (*refuse)(const std::string& file), const std::string& said) {
    std::vector<Converted> used;
    int n = 0;
    for (const TableFile& f : table) {
      SCOPED_TRACE(f.page + ": " + f.text);
      const std::string file = Saved(Plain(), f.text, f.page, kind + "-" + std::to_string(++n) + ".txt");
      const Outcome refused = refuse(file);
      EXPECT_EQ(refused.exit_code, 2) << refused.err;
      EXPECT_TRUE(Has(refused.err, said)) << refused.err;
      const std::vector<std::string> pages = NamedPages(refused.err);
      EXPECT_LE(pages.size(), 3u) << refused.err;
      std::string back;
      if (f.named == Named::kFirst) {
        EXPECT_TRUE(!pages.empty() && pages[0] == f.first) << refused.err;
        back = FollowTheHint(refused.err, file);
      } else {
        EXPECT_NE(std::find(pages.begin(), pages.end(), f.page), pages.end()) << refused.err;
        back = file + ".back";
        EXPECT_EQ(RunInto({"iconv", "-f", f.page, "-t", "UTF-8", file}, back), 0);
      }
      EXPECT_EQ(ReadWholeFile(back), f.text);
      if (f.used) used.push_back({&f, back});
    }
    return used;
  }

  // The converted answers files, each selecting its points.
  static void UseAnswers(const std::vector<Converted>& used) {
    for (const Converted& c : used) {
      SCOPED_TRACE(c.file->page + ": " + c.file->text);
      const Outcome chosen = Select(Plain(), c.back);
      EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
      std::vector<std::string> expected = c.file->chosen;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ChosenPoints(chosen), expected) << chosen.out;
    }
  }

  // The converted scripts, one after the other as one script of one
  // session, each finding its points.
  static void UseScripts(const std::vector<Converted>& used) {
    std::string all;
    for (const Converted& c : used) all += ReadWholeFile(c.back);
    const std::string script = Plain().WriteFile("scripts.used", all);
    const Outcome run = Plain().Run("--quiet session --job pages.kvp --script " + Quote(script));
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }

  // The converted exchange files, all in one import, each bringing its
  // points. Files of the same text bring the same points: the import takes
  // one of them, and each other one is imported alone.
  static void UseExchangeFiles(const std::vector<Converted>& used) {
    std::vector<Converted> once, again;
    for (const Converted& c : used) {
      const bool seen =
          std::any_of(once.begin(), once.end(), [&](const Converted& o) { return o.file->text == c.file->text; });
      (seen ? again : once).push_back(c);
    }
    std::string files;
    for (const Converted& c : once) files += " " + Quote(c.back);
    const Outcome imported = Plain().Run(ImportOf(files) + " --dump");
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    for (const Converted& c : once) Brings(imported.out, *c.file);
    for (const Converted& c : again) {
      SCOPED_TRACE(c.file->page + ": " + c.file->text);
      const Outcome alone = Plain().Run(ImportOf(Quote(c.back)) + " --dump");
      EXPECT_EQ(alone.exit_code, 0) << alone.err;
      Brings(alone.out, *c.file);
    }
  }

  // Each kind of file handed to the deliverables' kvhost as a user hands it.
  static Outcome RefuseAnswers(const std::string& file) { return Select(Plain(), file); }
  static Outcome RefuseScript(const std::string& file) {
    return Plain().Run("--quiet session --job pages.kvp --script " + Quote(file));
  }
  static Outcome RefuseExchangeFile(const std::string& file) {
    std::filesystem::remove(Plain().Path("site.kvp"));
    const Outcome refused = Plain().Run(ImportOf(Quote(file)) + " --save site.kvp");
    EXPECT_FALSE(std::filesystem::exists(Plain().Path("site.kvp"))) << "the refused file was saved";
    return refused;
  }
};

// What the refusal of each kind of file says.
constexpr char kAnswersSaid[] = "answers are read as UTF-8 text (its bytes read best as ";
constexpr char kScriptSaid[] = "scripts are read as UTF-8 text (its bytes read best as ";
constexpr char kExchangeSaid[] = "which a file that declares no encoding is read as (its bytes read best as ";

// Each kind's table of words is two suites, the Latin-letter crews' and
// the other scripts' (the answers, two processes a file, the Thai crew's a
// third), and the Polish office's and its crews' files two, their answers
// and their scripts and exchange files: a file is a process of its own, and
// a suite is one entry of the test run.
class KvhostCodePageAnswers : public KvhostCodePageTables {};
class KvhostCodePageAnswersNonLatin : public KvhostCodePageTables {};
class KvhostCodePageAnswersThai : public KvhostCodePageTables {};
class KvhostCodePageScripts : public KvhostCodePageTables {};
class KvhostCodePageScriptsNonLatin : public KvhostCodePageTables {};
class KvhostCodePageExchangeFiles : public KvhostCodePageTables {};
class KvhostCodePageExchangeFilesNonLatin : public KvhostCodePageTables {};
class KvhostCodePagePolishAndBalticAnswers : public KvhostCodePageTables {};
class KvhostCodePagePolishAndBalticFiles : public KvhostCodePageTables {};

// An answers file of Select Points: the converted one selects its points,
// a process each (a run of Select Points takes one answers file).
TEST_F(KvhostCodePageAnswers, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kAnswers, Crews::kLatin);
  UseAnswers(Judge(table, "answers", RefuseAnswers, kAnswersSaid));
}
TEST_F(KvhostCodePageAnswersNonLatin, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kAnswers, Crews::kCyrillicGreekHebrewArabic);
  UseAnswers(Judge(table, "answers", RefuseAnswers, kAnswersSaid));
}
TEST_F(KvhostCodePageAnswersThai, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kAnswers, Crews::kThai);
  UseAnswers(Judge(table, "answers", RefuseAnswers, kAnswersSaid));
}

// A script of the job's session: the converted ones, one after the other
// as one script, find their points in one session.
TEST_F(KvhostCodePageScripts, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kScript, Crews::kLatin);
  UseScripts(Judge(table, "script", RefuseScript, kScriptSaid));
}
TEST_F(KvhostCodePageScriptsNonLatin, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kScript, Crews::kOtherScripts);
  UseScripts(Judge(table, "script", RefuseScript, kScriptSaid));
}

// An exchange file that declares no encoding: the converted ones, all in
// one import, bring their points under their names.
TEST_F(KvhostCodePageExchangeFiles, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kExchange, Crews::kLatin);
  UseExchangeFiles(Judge(table, "exchange", RefuseExchangeFile, kExchangeSaid));
}
TEST_F(KvhostCodePageExchangeFilesNonLatin, EachLanguageNamesItsCodePage) {
  const std::vector<TableFile> table = WordTable(FileKind::kExchange, Crews::kOtherScripts);
  UseExchangeFiles(Judge(table, "exchange", RefuseExchangeFile, kExchangeSaid));
}

// The files of a Polish office in Kraków and its crews in Lithuania and
// Latvia, of each kind (code_page_texts.h), each named first by the page it
// was saved in or one that reads its bytes alike: the Baltic page for
// Polish of a Baltic Windows, ISO-8859-2 for Polish of a Linux editor.
// Converted as told, the answers select `łódź_*` (łódź_1 and łódź_3), the
// scripts find their points and the exchange files bring their points with
// their notes, the pangrams whole.
TEST_F(KvhostCodePagePolishAndBalticAnswers, EachFileNamesThePageItWasSavedIn) {
  const std::vector<TableFile> answers = LanguageTable(FileKind::kAnswers);
  UseAnswers(Judge(answers, "answers", RefuseAnswers, kAnswersSaid));
}
TEST_F(KvhostCodePagePolishAndBalticFiles, EachFileNamesThePageItWasSavedIn) {
  const std::vector<TableFile> scripts = LanguageTable(FileKind::kScript);
  UseScripts(Judge(scripts, "script", RefuseScript, kScriptSaid));
  const std::vector<TableFile> exchange_files = LanguageTable(FileKind::kExchange);
  UseExchangeFiles(Judge(exchange_files, "exchange", RefuseExchangeFile, kExchangeSaid));
}

// Every script and exchange file of the tables that is used, converted back
// from the page it was saved in, runs in the sanitized kvhost too: the
// scripts one after the other as one script of one session, the exchange
// files (one of each text) in one import.
TEST_F(KvhostCodePageSessions, TheTablesConvertedScriptsDoWhatTheySayUnderTheSanitizers) {
  std::string all;
  std::vector<TableFile> scripts = WordTable(FileKind::kScript);
  for (const TableFile& f : LanguageTable(FileKind::kScript)) scripts.push_back(f);
  for (const TableFile& f : scripts) {
    if (!f.used) continue;
    all += Recoded(Recoded(f.text, "UTF-8", f.page), f.page, "UTF-8");
  }
  const std::string script = Sanitized(true).WriteFile("scripts.used", all);
  const Outcome run = Sanitized(true).Run("--quiet session --job pages.kvp --script " + Quote(script));
  EXPECT_EQ(run.exit_code, 0) << run.err;
}
TEST_F(KvhostCodePageImports, TheTablesConvertedExchangeFilesDoWhatTheySayUnderTheSanitizers) {
  std::vector<TableFile> table = WordTable(FileKind::kExchange);
  for (const TableFile& f : LanguageTable(FileKind::kExchange)) table.push_back(f);
  std::vector<const TableFile*> once;
  std::string files;
  for (const TableFile& f : table) {
    if (!f.used || std::any_of(once.begin(), once.end(), [&](const TableFile* o) { return o->text == f.text; }))
      continue;
    once.push_back(&f);
    const std::string back = Recoded(Recoded(f.text, "UTF-8", f.page), f.page, "UTF-8");
    EXPECT_EQ(back, f.text);
    files += " " + Quote(Sanitized(true).WriteFile("exchange-" + std::to_string(once.size()) + ".used", back));
  }
  const Outcome imported = Sanitized(true).Run(ImportOf(files) + " --dump");
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  for (const TableFile* f : once) Brings(imported.out, *f);
}

// Where the bytes read as letters in several pages, the file's own page is
// among those named: "РП" alone is "ΠΟ" in the Greek page, as likely.
TEST_F(KvhostCodePageFiles, BytesThatReadAsLettersOfSeveralScriptsNameEachOfTheirPages) {
  const std::string file = Saved(Sanitized(), "Select Points -> Code=РП\n", "WINDOWS-1251", "code-alone.txt");
  const Outcome refused = Select(Sanitized(), file);
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  const std::vector<std::string> pages = NamedPages(refused.err);
  EXPECT_NE(std::find(pages.begin(), pages.end(), "WINDOWS-1251"), pages.end()) << refused.err;
  EXPECT_NE(std::find(pages.begin(), pages.end(), "WINDOWS-1253"), pages.end()) << refused.err;
}

// A few short words may read best in another page than their own, as the
// README shows: Icelandic Þingvellir alone is named as Baltic, Turkish and
// Central European (Žingvellir, Şingvellir, Ţingvellir), and a second word
// of it (Þjóðgarður) brings Western European among the three named.
TEST_F(KvhostCodePageFiles, AFewWordsMayReadBestInAnotherPage) {
  const std::string alone =
      Saved(Plain(), "Select Points -> Name=Þingvellir\n" + std::string(kChoose), "WINDOWS-1252", "few-1.txt");
  const Outcome refused = Select(Plain(), alone);
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_EQ(NamedPages(refused.err), (std::vector<std::string>{"WINDOWS-1257", "WINDOWS-1254", "WINDOWS-1250"}))
      << refused.err;
  const std::string two = Saved(
      Plain(), "Select Points -> Name=Þingvellir\nSelect Points -> Layer=Þjóðgarður\n" + std::string(kChoose),
      "WINDOWS-1252", "few-2.txt");
  const Outcome refused_two = Select(Plain(), two);
  EXPECT_EQ(refused_two.exit_code, 2) << refused_two.err;
  const std::vector<std::string> pages = NamedPages(refused_two.err);
  EXPECT_NE(std::find(pages.begin(), pages.end(), "WINDOWS-1252"), pages.end()) << refused_two.err;
}

// An exchange file that declares no encoding is read as UTF-8, as XML
// says: one in Windows-1251 is refused with the same hint, not in the
// parser's words ("indicate encoding !"), and nothing is saved. Converted as
// told, it imports its Ukrainian names.
TEST_F(KvhostCodePageUndeclaredEncoding, AnExchangeFileThatDeclaresNoEncodingIsRefusedWithTheHint) {
  const std::string text =
      "<RData status='Updated' Name='Ділянка_Ірпінь.kvp'>\n"
      "<Point status='New' id='2' Name='Ірпінь_4' Lat='50.52' Lon='30.25' EllHt='120'/>\n"
      "<Point status='New' id='3' Name='Їжак_9' Lat='50.53' Lon='30.26' EllHt='121'/>\n"
      "</RData>\n";
  const std::string file = Saved(Sanitized(true), text, "WINDOWS-1251", "field.xml");
  const std::string import = "--quiet import --filter Korvel.ExchangeXMLImport ";
  const Outcome refused = Sanitized(true).Run(import + Quote(file) + " --save field.kvp");
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  // Ді is C4 B3 in the page, which is UTF-8 too (U+0133); л is not.
  EXPECT_TRUE(Has(refused.err, "line 1, column 33: the byte EB is no part of UTF-8 text, which a file that declares "
                               "no encoding is read as (its bytes read best as Cyrillic, WINDOWS-1251: 'iconv -f "
                               "WINDOWS-1251 -t UTF-8' converts it"))
      << refused.err;
  EXPECT_FALSE(Has(refused.err, "indicate encoding")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(Sanitized(true).Path("field.kvp")));

  const std::string back = FollowTheHint(refused.err, file);
  EXPECT_EQ(ReadWholeFile(back), text);
  const Outcome imported = Sanitized(true).Run(import + Quote(back) + " --save field.kvp");
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  const std::string dump = Sanitized(true).Run("--quiet project dump field.kvp").out;
  for (const char* name : {"\nPoint\tІрпінь_4\t", "\nPoint\tЇжак_9\t"}) EXPECT_TRUE(Has(dump, name)) << dump;
}

// An exchange file that declares its code page is read in it; but C1
// control characters (U+0080 to U+009F) stand in no surveyor's names, codes
// or notes, and a file whose declared page gives them was written in
// another one. A Czech office's Windows-1250 file under a Western
// template's prolog (encoding="ISO-8859-1") is refused as a file that
// declares nothing is, naming the page it reads best in, and nothing is
// saved; told to, the office declares that page or converts the file, and
// its names come in whole. A Western file declared ISO-8859-1 is read as
// Windows-1252 where its bytes 80 to 9F are that page's ("–", "„ “", "€"),
// as browsers read that label, with a warning; one whose bytes are its
// declared page's letters imports in silence, as before.
class KvhostDeclaredCodePage : public KvhostCodePageFiles {
 protected:
  // An exchange file of `points` (name, note), its root named `job`, with
  // the XML declaration of `encoding`.
  static std::string DeclaredFile(const std::string& encoding, const std::string& job,
                                  const std::vector<std::pair<std::string, std::string>>& points) {
    std::string text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<RData status='Updated' Name='" + job +
                       "'>\n";
    int id = 1;
    for (const auto& [name, note] : points) {
      const std::string n = std::to_string(++id);
      text += "<Point status='New' id='" + n + "' Name='" + name + "' Comment='" + note + "' Lat='49." + n +
              "' Lon='16." + n + "' EllHt='3" + n + "0'/>\n";
    }
    return text + "</RData>\n";
  }

  // `text` with its declared encoding named `to`.
  static std::string Declaring(std::string text, const std::string& from, const std::string& to) {
    const std::string declared = "encoding=\"" + from + "\"";
    const size_t at = text.find(declared);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.replace(at, declared.size(), "encoding=\"" + to + "\"");
    return text;
  }

  // Whether a dump holds each point with its note.
  static void HoldsPoints(const std::string& dump, const std::vector<std::pair<std::string, std::string>>& points) {
    for (const auto& [name, note] : points)
      EXPECT_TRUE(Has(dump, "\nPoint\t" + name + "\tnote " + note + "\t")) << name << " in\n" << dump;
  }

  // The import of `files` into a new job saved as `job`, by kvhost of `on`.
  static Outcome Import(const Scratch& on, const std::string& files, const std::string& job) {
    std::filesystem::remove(on.Path(job));
    return on.Run(ImportOf(files) + " --save " + job);
  }

  // A refusal of a file for its code page: exit 2, nothing saved, no
  // warning of kvhost's own look at the file before it, and the page named
  // first that `page`'s.
  static void Refused(const Scratch& on, const Outcome& refused, const std::string& job, const std::string& said,
                      const std::string& page) {
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_TRUE(Has(refused.err, said)) << refused.err;
    const size_t hint = refused.err.find("(its bytes read best as ");
    ASSERT_NE(hint, std::string::npos) << refused.err;
    // The pages the hint names, after the declared one the reason names.
    const std::vector<std::string> pages = NamedPages(refused.err.substr(hint));
    EXPECT_TRUE(!pages.empty() && pages[0] == page) << refused.err;
    EXPECT_TRUE(Has(refused.err, "encoding=\"" + page + "\"")) << refused.err;
    EXPECT_TRUE(kvhost_test::WarningLines(refused.err).empty()) << refused.err;
    EXPECT_FALSE(Has(refused.err, "input conversion failed")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(on.Path(job))) << "the refused file was saved";
  }
};

const std::vector<std::pair<std::string, std::string>> kBrnoPoints = {
    {"Šumperk_2", "Mezník u cesty"},
    {"Třebíč_3", "Zaměření č. 4"},
    {"Žďár_nad_Sázavou_4", "Hranice pozemků"},
    {"Ďáblice_Ťápnutí_Ňouma_8", "Roh plotu, ř ě ů"}};

TEST_F(KvhostDeclaredCodePage, AFileWhoseDeclaredPageGivesControlCharactersIsRefusedNamingItsPage) {
  const std::vector<std::pair<std::string, std::string>>& points = kBrnoPoints;
  const std::string text = DeclaredFile("ISO-8859-1", "Brno_kancelář.kvp", points);
  const std::string file = Saved(Sanitized(true), text, "WINDOWS-1250", "brno.xml");
  const Outcome refused = Import(Sanitized(true), Quote(file), "brno.kvp");
  // Ť (8D) is a control character in ISO-8859-1 and in Windows-1252 alike.
  Refused(Sanitized(true), refused, "brno.kvp", "the byte 8D is a control character in ISO-8859-1", "WINDOWS-1250");

  // Declared in the page the refusal names, or converted by its iconv and
  // declared UTF-8, the file brings its names and notes whole.
  const std::string declared =
      Plain().WriteFile("brno-declared.xml", Recoded(Declaring(text, "ISO-8859-1", "WINDOWS-1250"), "UTF-8",
                                                     "WINDOWS-1250"));
  const Outcome in_its_page = Plain().Run(ImportOf(Quote(declared)) + " --dump");
  EXPECT_EQ(in_its_page.exit_code, 0) << in_its_page.err;
  HoldsPoints(in_its_page.out, points);
  const std::string converted = FollowTheHint(refused.err, file);
  const std::string utf8 =
      Plain().WriteFile("brno-utf8.xml", Declaring(ReadWholeFile(converted), "ISO-8859-1", "UTF-8"));
  const Outcome converted_in = Plain().Run(ImportOf(Quote(utf8)) + " --dump");
  EXPECT_EQ(converted_in.exit_code, 0) << converted_in.err;
  HoldsPoints(converted_in.out, points);
}

// Each refused by the deliverables' kvhost: Polish of Windows-1250 declared
// ISO-8859-2 (Ś is 8C, a control character there), and a Czech file declared
// Windows-1252, whose Ť (8D) that page lacks: refused in the same words, not
// the parser's ("input conversion failed").
TEST_F(KvhostDeclaredCodePage, EachDeclaredPageThatGivesNoLetterForAByteIsRefused) {
  const struct {
    std::string declared;
    std::string text;
    std::string said;
  } cases[] = {
      {"ISO-8859-2",
       DeclaredFile("ISO-8859-2", "Kielce.kvp", {{"Świętokrzyskie_1", "Granica działki"}, {"Kraków_4", "Słup"}}),
       "the byte 8C is a control character in ISO-8859-2"},
      {"windows-1252", DeclaredFile("windows-1252", "Brno.kvp", {kBrnoPoints[3]}),
       "the byte 8D has no character in windows-1252"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    const std::string file = Saved(Plain(), c.text, "WINDOWS-1250", "declared-" + std::to_string(++n) + ".xml");
    Refused(Plain(), Import(Plain(), Quote(file), "declared.kvp"), "declared.kvp", c.said, "WINDOWS-1250");
  }
}

TEST_F(KvhostDeclaredCodePage, AWesternFileDeclaredIsoLatin1IsReadAsWindows1252WithAWarning) {
  const std::vector<std::pair<std::string, std::string>> points = {
      {"Grenzstein_Größe_1", "„Alte Mühle“ – Preis 12 €"}, {"Zaun_Ecke_2", "Süd – ‚Acker‘ … Ende"}};
  const std::string file =
      Saved(Sanitized(true), DeclaredFile("ISO-8859-1", "Vermessung.kvp", points), "WINDOWS-1252", "german.xml");
  const Outcome imported = Import(Sanitized(true), Quote(file), "german.kvp");
  EXPECT_EQ(imported.exit_code, 3) << imported.err;
  const std::vector<std::string> warnings = kvhost_test::WarningLines(imported.err);
  ASSERT_EQ(warnings.size(), 1u) << imported.err;
  EXPECT_TRUE(Has(warnings[0], "german.xml declares ISO-8859-1")) << warnings[0];
  EXPECT_TRUE(Has(warnings[0], "read as WINDOWS-1252, as browsers read that label")) << warnings[0];
  const Outcome dumped = Sanitized(true).Run("--quiet project dump german.kvp");
  EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
  HoldsPoints(dumped.out, points);
}

// A Portuguese and an Estonian file in Windows-1252 (õ) and a German one in
// ISO-8859-1 whose bytes are all its letters, in one import: no word.
TEST_F(KvhostDeclaredCodePage, FilesWhoseBytesAreTheirDeclaredPagesLettersImportInSilence) {
  const std::vector<std::pair<std::string, std::string>> portuguese = {{"Guimarães_1", "Limite das povoações"},
                                                                       {"Põe_marco_2", "Canto do muro, São João"}};
  const std::vector<std::pair<std::string, std::string>> estonian = {{"Põlva_3", "Piiripunkt õue ääres"},
                                                                     {"Kõrgessaare_4", "Maatüki nurk, šaht"}};
  const std::vector<std::pair<std::string, std::string>> german = {{"Müllerstraße_5", "Grenzstein, Größe ½ m²"}};
  const std::string files =
      Quote(Saved(Sanitized(true), DeclaredFile("windows-1252", "Guimarães.kvp", portuguese), "WINDOWS-1252",
                  "portuguese.xml")) +
      " " +
      Quote(Saved(Sanitized(true), DeclaredFile("Windows-1252", "Põlva.kvp", estonian), "WINDOWS-1252",
                  "estonian.xml")) +
      " " +
      Quote(Saved(Sanitized(true), DeclaredFile("ISO-8859-1", "Bayern.kvp", german), "ISO-8859-1", "latin1.xml"));
  const Outcome imported = Sanitized(true).Run(ImportOf(files) + " --dump");
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  HoldsPoints(imported.out, portuguese);
  HoldsPoints(imported.out, estonian);
  HoldsPoints(imported.out, german);
}

}  // namespace
