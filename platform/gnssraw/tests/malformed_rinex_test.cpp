// Broken and unsupported input: a refusal that names the line, or the bad
// epoch skipped with a message naming its line; never a crash.
#include <gtest/gtest.h>

#include "platform/gnssraw/rinex_store.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::HasMessage;

std::string Line(std::string content, const std::string& label) {
  content.resize(60, ' ');
  return content + label + "\n";
}

std::string Header2(const std::string& system = "G (GPS)", const std::string& extra = "") {
  return Line("     2.11           OBSERVATION DATA    " + system, "RINEX VERSION / TYPE") +
         Line("TEST", "MARKER NAME") + Line("     2    C1    L1", "# / TYPES OF OBSERV") + extra +
         Line("", "END OF HEADER");
}

std::string Header3(const std::string& extra = "") {
  return Line("     3.04           OBSERVATION DATA    M: MIXED", "RINEX VERSION / TYPE") +
         Line("G    2 C1C L1C", "SYS / # / OBS TYPES") + extra + Line("", "END OF HEADER");
}

const std::string kEpoch2a =
    " 05  4  2  0  0  0.0000000  0  1G03\n"
    "  24767686.375    55923622.160\n";
const std::string kEpoch2b =
    " 05  4  2  0  0 30.0000000  0  1G03\n"
    "  24795930.671    56072048.441\n";
const std::string kEpoch3a =
    "> 2005 04 02 00 00  0.0000000  0  1\n"
    "G03  24767686.375    55923622.160\n";
const std::string kEpoch3b =
    "> 2005 04 02 00 00 30.0000000  0  1\n"
    "G03  24795930.671    56072048.441\n";

struct BrokenCase {
  const char* name;
  std::string text;
  // A refusal containing these words, or (empty) a store of `epochs` epochs
  // with a message on `line` containing `message`.
  std::string refusal;
  std::size_t epochs = 0;
  uint32_t line = 0;
  std::string message;
};

