// The settings the modules keep live in one options file that a run reads
// before its command and writes back after it.
#include <gtest/gtest.h>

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

}  // namespace
