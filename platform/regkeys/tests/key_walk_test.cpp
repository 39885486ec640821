// The settings scheme's root, deleting keys, and walking values: what a
// module needs to fill a scratch key, read it back and leave nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/framework/stored_value.h"
#include "platform/regkeys/registry_keys.h"

namespace {

// Collects through the value iterator, so a value the iterator passes over is missing from the
// result as well.
std::vector<std::string> ValueNamesOf(const TGenericRegistryKey& key) {
  std::vector<std::string> names;
  for (TGenRegValueIterator it(key); it; ++it) names.push_back(it.Name());
  return names;
}

}  // namespace

TEST(SettingKeyScheme, TheRootIsOneTreeForTheProcessAndKeepsWhatIsWrittenUntilDeleted) {
  TGenericRegistryKey root = TSettingKeyScheme::Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.NameByHandle(), "");
  {
    // Both handles end with this block. What is found afterwards therefore comes from the tree of
    // the process and not from a handle still held.
    TGenericRegistryKey scratch(root, "walk-test", 0, true);
    TGenericRegistryKey page(scratch, "Page <1>", 0, true);
    ASSERT_TRUE(page.AddValue("Count", TStoredBinValue::Of(kBinSigned, int16_t{-2})));
  }
  // Looked up in other letter case, yet the name reported is the one the key was made with.
  TGenericRegistryKey again(TSettingKeyScheme::Root(), "WALK-TEST", 0, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.NameByHandle(), "walk-test");
  TGenericRegistryKey page(again, "page <1>", 0, false);
  ASSERT_TRUE(page);
  EXPECT_EQ(page.NameByHandle(), "Page <1>");

  EXPECT_TRUE(again.Delete());
  EXPECT_FALSE(again);
  EXPECT_FALSE(page);  // what was below went with it
  EXPECT_FALSE(TGenericRegistryKey(TSettingKeyScheme::Root(), "walk-test", 0, false));
  // A second delete through the same handle finds the key gone and answers false.
  EXPECT_FALSE(again.Delete());
  EXPECT_FALSE(root.Delete()) << "the root stays";
}

TEST(SettingKeyScheme, TheValueIteratorHandsOutEveryValueWithItsTypeSizeAndBytes) {
  // The tree is shared by the whole process, so this test takes a key name of its own and deletes
  // the key at the end; leftovers would be visible to later tests in the same run.
  TGenericRegistryKey key(TSettingKeyScheme::Root(), "values-test", 0, true);
  ASSERT_TRUE(key.AddValue("Text", TStoredBinValue::Text("a<b")));
  ASSERT_TRUE(key.AddValue("Wide", TStoredBinValue::Of(kBinUnsigned, uint32_t{4294967295u})));
  ASSERT_TRUE(key.AddValue("Ratio", TStoredBinValue::Of(kBinFloat, 2.5)));
  // DecodeTypedKeyValue turns a dword down, but the iterator still hands it out, as an unsigned
  // value of four bytes; the last branch of the loop checks that.
  ASSERT_TRUE(key.AddRawValue("Old", kv::KeyValue::Dword(7)));
  // Two bytes are fewer than the eight of the type and size header, so this value cannot be
  // decoded.
  ASSERT_TRUE(key.AddRawValue("Broken", kv::KeyValue::Binary({1, 2})));

  std::vector<std::string> names = ValueNamesOf(key);
  // Sorted because the check is about which values come out, not about their order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Old", "Ratio", "Text", "Wide"})) << "an unreadable value is passed over";
  for (TGenRegValueIterator it(key); it; ++it) {
    const TTypedKeyValue& v = it.Value();
    if (it.Name() == "Text") {
      EXPECT_EQ(v.descr.type, kBinText);
      // Reading the bytes as a C string relies on the terminating zero that the iterator includes.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.bytes.data())), "a<b");
    } else if (it.Name() == "Ratio") {
      EXPECT_EQ(v.descr.type, kBinFloat);
      EXPECT_EQ(v.descr.size, 8u);
    } else {
      EXPECT_EQ(v.descr.type, kBinUnsigned) << it.Name();
      EXPECT_EQ(v.descr.size, 4u);
      EXPECT_EQ(v.bytes.size(), 4u);
    }
  }
  EXPECT_TRUE(key.Delete());
  EXPECT_TRUE(ValueNamesOf(key).empty());
}
