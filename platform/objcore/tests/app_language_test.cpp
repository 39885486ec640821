#include <gtest/gtest.h>

#include <thread>

#include "platform/objcore/app_language.h"
#include "platform/objcore/rc_strings.h"

namespace {

const char kModuleTag = 0;

constexpr unsigned char kEnglish[] = {'Y', 'e', 's'};
constexpr unsigned char kGerman[] = {'J', 'a'};
const ResourceEntry kEntries[] = {
    {"STRING", 1, LANG_EN_US, kEnglish, sizeof kEnglish},
    {"STRING", 1, LANG_DE_DE, kGerman, sizeof kGerman},
};
const ResourceTable kTable = {kEntries, 2};

LCID LocaleOfNewThread() {
  LCID seen = 0;
  std::thread([&] { seen = GetThreadLocale(); }).join();
  return seen;
}

// The program's language holds for this thread and for the threads it
// starts later; restored after each case.
class AppLanguage : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModuleResources(&kModuleTag, &kTable); }
  void TearDown() override {
    UnregisterModuleResources(&kModuleTag);
    SetDefaultThreadLocale(LANG_EN_US);
    SetThreadLocale(LANG_EN_US);
  }
};

TEST_F(AppLanguage, APrimaryLanguageTakesItsDefaultSubLanguageForThisAndLaterThreads) {
  SetAppLanguage(0x07);
  EXPECT_EQ(GetThreadLocale(), LANG_DE_DE);
  EXPECT_EQ(LocaleOfNewThread(), LANG_DE_DE);
  EXPECT_EQ(LoadRCString(&kModuleTag, 1, LangIdFromLcid(GetThreadLocale())), "Ja");
}

TEST_F(AppLanguage, AFullLanguageIdIsKeptAndZeroChangesNothing) {
  const LANGID swiss_german = MakeLangId(0x07, 0x02);
  SetAppLanguage(swiss_german);
  EXPECT_EQ(GetThreadLocale(), swiss_german);
  SetAppLanguage(0);
  EXPECT_EQ(GetThreadLocale(), swiss_german);
  // Same primary language: the German text.
  EXPECT_EQ(LoadRCString(&kModuleTag, 1, LangIdFromLcid(GetThreadLocale())), "Ja");
}

}  // namespace
