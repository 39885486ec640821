// The settings the modules keep live in one options file that a run reads
// before its command and writes back after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

class KvhostOptionsFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostOptionsFile::scratch_;

TEST_F(KvhostOptionsFile, SettingsSurviveARunInTheNamedFileOrTheUserFolder) {
  const std::string file = scratch_->Path("own-options.reg");
  {
    ComPtr<IOptionsStore> store;
    KVCoCreateOptionsStore(&store);
    WriteProperty(store.Get(), "Select\\Points\\Type", TStoredBinValue::Of<uint32_t>(kBinUnsigned, 0x6), CLSID_Options);
    std::string error;
    ASSERT_TRUE(SaveOptionsStoreFile(store.Get(), file, &error)) << error;
  }
  const Outcome run = scratch_->Run("--quiet --options " + file + " project new a.kvp --point P1");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ComPtr<IOptionsStore> store;
  KVCoCreateOptionsStore(&store);
  std::string error;
  ASSERT_TRUE(LoadOptionsStoreFile(store.Get(), file, &error)) << error;
  TStoredBinValue type = TStoredBinValue::Of<int32_t>(kBinRecord, -1);
  EXPECT_EQ(ReadProperty(store.Get(), "Select\\Points\\Type", type, CLSID_Options), S_OK);
  int32_t read = 0;
  std::memcpy(&read, type.GetDataPtr(), sizeof read);
  EXPECT_EQ(read, 6);

  const Outcome plain = scratch_->Run("--quiet project new b.kvp --point P1");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(std::filesystem::exists(scratch_->Path("korvel/options.reg"))) << "the user folder's file";
}

TEST_F(KvhostOptionsFile, AnOptionsFileThatIsNoKeyFileStopsTheRunBeforeItsCommand) {
  const std::string file = scratch_->WriteFile("broken.reg", "this is not a key file\n\x01\x02");
  const Outcome run = scratch_->Run("--quiet --options " + file + " project new c.kvp --point P1");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "cannot read the options")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("c.kvp")));
  EXPECT_EQ(kvhost_test::ReadWholeFile(file), "this is not a key file\n\x01\x02") << "left as it was";
}

// The options are written back when the command is done; where that fails
// (a folder the user may not write), the settings of the run are lost: a
// warning of the run, exit 3, as every warning.
TEST_F(KvhostOptionsFile, OptionsThatCouldNotBeSavedAreAWarningOfTheRun) {
  const std::string locked = scratch_->Path("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // A user whom permissions do not stop (root) meets a folder the system
  // refuses to anybody.
  const std::string folder = ::access(locked.c_str(), W_OK) != 0 ? locked : "/proc/self";
  const std::string file = folder + "/options.reg";
  const Outcome run = scratch_->Run("--quiet --options " + file + " project new d.kvp --point P1");
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(Has(run.err, "kvhost: warning: the options were not saved to " + file + ": ")) << run.err;
  EXPECT_TRUE(std::filesystem::exists(scratch_->Path("d.kvp"))) << "the command's own file is written";
  ::chmod(locked.c_str(), 0755);
}

// The permission bits of a file in octal, as ls and chmod speak of them.
std::string ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

// A new options file takes the mode the user's umask gives any new file
// (kvhost inherits this process's umask); a key file written again (the
// options after every command, the registry on `reg add`) keeps the mode
// its owner gave it.
TEST_F(KvhostOptionsFile, ANewOptionsFileTakesTheUmaskAndAKeyFileWrittenAgainKeepsItsMode) {
  const mode_t saved_mask = ::umask(027);
  const std::string file = scratch_->Path("private-options.reg");
  const std::string registry = scratch_->Path("registry.reg");
  const Outcome made = scratch_->Run("--quiet --options " + file + " project new m1.kvp --point P1");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(ModeOf(file), "0640") << "a new options file";

  for (const std::string& path : {file, registry}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0) << path;
  const Outcome again = scratch_->Run("--quiet --options " + file + " project new m2.kvp --point P1");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const Outcome registered = scratch_->Run("reg add " + std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so");
  ASSERT_EQ(registered.exit_code, 0) << registered.err;
  ::umask(saved_mask);
  EXPECT_EQ(ModeOf(file), "0600") << "the options written again";
  EXPECT_EQ(ModeOf(registry), "0600") << "the registry written again";
}

}  // namespace
