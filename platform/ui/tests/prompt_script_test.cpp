/*
 * Checks how scripted answers stand in for the user when a message box or other prompt comes up.
 * AddScriptedAnswer queues entries of caption, optional id and answer; MessageBox and AnswerPrompt
 * take the first entry that matches and use it up. What happened can then be read from
 * PromptTranscript, what was left over from UnusedScriptedAnswers, and warnings also go to a sink
 * if one is set. The script is shared by the whole process, so it has to be reset around each
 * test.
 */
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

class PromptScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPromptScript(); }
  void TearDown() override { ResetPromptScript(); }
};

TEST_F(PromptScriptTest, MessageBoxTakesTheScriptedButtonWhenTheBoxHasIt) {
  struct Case {
    UINT type;
    const char* answer;
    int32_t expected;
    bool warned;
  };
  // Button names match whatever their case, and a button's number works too: "4" is IDRETRY. A
  // warned case expects IDCANCEL even where the box has no Cancel button, as with MB_OK answered
  // by "Yes".
  const Case cases[] = {
      {MB_OKCANCEL | MB_ICONWARNING, "OK", IDOK, false},
      {MB_OKCANCEL, "cancel", IDCANCEL, false},
      {MB_YESNO | MB_ICONQUESTION, "Yes", IDYES, false},
      {MB_YESNO, "no", IDNO, false},
      {MB_YESNOCANCEL, "Cancel", IDCANCEL, false},
      {MB_ABORTRETRYIGNORE, "Retry", IDRETRY, false},
      {MB_RETRYCANCEL, "4", IDRETRY, false},
      {MB_OK | MB_ICONERROR, "OK", IDOK, false},
      // Answers the box cannot give are script errors: Cancel and a warning.
      {MB_OK, "Yes", IDCANCEL, true},
      {MB_YESNO, "OK", IDCANCEL, true},
      {MB_OKCANCEL, "path=/tmp/x", IDCANCEL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " for type " + std::to_string(c.type));
    // Starts each case with an empty transcript, so that the size check below counts one box.
    ResetPromptScript();
    AddScriptedAnswer({"Warning", std::nullopt, c.answer});
    EXPECT_EQ(MessageBox(nullptr, "Delete the selected objects?", "Warning", c.type), c.expected);
    std::vector<PromptRecord> transcript = PromptTranscript();
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript[0].warning.empty(), !c.warned) << transcript[0].warning;
    EXPECT_TRUE(UnusedScriptedAnswers().empty()) << "a refused answer is used up all the same";
  }
}

TEST_F(PromptScriptTest, UnansweredPromptIsCancelledWithAWarning) {
  std::vector<std::string> sunk;
  // The sink holds a reference to a local vector, so it must not be called once the test body has
  // returned.
  SetPromptWarningSink([&](const std::string& warning) { sunk.push_back(warning); });
  AddScriptedAnswer({"Some other caption", std::nullopt, "OK"});
  // The one entry has another caption, so it does not match and stays unused. The box has just an
  // OK button, yet the result is IDCANCEL, which lets a caller tell a missing answer from a
  // confirmed one.
  EXPECT_EQ(MessageBox(nullptr, "RunProcess failed", "Fatal Error", MB_OK | MB_ICONERROR), IDCANCEL);
  std::vector<PromptRecord> transcript = PromptTranscript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0].kind, "MessageBox");
  EXPECT_EQ(transcript[0].caption, "Fatal Error");
  EXPECT_EQ(transcript[0].text, "RunProcess failed");
  EXPECT_TRUE(transcript[0].answer.empty());
  EXPECT_NE(transcript[0].warning.find("Fatal Error"), std::string::npos);
  // The sink gets the very text that the transcript keeps, and gets it once.
  EXPECT_EQ(sunk, std::vector<std::string>{transcript[0].warning});
  EXPECT_EQ(UnusedScriptedAnswers().size(), 1u);
}

