#include "platform/objcore/error_reporter.h"

#include <gtest/gtest.h>

#include "platform/com/win32_errors.h"
#include "platform/ui/prompt_script.h"

namespace {

constexpr HRESULT kEarthMissing = MakeHResult(0x80041101u);
constexpr HRESULT kEarthNotStarted = MakeHResult(0x80041102u);

// A module's reporter with texts for its own codes only.
class EarthReporter : public TErrorReporter {
 public:
  YString GetErrorMessage(HRESULT code) const override {
    if (code == kEarthMissing) return "Google Earth not installed or it's old version installed";
    if (code == kEarthNotStarted) return "Couldn't start Google Earth";
    return {};
  }
};

class Overriding : public TErrorReporter {
 public:
  YString GetErrorMessage(HRESULT code) const override { return code == kEarthMissing ? "newer %1" : ""; }
};

TEST(ErrorReporterTest, TextsComeFromTheNewestReporterThatKnowsTheCodeElseFromTheLibrary) {
  EXPECT_EQ(TErrorReporter::ErrorToText(kEarthMissing, "", "", ""), "Error 0x80041101");
  {
    EarthReporter earth;
    EXPECT_EQ(TErrorReporter::ErrorToText(kEarthMissing, "", "", ""),
              "Google Earth not installed or it's old version installed");
    EXPECT_EQ(TErrorReporter::ErrorToText(kEarthNotStarted, nullptr, nullptr, nullptr), "Couldn't start Google Earth");
    EXPECT_EQ(TErrorReporter::ErrorToText(E_OUTOFMEMORY, "", "", ""),
              "Not enough memory resources are available to complete this operation.");
    {
      Overriding newer;
      EXPECT_EQ(TErrorReporter::ErrorToText(kEarthMissing, "one", "", ""), "newer one");
      EXPECT_EQ(TErrorReporter::ErrorToText(kEarthNotStarted, "", "", ""), "Couldn't start Google Earth");
    }
    EXPECT_EQ(TErrorReporter::ErrorToText(kEarthMissing, "one", "", ""),
              "Google Earth not installed or it's old version installed");
  }
  // A reporter that ended (its module unloaded) is never asked again.
  EXPECT_EQ(TErrorReporter::ErrorToText(kEarthMissing, "", "", ""), "Error 0x80041101");
  EXPECT_EQ(TErrorReporter::ErrorToText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "", "", ""),
            "The system cannot find the file specified.");
}

// The storage and the file layers answer errno as these codes; a host that
// prints a failure must find words for each of them.
TEST(ErrorReporterTest, StorageAndFileSystemCodesHaveWords) {
  const HRESULT codes[] = {STG_E_FILENOTFOUND,     STG_E_PATHNOTFOUND,     STG_E_ACCESSDENIED,
                           STG_E_SHAREVIOLATION,   STG_E_MEDIUMFULL,       STG_E_TOOMANYOPENFILES,
                           STG_E_INVALIDNAME,      STG_E_INSUFFICIENTMEMORY, STG_E_WRITEFAULT,
                           STG_E_READFAULT,        STG_E_FILEALREADYEXISTS, STG_E_DOCFILECORRUPT,
                           STG_E_INVALIDHEADER,    E_ABORT,
                           HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), HRESULT_FROM_WIN32(ERROR_DISK_FULL),
                           HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE),
                           HRESULT_FROM_WIN32(ERROR_DIRECTORY), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE),
                           HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)};
  for (HRESULT code : codes) {
    const YString text = TErrorReporter::ErrorToText(code, nullptr, nullptr, nullptr);
    EXPECT_EQ(text.rfind("Error 0x", 0), std::string::npos) << std::hex << code << ": " << text;
  }
  EXPECT_EQ(TErrorReporter::ErrorToText(STG_E_DOCFILECORRUPT, nullptr, nullptr, nullptr),
            "The compound file is damaged.");
}

TEST(ErrorReporterTest, InsertsAreFilledOnceEach) {
  class Inserting : public TErrorReporter {
   public:
    YString GetErrorMessage(HRESULT) const override { return "%1 then %3, %2 and 100%"; }
  } reporter;
  EXPECT_EQ(TErrorReporter::ErrorToText(E_FAIL, "a%2", "b", nullptr), "a%2 then , b and 100%");
}

TEST(ErrorReporterTest, TheErrorBoxShowsTheTextUnderTheApplicationsName) {
  kvui::ResetPromptScript();
  kvui::AddScriptedAnswer({"Korvel Tools", std::nullopt, "OK"});
  EarthReporter earth;
  EXPECT_EQ(TErrorReporter::ErrorMessageBox(kEarthNotStarted, nullptr, "", "", ""), IDOK);
  EXPECT_EQ(TErrorReporter::ErrorMessageBox(E_FAIL, nullptr, "", "", ""), IDCANCEL);  // unanswered
  std::vector<kvui::PromptRecord> prompts = kvui::PromptTranscript();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].kind, "MessageBox");
  EXPECT_EQ(prompts[0].caption, "Korvel Tools");
  EXPECT_EQ(prompts[0].text, "Couldn't start Google Earth");
  EXPECT_EQ(prompts[1].text, "Unspecified error");
  kvui::ResetPromptScript();
}

}  // namespace
