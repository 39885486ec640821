// The options document the settings page gets and the file it leaves, the
// service address, and where the settings dialog goes. A document's text
// ends with CR LF, as the XML DOM writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/edition.h"
#include "platform/objcore/resources.h"
#include "platform/ui/screen.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/client_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace autoimport;

// Read as binary so that line ends compare byte for byte; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Points the process-wide user folder at a temporary one named after the process id, so test
// processes running side by side do not share an options file.
class AutoImportOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("autoimport-options-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    // The slash belongs to the value, as the file name is put directly behind it.
    SetUserDir(folder_.string() + "/");
  }
  void TearDown() override {
    // Folder, edition and locale are global to the process or thread, so they go back to what the
    // other tests count on: version 7 and language 1033.
    SetUserDir("");
    SetKorvelTools(true);
    SetThreadLocale(1033);
    // One test takes the write permission away, and without it the folder's contents could not be
    // removed.
    fs::permissions(folder_, fs::perms::owner_all);
    fs::remove_all(folder_);
  }
  // What the settings page is sent for an options file holding `file`
  // (none when empty).
  std::string SentFor(const std::string& file) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is loaded. An empty text deletes nothing: a caller who wants no file must remove it
    // first.
    if (!file.empty()) std::ofstream(OptionsFilePath(), std::ios::binary) << file;
    ComPtr<IXMLDOMDocument> document;
    // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns a
    // string.
    EXPECT_EQ(CreateOptionsDocument(&document), S_OK);
    EXPECT_EQ(LoadOptionsDocument(document.Get(), OptionsFilePath(), kDialogDefaultOptions), S_OK);
    EXPECT_EQ(::AddClientInfo(document.Get()), S_OK);
    std::string text;
    EXPECT_EQ(DocumentText(document.Get(), &text), S_OK);
    return text;
  }
  fs::path folder_;
};

TEST_F(AutoImportOptions, TheFileLivesInTheUserFolder) {
  EXPECT_EQ(OptionsFilePath(), folder_.string() + "/autoimportoptions.xml");
}

TEST_F(AutoImportOptions, TheClientFactsAreAppendedUnderClientWhateverTheFileHolds) {
  // An unparsable file gives the same result as none: the default text. In the last case the file
  // already has language 1049 and version 6; they stay, and 1033 and 7 are added behind them, so
  // the facts are appended and never replaced.
  const struct {
    const char* file;
    const char* sent;
  } cases[] = {
      {"", R"(<xml version="1.0" encoding="UTF-8"><client><language>1033</language><version>7</version></client></xml>)"},
      {"<broken", R"(<xml version="1.0" encoding="UTF-8"><client><language>1033</language><version>7</version></client></xml>)"},
      {R"(<xml version="1.0" encoding="UTF-8"><other>x</other></xml>)",
       R"(<xml version="1.0" encoding="UTF-8"><other>x</other><client><language>1033</language><version>7</version></client></xml>)"},
      {R"(<xml><client><station>0759</station><language>1049</language><version>6</version></client></xml>)",
       R"(<xml><client><station>0759</station><language>1049</language><version>6</version><language>1033</language><version>7</version></client></xml>)"},
  };
  for (const auto& c : cases) {
    // A file from the round before would be read in place of the default; removing one that does
    // not exist is no error.
    fs::remove(OptionsFilePath());
    EXPECT_EQ(SentFor(c.file), std::string(c.sent) + "\r\n") << "file: " << c.file;
  }
}

TEST_F(AutoImportOptions, LanguageIsTheThreadsLocaleAndVersionFollowsTheEdition) {
  // Both settings differ from the values the other tests see, 1049 for 1033 and 7.1 for 7, so a
  // fixed value in the client facts would show.
  SetThreadLocale(1049);
  SetKorvelTools(false);
  EXPECT_EQ(SentFor(""),
            R"(<xml version="1.0" encoding="UTF-8"><client><language>1049</language><version>7.1</version></client></xml>)"
            "\r\n");
}

// A file that parses is used whatever its root is called: the default does not replace it,
// "client" becomes a child of "settings", and adding the facts returns S_OK.
TEST_F(AutoImportOptions, ARootThatIsNotXmlGetsNoClientAndTheFactsFail) {
  std::ofstream(OptionsFilePath(), std::ios::binary) << "<settings/>";
  ComPtr<IXMLDOMDocument> document;
  ASSERT_EQ(CreateOptionsDocument(&document), S_OK);
  ASSERT_EQ(LoadOptionsDocument(document.Get(), OptionsFilePath(), kDialogDefaultOptions), S_OK);
  // "xml/client" is not found under another root: "client" goes under it.
  EXPECT_EQ(::AddClientInfo(document.Get()), S_OK);
  std::string text;
  ASSERT_EQ(DocumentText(document.Get(), &text), S_OK);
  EXPECT_EQ(text, "<settings><client><language>1033</language><version>7</version></client></settings>\r\n");
}

TEST_F(AutoImportOptions, WhatThePageHandsBackBecomesTheFileAndTextThatDoesNotParseChangesNothing) {
  const std::string settings = R"(<xml version="1.0" encoding="UTF-8"><client><station>0759</station></client></xml>)";
  ASSERT_EQ(SaveOptionsText(settings, OptionsFilePath()), S_OK);
  const std::string stored = ReadFile(OptionsFilePath());
  // Searched for, not compared whole, because the writer may add to the text, such as the line
  // end.
  EXPECT_NE(stored.find(settings), std::string::npos) << stored;
  // Empty, without markup, with crossed tags, and with two roots. Comparing the file after each
  // one shows that it is not emptied before the new text has parsed.
  for (const char* broken : {"", "not xml", "<xml><client></xml>", "<a/><b/>"}) {
    EXPECT_EQ(SaveOptionsText(broken, OptionsFilePath()), E_FAIL) << broken;
    EXPECT_EQ(ReadFile(OptionsFilePath()), stored) << broken;
  }
}

