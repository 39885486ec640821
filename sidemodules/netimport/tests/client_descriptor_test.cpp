// The client descriptor: what is posted is the options file the page last
// saved (or the default document) with the four client elements after
// whatever the page put under "client"; an xmllint of the text and the
// table of values judge it.
#include "sidemodules/netimport/client_descriptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/objcore/app_folders.h"
#include "platform/objcore/edition.h"
#include "platform/objcore/resources.h"

namespace netimport {
namespace {

namespace fs = std::filesystem;

class ClientDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-netimport-desc-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    setenv("KV_USER_DIR", (dir_.string() + "/").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KV_USER_DIR");
    SetThreadLocale(0x0409);
    SetKorvelTools(true);
    fs::remove_all(dir_);
  }
  static std::string Client(const std::string& language, const std::string& version) {
    return "<language>" + language + "</language><version>" + version + "</version><software>" + GetAppName() +
           "</software><debug>0</debug>";
  }
  fs::path dir_;
};

// The document's text as the DOM writes it (with its line end) is what is
// posted.
TEST_F(ClientDescriptor, WithoutAnOptionsFileTheDefaultDocumentGetsTheFourElements) {
  EXPECT_EQ(OptionsFilePath(), dir_.string() + "/netimportoptions.xml");
  for (const bool korvel : {true, false}) {
    SetKorvelTools(korvel);
    SetThreadLocale(korvel ? 0x0409 : 0x10407);  // the sort id above the low 16 bits is not written
    std::string text;
    ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &text), S_OK);
    EXPECT_EQ(text, "<xml version=\"1.0\" encoding=\"UTF-8\"><client>" +
                        Client(korvel ? "1033" : "1031", korvel ? "7" : "7.1") + "</client></xml>\r\n");
  }
}

TEST_F(ClientDescriptor, ThePagesSavedOptionsComeBackWithTheModuleElementsAfterTheirs) {
  ASSERT_EQ(SaveOptionsText("<xml><client><station>0759</station><language>9</language></client><extra a=\"&amp;\"/></xml>",
                            OptionsFilePath()),
            S_OK);
  std::string text;
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &text), S_OK);
  EXPECT_EQ(text, "<xml><client><station>0759</station><language>9</language>" + Client("1033", "7") +
                      "</client><extra a=\"&amp;\"/></xml>\r\n");

  // A document without "client" gets one at the end of its root.
  ASSERT_EQ(SaveOptionsText("<xml><other/></xml>", OptionsFilePath()), S_OK);
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &text), S_OK);
  EXPECT_EQ(text, "<xml><other/><client>" + Client("1033", "7") + "</client></xml>\r\n");
}

TEST_F(ClientDescriptor, OptionsThatDoNotParseNeitherReplaceTheFileNorBreakTheDescriptor) {
  ASSERT_EQ(SaveOptionsText("<xml><client><a>1</a></client></xml>", OptionsFilePath()), S_OK);
  for (const char* bad : {"", "<xml><client>", "not xml at all", "<a></b>"})
    EXPECT_EQ(SaveOptionsText(bad, OptionsFilePath()), E_FAIL) << bad;
  std::string text;
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &text), S_OK);
  EXPECT_NE(text.find("<a>1</a>"), std::string::npos) << text;

  // A file broken from outside counts as missing: the default document.
  std::ofstream(OptionsFilePath(), std::ios::trunc) << "<xml><client>";
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &text), S_OK);
  EXPECT_EQ(text.rfind("<xml version=\"1.0\" encoding=\"UTF-8\"><client><language>", 0), 0u) << text;
}

}  // namespace
}  // namespace netimport
