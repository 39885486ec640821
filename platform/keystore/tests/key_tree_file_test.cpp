/*
 * Exercises loading, saving and updating a key tree file on the real file system. Each test works
 * in its own temporary folder, which the fixture makes beforehand and removes afterwards. The
 * tests write through one call and read back through another, so they check what reached the disk
 * as well as what was returned.
 */
#include "platform/keystore/key_tree_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using kv::KeyTree;
using kv::KeyValue;

namespace {
// Only the folder exists when a test starts; path_ names a file not yet made, so each test begins
// with the missing-file case.
class KeyTreeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/kvkeys-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/store.reg";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, path_;
};
}  // namespace

TEST_F(KeyTreeFile, MissingFileLoadsEmptyAndSavedTreeLoadsBack) {
  KeyTree t;
  std::string error;
  ASSERT_TRUE(kv::LoadKeyTreeFile(path_, &t, &error)) << error;
  EXPECT_TRUE(t.SubKeys("").empty());
  t.SetValue("A\\B", "x", KeyValue::Text("y"));
  ASSERT_TRUE(kv::SaveKeyTreeFile(path_, t, &error)) << error;
  KeyTree back;
  ASSERT_TRUE(kv::LoadKeyTreeFile(path_, &back, &error)) << error;
  EXPECT_EQ(back, t);
  // Only the data file and its lock file remain: no temporary is left behind.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST_F(KeyTreeFile, MalformedFileIsAnErrorAndIsNotOverwrittenByAnUpdate) {
  { std::ofstream(path_) << "kvkeys 1\nK\tA\nV\tbroken\n"; }
  KeyTree t;
  std::string error;
  EXPECT_FALSE(kv::LoadKeyTreeFile(path_, &t, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  bool called = false;
  // The callback sets `called` and answers true, so a run on the unreadable tree would show.
  EXPECT_FALSE(kv::UpdateKeyTreeFile(path_, [&](KeyTree&) { return called = true; }, nullptr, &error));
  EXPECT_FALSE(called);
  std::ifstream in(path_);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "kvkeys 1");
}

TEST_F(KeyTreeFile, UpdatesBuildOnEachOtherAndAGiveUpWritesNothing) {
  std::string error;
  KeyTree after;
  ASSERT_TRUE(kv::UpdateKeyTreeFile(path_, [](KeyTree& t) { return t.SetValue("A", "n", KeyValue::Dword(1)); },
                                    &after, &error));
  ASSERT_TRUE(kv::UpdateKeyTreeFile(path_, [](KeyTree& t) { return t.SetValue("B", "n", KeyValue::Dword(2)); },
                                    &after, &error));
  EXPECT_TRUE(after.KeyExists("A"));
  // The callback edits its tree and then answers false. The update still succeeds, but `after`
  // must show the tree without that edit.
  ASSERT_TRUE(kv::UpdateKeyTreeFile(path_, [](KeyTree& t) {
    t.DeleteKey("A");
    return false;
  }, &after, &error));
  EXPECT_TRUE(after.KeyExists("A")) << "a given-up change is not what the caller sees";
  KeyTree disk;
  ASSERT_TRUE(kv::LoadKeyTreeFile(path_, &disk, &error));
  EXPECT_EQ(disk.GetValue("A", "n")->dword, 1u);
  EXPECT_EQ(disk.GetValue("B", "n")->dword, 2u);
}

TEST_F(KeyTreeFile, SaveIntoMissingFolderFailsWithoutCrashing) {
  KeyTree t;
  std::string error;
  EXPECT_FALSE(kv::SaveKeyTreeFile(dir_ + "/no/such/dir/x.reg", t, &error));
  EXPECT_FALSE(error.empty());
}