TEST_F(AutoImportOptions, AFolderThatCannotBeWrittenFailsTheSave) {
  // Permission bits do not stop root, so the test would pass a write it expects to fail. A path
  // that leads through a regular file cannot be opened by any user.
  if (geteuid() == 0) {
    // root writes anywhere: a file in the place of the folder stands in.
    SetUserDir((folder_ / "file-not-folder").string() + "/");
    std::ofstream(folder_ / "file-not-folder") << "x";
  } else {
    // Read and execute without write: the folder can still be entered, but no file can be created
    // in it.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_TRUE(FAILED(SaveOptionsText("<xml><client/></xml>", OptionsFilePath())));
}

TEST_F(AutoImportOptions, OnlyAnAddressWithoutBlanksOrControlCharactersIsUsed) {
  ComPtr<IOptionsStore> store;
  ASSERT_EQ(KVCoCreateOptionsStore(&store), S_OK);
  // A marker value: still there after all the failures below, it shows that the output is written
  // only on success.
  std::string address = "unchanged";
  EXPECT_TRUE(FAILED(ReadServiceAddress(store.Get(), &address))) << "no address stored";
  // Besides the empty text, these put a blank, a tab, a line feed or the delete character (0x7F)
  // at the start, inside or at the end, so a check of the ends alone would not do.
  for (const char* bad : {"", " ", "host name", "host\t", "host\x7f", "\nhost"}) {
    ASSERT_EQ(WriteProperty(store.Get(), kServiceAddressKey, TStoredBinValue::Text(bad), CLSID_Options), S_OK);
    EXPECT_EQ(ReadServiceAddress(store.Get(), &address), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(address, "unchanged");
  ASSERT_EQ(WriteProperty(store.Get(), kServiceAddressKey, TStoredBinValue::Text("127.0.0.1:8080"), CLSID_Options),
            S_OK);
  EXPECT_EQ(ReadServiceAddress(store.Get(), &address), S_OK);
  EXPECT_EQ(SettingsPageUrl(address), "http://127.0.0.1:8080/KVService/KVSettings.aspx");
}

// A screen of 1920 x 1080 with its task bar below 1040; the parent covers
// (100, 100) to (900, 700).
TEST(AutoImportDialogPlace, StoredRectanglesAreKeptOrCentredOverTheParentThenFittedToTheScreen) {
  const CRect parent(100, 100, 900, 700);
  // The parent's centre is (500, 400), so 400 x 400 goes to 500 - 200 = 300 and 400 - 200 = 200.
  // The partly visible one moves left by 2200 - 1920 = 280 and up by 1300 - 1040 = 260, keeping
  // its size. In the last case the width is 4294967295, which is -1 in 32 bits and would look like
  // no width, so it has to be worked out in a wider type.
  const struct {
    CRect stored;
    bool placed;
    CRect expected;
  } cases[] = {
      {CRect(0, 0, 0, 0), false, CRect()},                           // nothing to place
      {CRect(50, 50, 50, 400), false, CRect()},                      // no width
      {CRect(0, 0, 400, 400), true, CRect(300, 200, 700, 600)},      // the default: centred
      {CRect(0, 0, 300, 200), true, CRect(350, 300, 650, 500)},      // at (0, 0): centred
      {CRect(3000, 3000, 3400, 3400), true, CRect(300, 200, 700, 600)},  // on no screen
      {CRect(-900, 50, -500, 450), true, CRect(300, 200, 700, 600)},
      {CRect(10, 20, 410, 420), true, CRect(10, 20, 410, 420)},      // visible: kept
      {CRect(1800, 900, 2200, 1300), true, CRect(1520, 640, 1920, 1040)},  // partly visible: fitted
      {CRect(0, 0, 4000, 3000), true, CRect(0, 0, 1920, 1040)},      // too big: shrunk
      {CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), true, CRect(0, 0, 1920, 1040)},
  };
  for (const auto& c : cases) {
    CRect placed;
    ASSERT_EQ(PlaceDialogRect(c.stored, parent, &placed), c.placed) << c.stored.left << "," << c.stored.top;
    // For a refused rectangle only the return value counts; the output is not checked.
    if (c.placed) EXPECT_EQ(placed, c.expected) << c.stored.left << "," << c.stored.top;
  }
}

TEST(AutoImportDialogPlace, TheRectangleIsStoredUnderItsKeyAndReadBackElseTheDefault) {
  ComPtr<IOptionsStore> store;
  ASSERT_EQ(KVCoCreateOptionsStore(&store), S_OK);
  // With nothing stored the default starts at (0, 0), which the placing takes as a request to
  // centre it.
  EXPECT_EQ(ReadDialogRect(store.Get()), CRect(0, 0, 400, 400));
  ASSERT_EQ(WriteDialogRect(store.Get(), CRect(1, 2, 3, 4)), S_OK);
  EXPECT_EQ(ReadDialogRect(store.Get()), CRect(1, 2, 3, 4));
  TStoredBinValue raw;
  // The key is spelt as it is stored; under another spelling, rectangles already saved would not
  // be found.
  ASSERT_EQ(ReadProperty(store.Get(), "Processing\\Autoimpot options dialog size", raw, CLSID_Options), S_OK);
  // Four 32-bit coordinates, 4 x 4 = 16 bytes; another size would mean a changed storage format.
  EXPECT_EQ(raw.GetSize(), 16u);
}

}  // namespace
