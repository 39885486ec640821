// The open-file dialog as a prompt: the scripted answer's files come back
// in the dialog's own multiple-selection form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialogs/file_prompts.h"
#include "platform/ui/prompt_script.h"

namespace {

class FilePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::ResetPromptScript();
    char tmpl[] = "/tmp/kvopen-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* name : {"a.txt", "b.dat", "c"}) std::ofstream(dir_ + "/" + name) << name;
    std::filesystem::create_directory(dir_ + "/sub");
    std::ofstream(dir_ + "/sub/d.txt") << "d";
  }
  void TearDown() override {
    kvui::ResetPromptScript();
    std::filesystem::remove_all(dir_);
  }
  // The files chosen, or nothing when the dialog was cancelled.
  std::optional<std::vector<std::string>> Open(const std::string& answer, DWORD flags, size_t buffer = 8192) {
    kvui::AddScriptedAnswer({"Open", std::nullopt, answer});
    std::vector<char> names(buffer, 'x');
    OPENFILENAME ofn;
    ofn.lpstrFile = names.data();
    ofn.nMaxFile = static_cast<DWORD>(names.size());
    ofn.Flags = flags;
    if (!GetOpenFileName(&ofn)) return std::nullopt;
    return kvdlg::ReadChosenFiles(names.data(), names.size());
  }
  std::string dir_;
};

constexpr DWORD kMulti = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

TEST_F(FilePromptTest, ChosenFilesComeBackAsFolderAndNames) {
  const std::string a = dir_ + "/a.txt", b = dir_ + "/b.dat", c = dir_ + "/c";
  EXPECT_EQ(Open(a + " | " + b + "|" + c, kMulti), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(Open(a, kMulti), std::vector<std::string>{a});
  const std::vector<kvui::PromptRecord> transcript = kvui::PromptTranscript();
  ASSERT_EQ(transcript.size(), 2u);
  EXPECT_EQ(transcript[0].kind, "OpenFile");
  EXPECT_TRUE(transcript[0].warning.empty());
}

TEST_F(FilePromptTest, AnswersTheDialogCouldNotGiveCancelIt) {
  const std::string a = dir_ + "/a.txt";
  struct Case {
    std::string answer;
    DWORD flags;
  } cases[] = {
      {a + "|" + dir_ + "/b.dat", OFN_EXPLORER | OFN_FILEMUSTEXIST},  // several without multiple selection
      {a + "|" + dir_ + "/sub/d.txt", kMulti},                       // two folders
      {dir_ + "/missing", kMulti},                                    // no such file
      {dir_ + "/sub", kMulti},                                        // a folder
      {"a.txt", kMulti},                                              // relative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    kvui::ResetPromptScript();
    EXPECT_FALSE(Open(c.answer, c.flags).has_value());
    ASSERT_EQ(kvui::PromptTranscript().size(), 1u);
    EXPECT_FALSE(kvui::PromptTranscript()[0].warning.empty());
  }
  kvui::ResetPromptScript();
  EXPECT_FALSE(Open("Cancel", kMulti).has_value());
  EXPECT_TRUE(kvui::PromptTranscript()[0].warning.empty());
}

TEST_F(FilePromptTest, NamesLongerThanTheBufferFailWithTheDialogsError) {
  EXPECT_FALSE(Open(dir_ + "/a.txt", kMulti, 8).has_value());
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // A list cut short without its end gives only what ended inside.
  const char cut[] = {'/', 'd', '\0', 'a', '\0', 'b'};
  EXPECT_EQ(kvdlg::ReadChosenFiles(cut, sizeof cut), std::vector<std::string>{"/d/a"});
}

}  // namespace
