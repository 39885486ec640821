#include <cstdio>
#include <fstream>

#include "platform/ui/answers_file.h"
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

TEST(AnswersFileTest, ParsesCaptionsIdsAndEveryKindOfAnswer) {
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
  EXPECT_EQ(entries[2].id, 5797);
  EXPECT_EQ(entries[2].answer, "path=/data/job one.xml");
  EXPECT_EQ(entries[3].answer, "10018");
  EXPECT_FALSE(entries[4].id.has_value()) << "brackets around text are part of a caption";
  EXPECT_EQ(entries[4].caption, "[Korvel Tools]");
  EXPECT_EQ(entries[5].answer, "field=");
}

TEST(AnswersFileTest, ANameAloneOrAfterPressPressesThatElement) {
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
    EXPECT_TRUE(entries.empty());
  }
}

class AnswersFileLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPromptScript();
    path_ = ::testing::TempDir() + "kvui_answers_" + std::to_string(::getpid()) + ".txt";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    ResetPromptScript();
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
};

TEST_F(AnswersFileLoadTest, LoadedAnswersDriveMessageBoxes) {
  Write("Warning -> Cancel\nWarning -> OK\n");
  std::string error;
  ASSERT_TRUE(LoadAnswersFile(path_, &error)) << error;
  EXPECT_EQ(MessageBox(nullptr, "a", "Warning", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "b", "Warning", MB_OKCANCEL), IDOK);
}

TEST_F(AnswersFileLoadTest, ANameGivenToAMessageBoxCancelsItWithAWarning) {
  Write("Warning -> Maybe\n");
  std::string error;
  ASSERT_TRUE(LoadAnswersFile(path_, &error)) << error;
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
  EXPECT_EQ(error, path_ + ": line 2: missing \"->\"");
  EXPECT_TRUE(UnusedScriptedAnswers().empty());
  EXPECT_FALSE(LoadAnswersFile(path_ + ".missing", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kvui::testing
