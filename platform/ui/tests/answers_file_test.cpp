/*
 * Checks how a text of "caption -> answer" lines becomes scripted answers for prompts. The first
 * tests hand strings straight to ParseAnswers and compare the entries, or the exact error text,
 * that come back. The fixture at the end writes real files, loads them with LoadAnswersFile and
 * lets message boxes use up the answers. That script is shared state which outlives a test, so the
 * fixture resets it before and after each one.
 */
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/answers_file.h"
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

TEST(AnswersFileTest, ParsesCaptionsIdsAndEveryKindOfAnswer) {
  // Eight lines give six entries, since the comment and the blank line make none. Both line
  // endings are mixed on purpose: a carriage return left on "cancel" would fail the comparison.
  const char* text =
      "# answers for the sample job\r\n"
      "\n"
      "Warning -> OK\n"
      "  Fatal Error   ->   cancel  \r\n"
      "[5797] -> path=/data/job one.xml\n"
      "Choose -> 10018\n"
      "[Korvel Tools] -> Yes\n"
      "Name ->  field=\n";
  std::vector<ScriptedAnswer> entries;
  std::string error;
  ASSERT_TRUE(ParseAnswers(text, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].caption, "Warning");
  EXPECT_EQ(entries[0].answer, "OK");
  EXPECT_EQ(entries[1].caption, "Fatal Error");
  EXPECT_EQ(entries[1].answer, "cancel");
  // Digits in brackets become a numeric id instead of a caption.
  EXPECT_EQ(entries[2].id, 5797);
  // Only the ends of an answer are trimmed; the space inside the path stays.
  EXPECT_EQ(entries[2].answer, "path=/data/job one.xml");
  EXPECT_EQ(entries[3].answer, "10018");
  EXPECT_FALSE(entries[4].id.has_value()) << "brackets around text are part of a caption";
  EXPECT_EQ(entries[4].caption, "[Korvel Tools]");
  // Nothing after "=" is still an answer, unlike nothing after "->", which is refused.
  EXPECT_EQ(entries[5].answer, "field=");
}

TEST(AnswersFileTest, ANameAloneOrAfterPressPressesThatElement) {
  // The word "press" is dropped only when blanks and a name follow it. Its case does not matter,
  // and a tab separates as well as a space.
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"Options -> Apply", "Apply"},
      {"Options -> press Use elevation mask", "Use elevation mask"},
      {"Options -> PRESS\t Apply ", "Apply"},
      {"Options -> press OK", "OK"},        // a button stays a button
      {"Options -> press press", "press"},  // an element named "press"
      {"Options -> pressure", "pressure"},  // a name that only starts like it
  };
  for (const auto& c : cases) {
    std::vector<ScriptedAnswer> entries;
    std::string error;
    ASSERT_TRUE(ParseAnswers(c.line, &entries, &error)) << c.line << ": " << error;
    // ASSERT rather than EXPECT, because entries[0] below would be out of bounds on an empty
    // vector.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].answer, c.answer) << c.line;
  }
}

TEST(AnswersFileTest, RefusesMalformedLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Warning OK\n", "line 1: missing \"->\""},
      {"# c\n -> OK\n", "line 2: missing caption or id before \"->\""},
      {"Warning ->\n", "line 1: missing answer after \"->\""},
      {"a -> OK\nb -> c -> OK\n", "line 2: more than one \"->\""},
      {"Warning -> press  \n", "line 1: missing name after \"press\""},
      {"Warning -> press a=b\n", "line 1: a name to press cannot hold \"=\""},
      {"Warning -> =x\n", "line 1: unknown answer \"=x\""},
      {"\n\n[0] -> OK\n", "line 3: bad prompt id \"[0]\""},
      {"[99999999999] -> OK\n", "line 1: bad prompt id \"[99999999999]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ScriptedAnswer> entries;
    std::string error;
    EXPECT_FALSE(ParseAnswers(c.text, &entries, &error));
    EXPECT_EQ(error, c.error);
    // In the "a -> OK" case the first line is good, yet its entry must not come back: a failed
    // parse yields nothing.
    EXPECT_TRUE(entries.empty());
  }
}

