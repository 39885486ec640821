// A base and a rover logged at different times make no vector: the import
// says so, naming both files and their spans, while the surveyor still
// knows which files were meant to pair. The files are the sample pair cut
// here into two halves of its hour: the base's first half hour and the
// rover's second (its receiver's clock puts its epochs 2 ms before the half
// minute, so its second half starts at 00:30:29.998).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
using kvhost_test::WarningLines;

namespace fs = std::filesystem;


// The RINEX 2 observation text with only the epochs whose minute of the
// hour lies in [from, to): the header, then each kept epoch's line with the
// satellites' lines that follow it.
std::string EpochsOfMinutes(const std::string& text, int from, int to) {
  static const std::regex kEpochLine(R"(^ \d\d [ \d]\d [ \d]\d [ \d]\d ([ \d]\d) [ \d]\d\.\d{7}  \d.*)");
  std::istringstream lines(text);
  std::string kept;
  bool in_header = true, keeping = false;
  for (std::string line; std::getline(lines, line);) {
    if (in_header) {
      kept += line + "\n";
      in_header = line.find("END OF HEADER") == std::string::npos;
      continue;
    }
    std::smatch epoch;
    if (std::regex_match(line, epoch, kEpochLine)) {
      const int minute = std::stoi(epoch[1]);
      keeping = minute >= from && minute < to;
    }
    if (keeping) kept += line + "\n";
  }
  return kept;
}

class KvhostDisjointObservations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.RegisterJobModules());
    ASSERT_TRUE(scratch_.Register("processing"));
    Place("early", "07590920.05o", 0, 30);
    Place("late", "30400920.05o", 30, 60);
    Place("whole", "30400920.05o", 0, 60);
  }
  // The minutes [from, to) of the sample file in a folder of their own,
  // with the navigation file beside them.
  void Place(const std::string& folder, const std::string& name, int from, int to) const {
    fs::create_directories(scratch_.Path(folder));
    const std::string navigation = name.substr(0, name.size() - 1) + "n";
    fs::copy_file(kvhost_test::kSampleGnss + navigation, scratch_.Path(folder + "/" + navigation));
    scratch_.WriteFile(folder + "/" + name, EpochsOfMinutes(ReadWholeFile(kvhost_test::kSampleGnss + name), from, to));
  }
  Outcome Import(const std::string& args) const {
    return scratch_.Run("--quiet import --filter Korvel.RinexImport.1 " + args);
  }
  // The vectors of the job the import saved, by the counts it prints last
  // ("JOB<TAB>KIND: ..., 1 StaticVector"), as `project load` reads them.
  static int Vectors(const Outcome& imported, const std::string& job) {
    static const std::regex kVectors(R"( (\d+) StaticVector)");
    const size_t last = imported.out.rfind("\n" + job + "\t");
    std::smatch count;
    const std::string line = last == std::string::npos ? "" : imported.out.substr(last);
    EXPECT_FALSE(line.empty()) << imported.out;
    return std::regex_search(line, count, kVectors) ? std::stoi(count[1]) : 0;
  }

  Scratch scratch_;
};

const char kEarlySpan[] = "07590920.05o (2005-04-02 00:00:00 to 2005-04-02 00:30:00 GPS)";
const char kLateSpan[] = "30400920.05o (2005-04-02 00:30:30 to 2005-04-02 01:00:00 GPS)";

TEST_F(KvhostDisjointObservations, FilesSharingNoTimeAreAWarningNamingBoth) {
  struct Case {
    std::string what;
    std::string args;
    std::string job;
    int exit_code;
    std::string warning;  // the one warning, when there is one
    int vectors;
  };
  // In this order: the rover's half goes into the job of the base's half.
  const Case cases[] = {
      {"the base's half alone", "early/07590920.05o --save early.kvp", "early.kvp", 0, "", 0},
      // A file of the run is named as it was given; one the job held, by
      // the name the job keeps of it.
      {"both halves in one run", "early/07590920.05o late/30400920.05o --save halves.kvp", "halves.kvp", 3,
       std::string("kvhost: warning: early/07590920.05o: no vector can be made with it: its observations ") +
           "(2005-04-02 00:00:00 to 2005-04-02 00:30:00 GPS) share no time with those of late/" + kLateSpan,
       0},
      {"the rover's half into the base's job", "late/30400920.05o --into early.kvp", "early.kvp", 3,
       std::string("kvhost: warning: late/30400920.05o: no vector can be made with it: its observations ") +
           "(2005-04-02 00:30:30 to 2005-04-02 01:00:00 GPS) share no time with those of " + kEarlySpan,
       0},
      {"the base's half and the whole rover", "early/07590920.05o whole/30400920.05o --save pair.kvp", "pair.kvp",
       0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Import(c.args);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    const std::vector<std::string> warnings = WarningLines(o.err);
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << o.err;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << o.err;
      EXPECT_EQ(warnings[0], c.warning);
    }
    EXPECT_EQ(Vectors(o, c.job), c.vectors);
  }
}

}  // namespace
