// kvhost imports RINEX observation files with the host's own import filter:
// several files into one new job, the navigation files found beside them,
// and the job saved and loaded again with its raw data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

const std::string kGnss = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";

TEST(KvhostRinexImport, ImportsTheSamplePairIntoOneNewJobThatLoadsAgain) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + kGnss + "07590920.05o " + kGnss +
                                "30400920.05o --save pair.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  EXPECT_TRUE(Has(o.out, "07590920.05n")) << "the navigation file beside it is named\n" << o.out;
  EXPECT_TRUE(Has(o.out, "30400920.05n")) << o.out;
  ASSERT_TRUE(std::filesystem::exists(scratch.Path("pair.kvp")));
  const Outcome loaded = scratch.Run("--quiet project load pair.kvp");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(Has(loaded.out, " 2 GpsOccupation")) << loaded.out;
  EXPECT_TRUE(Has(loaded.out, " 2 Point")) << loaded.out;
  EXPECT_TRUE(Has(loaded.out, " 2 SourceRecord")) << loaded.out;
}

TEST(KvhostRinexImport, AFileThatIsNoRinexFailsTheImportAndSavesNothing) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport " + kGnss + "07590920.05o " + kGnss +
                                "SOURCE.txt --save broken.kvp");
  EXPECT_EQ(o.exit_code, 2) << o.err << o.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("broken.kvp")));
}

}  // namespace
