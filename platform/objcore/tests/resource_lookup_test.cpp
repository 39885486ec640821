#include <gtest/gtest.h>

#include <string>

#include "platform/objcore/resources.h"

namespace {

const unsigned char kEnUs[] = "en-us";
const unsigned char kEnGb[] = "en-gb";
const unsigned char kDeDe[] = "de-de";
const unsigned char kNeutral[] = "neutral";
const unsigned char kBitmap[] = "bmp";

constexpr LANGID kEnGbLang = MakeLangId(0x09, 0x02);
constexpr LANGID kFrFrLang = MakeLangId(0x0C, 0x01);
constexpr LANGID kDeAtLang = MakeLangId(0x07, 0x03);

const ResourceEntry kEntries[] = {
    {"STRING", 1, kEnGbLang, kEnGb, 5},  {"STRING", 1, LANG_EN_US, kEnUs, 5},
    {"STRING", 1, LANG_DE_DE, kDeDe, 5}, {"STRING", 1, LANG_NEUTRAL_ID, kNeutral, 7},
    {"STRING", 2, LANG_DE_DE, kDeDe, 5}, {"BITMAP", 7, LANG_NEUTRAL_ID, kBitmap, 3},
};
const ResourceTable kTable{kEntries, std::size(kEntries)};

const char kModuleTag = 'm';
HINSTANCE const kModule = &kModuleTag;

class ResourceLookup : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModuleResources(kModule, &kTable); }
  void TearDown() override { UnregisterModuleResources(kModule); }

  static std::string Find(const char* type, uint32_t id, LANGID lang, HRESULT* hr = nullptr) {
    const unsigned char* data = nullptr;
    size_t size = 0;
    HRESULT result = FindResource(kModule, type, id, lang, &data, &size);
    if (hr) *hr = result;
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string("<none>");
  }
};

TEST_F(ResourceLookup, PrefersExactThenPrimaryLanguageThenNeutral) {
  struct Case {
    LANGID lang;
    const char* expected;
  } cases[] = {
      {LANG_EN_US, "en-us"}, {kEnGbLang, "en-gb"}, {LANG_DE_DE, "de-de"},
      {kDeAtLang, "de-de"},  {kFrFrLang, "neutral"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find("STRING", 1, c.lang), c.expected) << std::hex << c.lang;
}

TEST_F(ResourceLookup, MissingEntryLeavesOutputsUntouched) {
  HRESULT hr = S_OK;
  // Only German and no neutral entry: another language finds nothing.
  EXPECT_EQ(Find("STRING", 2, LANG_EN_US, &hr), "<none>");
  EXPECT_EQ(hr, HRESULT_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(Find("STRING", 99, LANG_EN_US, &hr), "<none>");
  EXPECT_EQ(hr, HRESULT_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(Find("HTML", 1, LANG_EN_US, &hr), "<none>");
  EXPECT_EQ(hr, HRESULT_RESOURCE_TYPE_NOT_FOUND);

  const unsigned char* data = kBitmap;
  size_t size = 42;
  EXPECT_EQ(FindResource(kModule, "STRING", 99, LANG_EN_US, &data, &size), HRESULT_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(data, kBitmap);
  EXPECT_EQ(size, 42u);
}

TEST_F(ResourceLookup, ModulesAreKeptApart) {
  const char other_tag = 'o';
  const unsigned char* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(FindResource(&other_tag, "STRING", 1, LANG_EN_US, &data, &size), HRESULT_RESOURCE_TYPE_NOT_FOUND);
  UnregisterModuleResources(kModule);
  EXPECT_EQ(FindResource(kModule, "STRING", 1, LANG_EN_US, &data, &size), HRESULT_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResource(kModule, nullptr, 1, LANG_EN_US, &data, &size), E_POINTER);
}

TEST(ModuleFileName, NamesTheSharedObjectHoldingTheAddress) {
  // A function of the objcore library lies in libkvobjcore.so.
  std::string path = GetModuleFileName(reinterpret_cast<HINSTANCE>(&FindResource));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("libkvobjcore.so"), std::string::npos) << path;
  EXPECT_EQ(GetModuleFileName(nullptr), "");
}

TEST_F(ResourceLookup, AModuleIsFoundByItsSharedObject) {
  // kModule lies in this test program.
  const std::string path = GetModuleFileName(kModule);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(GetModuleHandle(path), kModule);
  UnregisterModuleResources(kModule);
  EXPECT_EQ(GetModuleHandle(path), nullptr) << "a module whose resources left is not started";
  EXPECT_EQ(GetModuleHandle("/no/such/module.so"), nullptr);
}

}  // namespace
