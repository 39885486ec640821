// A processing run as kvhost reports it: a run that solved no vector is
// "done, nothing came of it" with the run's own reason, and one that had
// no vector to process fails naming why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

const std::string kGnss = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";

// The sample pair without its navigation files: the vector between them
// cannot be solved.
TEST(KvhostProcessingRun, ARunThatSolvedNoVectorSaysWhyAndExitsOne) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("processing"));
  for (const char* file : {"07590920.05o", "30400920.05o"}) std::filesystem::copy_file(kGnss + file, scratch.Path(file));
  Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 07590920.05o 30400920.05o --save pair.kvp");
  // Imported with a warning for each file that has no navigation file.
  ASSERT_EQ(o.exit_code, 3) << o.err;
  o = scratch.Run("--quiet run --command Korvel.Processing.1 --job pair.kvp --save processed.kvp");
  EXPECT_EQ(o.exit_code, 1) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: Korvel.Processing.1: nothing came of the run: Can not process any of 1 vectors\n"))
      << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: processed.kvp: the job was saved all the same")) << o.err;
  EXPECT_TRUE(std::filesystem::exists(scratch.Path("processed.kvp")));
}

TEST(KvhostProcessingRun, AJobWithoutVectorsFailsNamingWhy) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("processing"));
  ASSERT_EQ(scratch.Run("--quiet project new empty.kvp --point A").exit_code, 0);
  const Outcome o = scratch.Run("--quiet run --command Korvel.Processing.1 --job empty.kvp --save processed.kvp");
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: Korvel.Processing.1: the command failed: There are no vectors for processing"))
      << o.err;
  // Each line of the log with its kind by name.
  EXPECT_TRUE(Has(o.out, "\n6 files\tCreate temporary processing files in ")) << o.out;
  EXPECT_TRUE(Has(o.out, "\n50 report\tThere are no vectors for processing\n")) << o.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("processed.kvp"))) << "a failed run saves nothing";
}

}  // namespace
