// The options a service's page keeps in the user folder: the file when it
// parses, else the module's default text; what the page hands back replaces
// the file whole, and only when it parses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/objcore/app_folders.h"
#include "platform/webview/page_options.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty user folder of its own process, so that test processes running side by
// side do not share a file. Sent runs the module's steps in order: create, load, take the text,
// stopping at the first failure.
class PageOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("page-options-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    SetUserDir(folder_.string() + "/");
    // Asked for after SetUserDir, because the path is built from the user folder.
    path_ = kvweb::OptionsFilePath("pageoptions.xml");
  }
  void TearDown() override {
    // The user folder is a process-wide setting, so it is reset before the folder goes.
    SetUserDir("");
    fs::remove_all(folder_);
  }
  // The text a module sends for the file as it is, or the failure.
  HRESULT Sent(std::string_view default_text, std::string* text) {
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = kvweb::CreateOptionsDocument(&document);
    if (SUCCEEDED(hr)) hr = kvweb::LoadOptionsDocument(document.Get(), path_, default_text);
    if (SUCCEEDED(hr)) hr = kvweb::DocumentText(document.Get(), text);
    return hr;
  }
  std::string File() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  fs::path folder_;
  std::string path_;
};

constexpr char kDefault[] = "<xml><client/></xml>";

TEST_F(PageOptions, TheFileLivesInTheUserFolderUnderTheModulesName) {
  EXPECT_EQ(path_, folder_.string() + "/pageoptions.xml");
}

TEST_F(PageOptions, TheFileIsSentWhenItParsesElseTheDefault) {
  const struct {
    const char* file;  // null: no file
    const char* sent;
  } cases[] = {
      {nullptr, "<xml><client/></xml>\r\n"},
      {"", "<xml><client/></xml>\r\n"},
      {"<xml><client>", "<xml><client/></xml>\r\n"},
      {"<xml><client><station>0759</station></client></xml>",
       "<xml><client><station>0759</station></client></xml>\r\n"},
  };
  // The expected texts end in "\r\n" although neither the files nor the default do. The station's
  // leading zero must survive, as the content is text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "(none)");
    // Removes the file of the case before, so that the null case really finds none.
    fs::remove(path_);
    if (c.file != nullptr) std::ofstream(path_, std::ios::binary) << c.file;
    std::string text;
    ASSERT_EQ(Sent(kDefault, &text), S_OK);
    EXPECT_EQ(text, c.sent);
  }
}

TEST_F(PageOptions, ADefaultThatDoesNotParseFailsWhenTheFileCannotStandIn) {
  std::string text = "untouched";
  // No file was written in this test, so only the default is left, and its element is not closed.
  // The text must then stay as the caller had it.
  EXPECT_EQ(Sent("<xml>", &text), E_FAIL);
  EXPECT_EQ(text, "untouched");
}

TEST_F(PageOptions, WhatThePageHandsBackReplacesTheFileOnlyWhenItParses) {
  ASSERT_EQ(kvweb::SaveOptionsText("<xml><client><a>1</a></client></xml>", path_), S_OK);
  // The stored bytes are the reference for the loop below; the saved form need not equal the
  // input, so only a fragment is looked for.
  const std::string stored = File();
  EXPECT_NE(stored.find("<client><a>1</a></client>"), std::string::npos) << stored;
  // In turn: empty, no markup, a closing tag that does not match, and two root elements.
  for (const char* broken : {"", "not xml", "<xml><client></xml>", "<a/><b/>"}) {
    EXPECT_EQ(kvweb::SaveOptionsText(broken, path_), E_FAIL) << broken;
    EXPECT_EQ(File(), stored) << broken;
  }
}

}  // namespace
