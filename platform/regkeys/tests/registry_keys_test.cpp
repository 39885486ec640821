/*
 * Tests key files against real files: a tree saved and loaded again, the error states of failed
 * loads, saves that cannot succeed, and when a child key is made. The file tests work in a
 * directory of their own, wiped before and after each test. Keys are reached by converting a
 * TInFileKey to a pointer, wrapping that in a TGenericRegistryKey and stepping down one name at a
 * time.
 */
#include "platform/regkeys/registry_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/stored_value.h"

namespace {

class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("regkeys-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a directory left by a run that was cut short could bear the
    // same name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// The loop has no step of its own: it++ hands out the current child and moves on. The child is a
// raw new object, and the TGenericRegistryKey around it takes it over.
std::vector<std::string> ChildNames(const TGenericRegistryKey& key) {
  std::vector<std::string> names;
  for (TGenRegKeyIterator it(key); it;) names.push_back(TGenericRegistryKey(it++, 0).GetName());
  return names;
}

}  // namespace

TEST_F(KeyFileTest, ATreeSavedAndLoadedKeepsItsKeysInCreationOrderWithOneComponentNames) {
  const std::string path = Path("reports.yff");
  {
    // This tree ends with the block, so the checks below see just what the file holds.
    TInFileKey file("", "Korvel Tools Reports");
    ASSERT_EQ(file.GetErrorState(), S_OK);
    TGenericRegistryKey root(TGenericRegistryKeyPtr(file), 0);
    TGenericRegistryKey top(root, "Korvel Tools Reports", 0, true);
    // The names are out of alphabetical order on purpose, so a load that sorted them would fail
    // the test. They also cover a backslash, a space and letters beyond ASCII.
    for (const char* name : {"Zulu", "A\\B", "alpha report", "Ünïcode"}) {
      TGenericRegistryKey report(top, name, 0, true);
      ASSERT_TRUE(report) << name;
      EXPECT_TRUE(report.AddValue("Output Format", TStoredBinValue::Of(kBinRecord, int32_t{1})));
    }
    ASSERT_EQ(file.Save(path, false), S_OK);
  }
  TInFileKey file(path, "Korvel Tools Reports");
  ASSERT_EQ(file.GetErrorState(), S_OK);
  TGenericRegistryKey top(TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), "korvel tools reports", 0, false);
  ASSERT_TRUE(top);
  EXPECT_EQ(top.GetName(), "Korvel Tools Reports");
  EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"Zulu", "A\\B", "alpha report", "Ünïcode"}));
  EXPECT_FALSE(TGenericRegistryKey(top, "A", 0, false));  // "A\B" is not a path
  TGenericRegistryKey ab(top, "a\\b", 0, false);
  ASSERT_TRUE(ab);
  TStoredBinValue v;
  // Value names ignore ASCII case as well, and a holder without a type takes a single value of any
  // type.
  EXPECT_TRUE(ab.GetValue("output format", v));
}

TEST_F(KeyFileTest, ErrorStatesTellAMissingFileFromAFileThatIsNoKeyFile) {
  EXPECT_EQ(TInFileKey(Path("none.yff"), "x").GetErrorState(), HRESULT_FROM_WIN32(2));
  std::ofstream(Path("bad.yff")) << "not a key file\n";
  TInFileKey bad(Path("bad.yff"), "x");
  // 13 is ERROR_INVALID_DATA, as 2 above is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(bad.GetErrorState(), HRESULT_FROM_WIN32(13));
  EXPECT_NE(bad.ErrorText().find("line 1"), std::string::npos);
  // A directory exists but cannot be read as a file. The test asks for some failure here, not for
  // a particular code.
  std::filesystem::create_directories(dir_ / "folder.yff");
  EXPECT_TRUE(FAILED(TInFileKey(Path("folder.yff"), "x").GetErrorState()));
  // The root of a failed load is still an empty key.
  TGenericRegistryKey root(TGenericRegistryKeyPtr(bad), 0);
  EXPECT_TRUE(root);
  EXPECT_TRUE(ChildNames(root).empty());
}

TEST_F(KeyFileTest, ASaveThatCannotWriteAnswersAFailureWithItsReason) {
  std::ofstream(Path("plain")) << "x";
  TInFileKey file("", "x");
  // The handle is dropped at once; the key it made stays in the tree.
  TGenericRegistryKey(TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), "New", 0, true);
  EXPECT_TRUE(FAILED(file.Save(Path("plain") + "/reports.yff", false)));  // a file is no folder
  EXPECT_FALSE(file.SaveErrorText().empty());
  // An empty path starts an empty tree when loading, but it is refused when saving.
  EXPECT_EQ(file.Save("", false), E_INVALIDARG);
}

TEST(RegistryKey, MissingKeysAreFalseAndAreMadeOnlyWhenAskedTo) {
  TInFileKey file("", "x");
  TGenericRegistryKey root(TGenericRegistryKeyPtr(file), 0);
  EXPECT_FALSE(TGenericRegistryKey(root, "0", 0, false));
  // An empty name makes no key, even with create set.
  EXPECT_FALSE(TGenericRegistryKey(root, "", 0, true));
  TGenericRegistryKey made(root, "0", 0, true);
  EXPECT_TRUE(made);
  EXPECT_TRUE(TGenericRegistryKey(root, "0", 0, false));
  // Create makes the last component alone: the missing parent "none" is not made on the way, so
  // the child fails too.
  EXPECT_FALSE(TGenericRegistryKey(TGenericRegistryKey(root, "none", 0, false), "child", 0, true));
  EXPECT_FALSE(made.AddValue("v", TStoredBinValue()));  // a holder without a value
}
