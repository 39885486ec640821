#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/strings/resstring.h"

namespace {

const unsigned char kOpenEn[] = {'O', 'p', 'e', 'n'};
const unsigned char kOpenDe[] = {0xC3, 0x96, 'f', 'f', 'n', 'e', 'n'};  // "Öffnen"
const unsigned char kCloseEn[] = {'C', 'l', 'o', 's', 'e'};
const unsigned char kOtherModule[] = {'o', 't', 'h', 'e', 'r'};

constexpr uint32_t kOpen = 101;
constexpr uint32_t kClose = 102;  // English only
constexpr uint32_t kMissing = 999;

const ResourceEntry kEntries[] = {
    {"STRING", kOpen, LANG_EN_US, kOpenEn, sizeof kOpenEn},
    {"STRING", kOpen, LANG_DE_DE, kOpenDe, sizeof kOpenDe},
    {"STRING", kClose, LANG_EN_US, kCloseEn, sizeof kCloseEn},
};
const ResourceTable kTable{kEntries, std::size(kEntries)};

const ResourceEntry kOtherEntries[] = {{"STRING", kOpen, LANG_NEUTRAL_ID, kOtherModule, sizeof kOtherModule}};
const ResourceTable kOtherTable{kOtherEntries, std::size(kOtherEntries)};
const char kOtherModuleRecord = 'x';
HINSTANCE OtherModuleInstance() { return &kOtherModuleRecord; }

const YString kOeffnen = "\xC3\x96" "ffnen";

class ModuleStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterModuleResources(GetModuleInstance(), &kTable);
    RegisterModuleResources(OtherModuleInstance(), &kOtherTable);
    saved_locale_ = GetThreadLocale();
  }
  void TearDown() override {
    SetThreadLocale(saved_locale_);
    UnregisterModuleResources(GetModuleInstance());
    UnregisterModuleResources(OtherModuleInstance());
  }

  template <class F>
  static YString OnThreadWithLocale(LCID locale, F f) {
    YString result;
    std::thread([&] {
      SetThreadLocale(locale);
      result = f();
    }).join();
    return result;
  }

  LCID saved_locale_ = 0;
};

TEST_F(ModuleStrings, LoadModuleStringUsesEachThreadsLanguage) {
  EXPECT_EQ(OnThreadWithLocale(LANG_EN_US, [] { return LoadModuleString(kOpen); }), "Open");
  EXPECT_EQ(OnThreadWithLocale(LANG_DE_DE, [] { return LoadModuleString(kOpen); }), kOeffnen);
  EXPECT_EQ(LoadModuleString(kMissing), "");
  EXPECT_EQ(LoadModuleString(0), "");
}

TEST_F(ModuleStrings, ResstringLoadsOnceInTheLanguageOfTheFirstReader) {
  resstring caption(kOpen, nullptr);
  EXPECT_EQ(caption.id(), kOpen);
  EXPECT_EQ(OnThreadWithLocale(LANG_DE_DE, [&] { return caption.str(); }), kOeffnen);
  EXPECT_EQ(OnThreadWithLocale(LANG_EN_US, [&] { return caption.str(); }), kOeffnen);
}

TEST_F(ModuleStrings, ResstringWithoutEntryStopsTrying) {
  resstring missing(kMissing, &GetModuleInstance);
  EXPECT_EQ(missing.str(), "");
  EXPECT_EQ(missing.id(), 0u);

  // Found in neither German nor neutral: empty, and not retried in English.
  resstring english_only(kClose, &GetModuleInstance);
  SetThreadLocale(LANG_DE_DE);
  EXPECT_EQ(english_only.str(), "");
  SetThreadLocale(LANG_EN_US);
  EXPECT_EQ(english_only.str(), "");
}

TEST_F(ModuleStrings, ResstringReadsTheTableOfItsGettersModule) {
  EXPECT_EQ(resstring(kOpen, &OtherModuleInstance).str(), "other");
  EXPECT_EQ(YString(resstring(kOpen, &GetModuleInstance)), "Open");
}

TEST_F(ModuleStrings, LiteralsAndCopiesKeepTheirText) {
  resstring literal("Literal");
  EXPECT_EQ(literal.str(), "Literal");
  EXPECT_EQ(literal.id(), 0u);
  EXPECT_EQ(resstring().str(), "");

  resstring unloaded(kOpen, nullptr);
  resstring copy(unloaded);
  resstring assigned;
  assigned = unloaded;
  EXPECT_EQ(copy.id(), kOpen);
  EXPECT_EQ(copy.str(), "Open");
  EXPECT_EQ(assigned.str(), "Open");
}

TEST_F(ModuleStrings, ConcurrentFirstReadersAllGetTheLoadedText) {
  resstring shared(kOpen, nullptr);
  std::vector<YString> seen(8);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] {
      SetThreadLocale(i % 2 ? LANG_DE_DE : LANG_EN_US);
      seen[i] = shared.str();
    });
  for (auto& t : readers) t.join();
  for (const YString& text : seen) EXPECT_EQ(text, seen.front());
  EXPECT_TRUE(seen.front() == "Open" || seen.front() == kOeffnen);
}

}  // namespace
