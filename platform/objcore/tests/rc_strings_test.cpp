#include <gtest/gtest.h>

#include "platform/objcore/rc_strings.h"

namespace {

const unsigned char kHello[] = {'H', 'e', 'l', 'l', 'o'};  // stored without terminator
const unsigned char kHallo[] = {'H', 'a', 'l', 'l', 'o'};
const unsigned char kUmlaut[] = "Gr\xC3\xBC\xC3\x9F" "e";

const ResourceEntry kEntries[] = {
    {"STRING", 10, LANG_EN_US, kHello, sizeof kHello},
    {"STRING", 10, LANG_DE_DE, kHallo, sizeof kHallo},
    {"STRING", 11, LANG_DE_DE, kUmlaut, sizeof kUmlaut - 1},
    {"HTML", 12, LANG_EN_US, kHello, sizeof kHello},
};
const ResourceTable kTable{kEntries, std::size(kEntries)};
const char kModuleTag = 's';

TEST(LoadRCString, LoadsTheStringOfTheLanguageOrNothing) {
  RegisterModuleResources(&kModuleTag, &kTable);
  EXPECT_EQ(LoadRCString(&kModuleTag, 10, LANG_EN_US), "Hello");
  EXPECT_EQ(LoadRCString(&kModuleTag, 10, LANG_DE_DE), "Hallo");
  EXPECT_EQ(LoadRCString(&kModuleTag, 11, LANG_DE_DE), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(LoadRCString(&kModuleTag, 11, LANG_EN_US), "");  // no English, no neutral entry
  EXPECT_EQ(LoadRCString(&kModuleTag, 12, LANG_EN_US), "");  // not a string resource
  EXPECT_EQ(LoadRCString(&kModuleTag, 99, LANG_EN_US), "");
  EXPECT_EQ(LoadRCString(nullptr, 10, LANG_EN_US), "");
  UnregisterModuleResources(&kModuleTag);
}

TEST(LoadRCString, AModuleNameGoesWithTheInstanceThatFindsTheString) {
  RegisterModuleResources(&kModuleTag, &kTable);
  EXPECT_EQ(LoadRCString(&kModuleTag, 10, LANG_EN_US, "PointSummary"), "Hello");
  EXPECT_EQ(LoadRCString(&kModuleTag, 10, LANG_DE_DE, "AnyOtherName"), "Hallo");
  EXPECT_EQ(LoadRCString(&kModuleTag, 10, LANG_EN_US, nullptr), "Hello");
  EXPECT_EQ(LoadRCString(nullptr, 10, LANG_EN_US, "PointSummary"), "");
  UnregisterModuleResources(&kModuleTag);
}

}  // namespace