// Editors on some systems save UTF-8 with a byte order mark first: it is no
// part of the first line, wherever that line's key or answer begins. Only
// the mark at the very start is passed over.
TEST(AnswersFileTest, AByteOrderMarkFirstIsNoPartOfTheFirstLine) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> entries;  // caption, answer
  };
  const Case cases[] = {
      {bom + "Warning -> OK\n", {{"Warning", "OK"}}},
      {bom + "Warning -> OK\r\nSelect Points -> Layer=Topo\r\n", {{"Warning", "OK"}, {"Select Points", "Layer=Topo"}}},
      {bom + "# a comment first\nWarning -> OK\n", {{"Warning", "OK"}}},
      {bom + "  Grüße -> Name=Ωμέγα 测量点\n", {{"Grüße", "Name=Ωμέγα 测量点"}}},
      {bom, {}},
      // A mark further on is text like any other.
      {"Warning -> OK\n" + bom + "Note -> OK\n", {{"Warning", "OK"}, {bom + "Note", "OK"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ScriptedAnswer> entries;
    std::string error;
    ASSERT_TRUE(ParseAnswers(c.text, &entries, &error)) << error;
    // Caption and answer are copied into pairs so that one comparison covers count, order and
    // content.
    std::vector<std::pair<std::string, std::string>> got;
    for (const ScriptedAnswer& entry : entries) got.emplace_back(entry.caption, entry.answer);
    EXPECT_EQ(got, c.entries);
  }
  // A caption taken with the mark would never match its prompt.
  std::vector<ScriptedAnswer> entries;
  std::string error;
  ASSERT_TRUE(ParseAnswers(bom + "Warning -> OK\n", &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  // Comparing sizes shows up the three bytes of a mark, which are invisible when a caption is
  // printed in a failure message.
  EXPECT_EQ(entries[0].caption.size(), std::string("Warning").size());
}

// The answers are UTF-8 text; a file saved as UTF-16 (as some editors save
// "Unicode" text) is refused as a whole, saying so, rather than read as a
// first line without an arrow.
TEST(AnswersFileTest, Utf16TextIsRefusedSayingWhatItIs) {
  // Widens ASCII to UTF-16 by putting a zero byte beside each character: "A" becomes 41 00 in
  // little-endian order and 00 41 in big-endian.
  const auto utf16 = [](const std::string& ascii, bool big_endian) {
    std::string bytes;
    for (const char c : ascii) {
      // The zero is built as a one-character string because a "\0" literal, read as a C string,
      // would be empty.
      bytes += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return bytes;
  };
  const std::string answers = "Select Points -> Layer=Topo\r\nSelect Points -> OK\r\n";
  const std::string convert = "; answers are read as UTF-8 text ('iconv -f UTF-16 -t UTF-8' converts it)";
  struct Case {
    std::string text;
    std::string error;
  };
  // A byte order mark is reported for the file as a whole. Without one, the first NUL byte gives
  // the text away, and the error names its line: 1 when all of it is UTF-16, 2 when a plain line
  // comes first.
  const Case cases[] = {
      {"\xFF\xFE" + utf16(answers, false), "the file is UTF-16 text (it begins with the byte order mark FF FE)" + convert},
      {"\xFE\xFF" + utf16(answers, true), "the file is UTF-16 text (it begins with the byte order mark FE FF)" + convert},
      {utf16(answers, false), "line 1: it holds a NUL byte, as UTF-16 text does" + convert},
      {"Warning -> OK\n" + utf16("Note -> OK\n", false), "line 2: it holds a NUL byte, as UTF-16 text does" + convert},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedAnswer> entries;
    std::string error;
    EXPECT_FALSE(ParseAnswers(c.text, &entries, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(entries.empty());
  }
}

class AnswersFileLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPromptScript();
    // The process id in the name keeps test processes running at the same time off each other's
    // file.
    path_ = ::testing::TempDir() + "kvui_answers_" + std::to_string(::getpid()) + ".txt";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    ResetPromptScript();
  }
  // Binary mode writes the line endings as given. The stream is a temporary, so it is flushed and
  // closed by the end of the statement, before a test loads the file.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
};

TEST_F(AnswersFileLoadTest, LoadedAnswersDriveMessageBoxes) {
  Write("Warning -> Cancel\nWarning -> OK\n");
  std::string error;
  ASSERT_TRUE(LoadAnswersFile(path_, &error)) << error;
  // Two answers share one caption and are used in file order, one for each box: first Cancel, then
  // OK.
  EXPECT_EQ(MessageBox(nullptr, "a", "Warning", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "b", "Warning", MB_OKCANCEL), IDOK);
}

TEST_F(AnswersFileLoadTest, ANameGivenToAMessageBoxCancelsItWithAWarning) {
  Write("Warning -> Maybe\n");
  std::string error;
  ASSERT_TRUE(LoadAnswersFile(path_, &error)) << error;
  // The parser cannot know what kind of prompt will come, so "Maybe" loads without error and fails
  // only when the box has no such button.
  EXPECT_EQ(MessageBox(nullptr, "a", "Warning", MB_OKCANCEL), IDCANCEL);
  std::vector<PromptRecord> prompts = PromptTranscript();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_FALSE(prompts[0].warning.empty());
  EXPECT_TRUE(UnusedScriptedAnswers().empty());  // used up all the same
}

TEST_F(AnswersFileLoadTest, AFileWithOneBadLineAddsNothing) {
  Write("Warning -> OK\nbroken\n");
  std::string error;
  EXPECT_FALSE(LoadAnswersFile(path_, &error));
  // LoadAnswersFile puts the path in front of the parser's own message.
  EXPECT_EQ(error, path_ + ": line 2: missing \"->\"");
  // The good first line must not have reached the script either.
  EXPECT_TRUE(UnusedScriptedAnswers().empty());
  EXPECT_FALSE(LoadAnswersFile(path_ + ".missing", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kvui::testing