std::vector<BrokenCase> Cases() {
  const std::string gpsOnly = Header2();
  return {
      {"truncated header", Header2().substr(0, 200), "END OF HEADER", 0, 0, ""},
      {"no header at all", "hello\n", "not a RINEX file", 0, 0, ""},
      {"empty file", "", "empty file", 0, 0, ""},
      {"unknown version", Line("     4.00           OBSERVATION DATA    M", "RINEX VERSION / TYPE"), "4.00", 0, 0, ""},
      {"navigation file as observations", Line("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE"),
       "not an observation file", 0, 0, ""},
      {"no observation types", Line("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                                   Line("", "END OF HEADER"),
       "observation types", 0, 0, ""},
      {"65 observation types", Line("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                                   Line("    65    C1", "# / TYPES OF OBSERV"),
       "line 2: unreadable # / TYPES OF OBSERV", 0, 0, ""},
      {"broken position", Header2("G", Line("  12345.678x", "APPROX POSITION XYZ")), "line 4: unreadable APPROX", 0, 0, ""},
      {"overlong line", Header2() + kEpoch2a + std::string(5000, ' ') + "\n", "line 7: longer than 4096", 0, 0, ""},
      {"gzip", std::string("\x1f\x8b\x08\x00", 4) + "rest", "gzip", 0, 0, ""},
      {"Hatanaka", Line("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE"), "Hatanaka", 0, 0, ""},
      {"only Galileo types", Line("     3.04           OBSERVATION DATA    M: MIXED", "RINEX VERSION / TYPE") +
                                 Line("E    2 C1X L1X", "SYS / # / OBS TYPES") + Line("", "END OF HEADER"),
       "no GPS, GLONASS or SBAS observation types", 0, 0, ""},
      {"GLONASS file in UTC without leap seconds", Header2("R (GLONASS)"), "LEAP SECONDS", 0, 0, ""},
      {"bad epoch line skipped", gpsOnly + kEpoch2a + " 05 13 2  0  0 15.0000000  0  1G03\n  1.000\n" + kEpoch2b, "",
       2, 7, "unreadable epoch line"},
      {"letters in a value skip the epoch", gpsOnly + kEpoch2a + " 05  4  2  0  0 15.0000000  0  1G03\n  2476x686.375\n" +
                                                kEpoch2b,
       "", 2, 7, "unreadable epoch"},
      {"four decimals skip the epoch", gpsOnly + " 05  4  2  0  0 15.0000000  0  1G03\n  247686.3751   \n" + kEpoch2b,
       "", 1, 5, "unreadable epoch"},
      {"truncated last epoch", gpsOnly + kEpoch2a + " 05  4  2  0  0 30.0000000  0  2G03G07\n  1.000\n", "", 1, 7,
       "unreadable epoch"},
      {"RINEX 2 announcing more satellites than listed", gpsOnly + " 05  4  2  0  0  0.0000000  0 13G03\n  1.000\n" + kEpoch2b,
       "", 1, 5, "unreadable epoch"},
      {"RINEX 3 announcing more satellites than follow", Header3() + "> 2005 04 02 00 00  0.0000000  0999\nG03  1.000\n" +
                                                            kEpoch3b,
       "", 1, 4, "unreadable epoch"},
      {"RINEX 3 stray line", Header3() + kEpoch3a + "G05  1.000\n" + kEpoch3b, "", 2, 6, "not an epoch line"},
      {"RINEX 3 epoch before 1980", Header3() + "> 1979 04 02 00 00  0.0000000  0  1\nG03  1.000\n" + kEpoch3b, "", 1, 4,
       "unreadable epoch line"},
      {"cycle-slip records skipped", gpsOnly + kEpoch2a + " 05  4  2  0  0 15.0000000  6  1G03\n  1.000\n" + kEpoch2b, "",
       2, 7, "cycle-slip"},
      {"Galileo dropped with one line",
       Header3(Line("E    1 C1X", "SYS / # / OBS TYPES")) + "> 2005 04 02 00 00  0.0000000  0  2\nG03  1.000\nE11  1.000\n" +
           "> 2005 04 02 00 00 30.0000000  0  2\nE12  1.000\nG03  1.000\n",
       "", 2, 7, "system 'E'"},
      {"epochs out of order are sorted", gpsOnly + kEpoch2b + kEpoch2a, "", 2, 0, "not in time order"},
      {"repeated epoch left out", gpsOnly + kEpoch2a + kEpoch2a, "", 1, 7, "same time"},
  };
}

TEST(MalformedRinex, RefusedOrSkippedWithTheLine) {
  for (const BrokenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const StoreOutcome outcome = BuildRinexStore({{"broken.obs", c.text}, {}});
    if (!c.refusal.empty()) {
      EXPECT_FALSE(outcome.store);
      EXPECT_NE(outcome.refusal.find(c.refusal), std::string::npos) << outcome.refusal;
      EXPECT_EQ(outcome.refusal.rfind("broken.obs: ", 0), 0u) << outcome.refusal;
      continue;
    }
    ASSERT_TRUE(outcome.store) << outcome.refusal;
    EXPECT_EQ(outcome.store->epochs.size(), c.epochs);
    EXPECT_TRUE(HasMessage(outcome.messages, c.line, c.message)) << [&] {
      std::string all;
      for (const auto& m : outcome.messages) all += std::to_string(m.line) + ": " + m.text + "\n";
      return all;
    }();
  }
}

// A repeated epoch must not move a new occupation (flag 3) onto the wrong
// epoch.
TEST(MalformedRinex, EventsPointAtTheirNextEpochAfterRepeatsAreLeftOut) {
  const std::string text = Header2() + kEpoch2a + kEpoch2a +
                           "                            3  1\n" + Line("SITE2", "MARKER NAME") + kEpoch2b;
  const StoreOutcome outcome = BuildRinexStore({{"sites.obs", text}, {}});
  ASSERT_TRUE(outcome.store);
  ASSERT_EQ(outcome.store->epochs.size(), 2u);
  ASSERT_EQ(outcome.store->events.size(), 1u);
  EXPECT_EQ(outcome.store->events[0].flag, 3);
  EXPECT_EQ(outcome.store->events[0].nextEpoch, 1u);
  EXPECT_EQ(outcome.store->events[0].lines[0].substr(0, 5), "SITE2");
}

TEST(MalformedRinex, ADroppedSystemIsLoggedOncePerFile) {
  const std::string text = Header3(Line("E    1 C1X", "SYS / # / OBS TYPES") + Line("C    1 C2I", "SYS / # / OBS TYPES")) +
                           "> 2005 04 02 00 00  0.0000000  0  3\nG03  1.000\nE11  1.000\nC05  1.000\n" +
                           "> 2005 04 02 00 00 30.0000000  0  3\nE12  1.000\nC06  1.000\nG03  1.000\n";
  const StoreOutcome outcome = BuildRinexStore({{"multi.obs", text}, {}});
  ASSERT_TRUE(outcome.store);
  EXPECT_EQ(outcome.messages.size(), 2u);
  EXPECT_EQ(outcome.store->satellites.size(), 2u);
}

TEST(MalformedRinex, BrokenNavigationFilesAreLeftOutOrSkippedByRecord) {
  const std::string observation = Header2() + kEpoch2a;
  const std::string navHeader = Line("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE") +
                                Line("", "END OF HEADER");
  const std::string record =
      " 1 05  4  2  2  0  0.0 3.966595977540D-04 1.705302565820D-12 0.000000000000D+00\n"
      "    1.400000000000D+02-5.218750000000D+01 4.026596389650D-09 2.871534990340D+00\n"
      "   -2.676621079440D-06 5.957618006510D-03 4.174187779430D-06 5.153636478420D+03\n"
      "    5.256000000000D+05 1.061707735060D-07-2.493184817740D+00-9.313225746150D-08\n"
      "    9.833919144490D-01 3.093750000000D+02-1.650496813270D+00-7.889971342930D-09\n"
      "   -8.571785642400D-12 1.000000000000D+00 1.316000000000D+03 0.000000000000D+00\n"
      "    1.000000000000D+00 0.000000000000D+00-3.259629011150D-09 3.960000000000D+02\n"
      "    5.195760000000D+05\n";
  std::string broken = record;
  broken.replace(30, 4, "XXXX");
  const StoreOutcome outcome = BuildRinexStore(
      {{"ok.obs", observation},
       {{"good.05n", navHeader + broken + record}, {"bad.05n", "garbage\n"}, {"gz.05n", "\x1f\x8b rest"}}});
  ASSERT_TRUE(outcome.store);
  ASSERT_EQ(outcome.store->navigation.size(), 1u);
  EXPECT_EQ(outcome.store->navigation[0].ephemerides.size(), 1u);
  EXPECT_TRUE(HasMessage(outcome.messages, 3, "unreadable navigation record"));
  bool namesBad = false, namesGzip = false;
  for (const auto& m : outcome.messages) {
    namesBad = namesBad || (m.file == "bad.05n" && m.text.find("left out") != std::string::npos);
    namesGzip = namesGzip || (m.file == "gz.05n" && m.text.find("gzip") != std::string::npos);
  }
  EXPECT_TRUE(namesBad);
  EXPECT_TRUE(namesGzip);
}

}  // namespace
}  // namespace kv::gnssraw