TEST_F(PromptScriptTest, RefusedValueAnswerKeepsItsValueOutOfTheWarning) {
  std::vector<std::string> sunk;
  SetPromptWarningSink([&](const std::string& warning) { sunk.push_back(warning); });
  // A name=value answer does not fit a message box and is refused. The warning may name the field
  // but must show dots for the value, since warnings can end up in logs.
  AddScriptedAnswer({"Warning", std::nullopt, "Password=s3cret"});
  EXPECT_EQ(MessageBox(nullptr, "Remove the user?", "Warning", MB_OKCANCEL), IDCANCEL);
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_EQ(sunk[0].find("s3cret"), std::string::npos) << sunk[0];
  EXPECT_NE(sunk[0].find("Password=..."), std::string::npos) << sunk[0];
}

TEST_F(PromptScriptTest, AnswersAreUsedOnceInScriptOrder) {
  AddScriptedAnswer({"Warning", std::nullopt, "Cancel"});
  AddScriptedAnswer({"Report name", std::nullopt, "OK"});
  AddScriptedAnswer({"Warning", std::nullopt, "OK"});
  EXPECT_EQ(MessageBox(nullptr, "first", "Warning", MB_OKCANCEL), IDCANCEL);
  // Skips the "Report name" entry, which stays in the script, and takes the second "Warning"
  // entry.
  EXPECT_EQ(MessageBox(nullptr, "second", "Warning", MB_OKCANCEL), IDOK);
  // No "Warning" entry is left. The result equals that of the first box, so it is the warning in
  // the transcript that tells a missing answer from a scripted Cancel.
  EXPECT_EQ(MessageBox(nullptr, "third", "Warning", MB_OKCANCEL), IDCANCEL);
  std::vector<ScriptedAnswer> unused = UnusedScriptedAnswers();
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0].caption, "Report name");
  std::vector<PromptRecord> transcript = PromptTranscript();
  ASSERT_EQ(transcript.size(), 3u);
  EXPECT_EQ(transcript[1].answer, "OK");
  EXPECT_FALSE(transcript[2].warning.empty());
}

TEST_F(PromptScriptTest, IdEntriesMatchPromptsByIdOnly) {
  AddScriptedAnswer({"", 5797, "path=/data/a.xml"});
  AddScriptedAnswer({"Open", std::nullopt, "path=/data/b.xml"});
  // Takes the entry with id 5797. The next call has id 0 and is served by its caption, which uses
  // up the script, so the third prompt gets nullopt although its id and caption were both known
  // before.
  EXPECT_EQ(AnswerPrompt("FileDialog", "Open", 5797, ""), "path=/data/a.xml");
  EXPECT_EQ(AnswerPrompt("FileDialog", "Open", 0, ""), "path=/data/b.xml");
  EXPECT_EQ(AnswerPrompt("Menu", "Open", 5797, ""), std::nullopt);
  EXPECT_EQ(MessageBox(nullptr, "x", nullptr, MB_OK), IDCANCEL);
  EXPECT_EQ(PromptTranscript().back().caption, "Error") << "a box without caption reads \"Error\"";
}

TEST_F(PromptScriptTest, PromptsFromSeveralThreadsAreAllRecorded) {
  // 4 threads times 10 boxes need exactly these 40 entries. They are identical, so it does not
  // matter which thread takes which; a lost entry would make some box return IDCANCEL, and one
  // handed out twice would leave another unused.
  for (int i = 0; i < 40; ++i) AddScriptedAnswer({"Error", std::nullopt, "OK"});
  std::vector<std::thread> threads;
  std::atomic<int> oks{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) oks += MessageBox(nullptr, "x", "Error", MB_OK) == IDOK;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(oks.load(), 40);
  EXPECT_EQ(PromptTranscript().size(), 40u);
  EXPECT_TRUE(UnusedScriptedAnswers().empty());
}

}  // namespace
}  // namespace kvui::testing
