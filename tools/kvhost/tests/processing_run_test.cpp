// A processing run as kvhost reports it: a run that solved no vector is
// "done, nothing came of it" with the run's own reason, and one that had
// no vector to process fails naming why.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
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

// The RINEX 2 observation text with only the first satellite of each epoch
// kept: its epoch lines name one satellite, and only that one's records
// follow; an event's lines stay as they are.
std::string OneSatellitePerEpoch(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  size_t records_per_satellite = 1;
  while (std::getline(in, line)) {
    out += line + "\n";
    if (line.find("# / TYPES OF OBSERV") != std::string::npos)
      records_per_satellite = (std::stoul(line.substr(0, 6)) + 4) / 5;
    if (line.find("END OF HEADER") != std::string::npos) break;
  }
  while (std::getline(in, line)) {
    if (line.size() < 32) continue;
    const size_t satellites = std::stoul(line.substr(29, 3));
    std::string skipped;
    if (line[28] != '0' && line[28] != '1') {  // an event: its lines follow as they are
      out += line + "\n";
      for (size_t i = 0; i < satellites && std::getline(in, skipped); ++i) out += skipped + "\n";
      continue;
    }
    for (size_t more = (satellites - 1) / 12; more > 0; --more) std::getline(in, skipped);
    out += line.substr(0, 29) + "  1" + line.substr(32, 3) + "\n";
    for (size_t i = 0; i < satellites * records_per_satellite && std::getline(in, skipped); ++i)
      if (i < records_per_satellite) out += skipped + "\n";
  }
  return out;
}

// A rover that saw one satellite at a time: no epoch gives a position, and
// the run says so in words rather than in the tool's progress text.
TEST(KvhostProcessingRun, ARoverWithTooFewSatellitesSaysSo) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("processing"));
  for (const char* file : {"07590920.05o", "07590920.05n", "30400920.05n"})
    std::filesystem::copy_file(kGnss + file, scratch.Path(file));
  scratch.WriteFile("30400920.05o", OneSatellitePerEpoch(kvhost_test::ReadWholeFile(kGnss + "30400920.05o")));
  Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 07590920.05o 30400920.05o --save pair.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  o = scratch.Run("--quiet run --command Korvel.Processing.1 --job pair.kvp --save processed.kvp");
  EXPECT_EQ(o.exit_code, 1) << o.err;
  EXPECT_TRUE(Has(o.out, "\n4 error\tvector-1: rnx2rtkp gave no solution: too few satellites for a solution: at most 1 "
                         "in an epoch of the rover's file, and a position needs 4\n"))
      << o.out;
  EXPECT_FALSE(Has(o.out, "reading")) << o.out;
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
