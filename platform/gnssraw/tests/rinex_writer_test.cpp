// The export's RINEX text read back by our own reader: nothing lost,
// nothing doubled, the caller's header values in place.
#include <gtest/gtest.h>

#include "platform/gnssraw/rinex_fields.h"
#include "platform/gnssraw/rinex_writer.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::MustRead;
using testing::Sample;
using testing::Station0759;
using testing::TestData;

constexpr int64_t kSessionStart = 1316 * 604800ll + 6 * 86400ll;
const TimeWindow kWholeSession{{kSessionStart, 0}, {kSessionStart + 3600, 0}};

std::vector<std::string> LinesLabelled(const std::string& text, const std::string& label) {
  std::vector<std::string> out;
  uint32_t overlong = 0;
  for (const TextLine& line : SplitLines(text, overlong)) {
    if (HeaderLabel(line.text) == label) out.emplace_back(line.text);
    if (HeaderLabel(line.text) == "END OF HEADER") break;
  }
  return out;
}

void ExpectSameObservations(const RinexStore& a, const RinexStore& b) {
  ASSERT_EQ(a.epochs.size(), b.epochs.size());
  for (std::size_t e = 0; e < a.epochs.size(); ++e) {
    ASSERT_EQ(a.epochs[e].time, b.epochs[e].time);
    EXPECT_EQ(a.epochs[e].clockOffsetPicoseconds, b.epochs[e].clockOffsetPicoseconds);
    const auto sa = a.SatellitesOf(a.epochs[e]);
    const auto sb = b.SatellitesOf(b.epochs[e]);
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t s = 0; s < sa.size(); ++s) {
      ASSERT_EQ(sa[s].code, sb[s].code);
      const auto va = a.ValuesOf(sa[s]);
      const auto vb = b.ValuesOf(sb[s]);
      ASSERT_EQ(va.size(), vb.size());
      for (std::size_t k = 0; k < va.size(); ++k) {
        EXPECT_EQ(va[k].present, vb[k].present);
        EXPECT_EQ(va[k].thousandths, vb[k].thousandths);
        EXPECT_EQ(va[k].lossOfLock, vb[k].lossOfLock);
        EXPECT_EQ(va[k].strength, vb[k].strength);
      }
    }
  }
}

TEST(RinexWriter, ARinex2SourceWritesRinex211WithEveryValueAndTheCallersHeader) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  ObservationExportOptions options;
  options.markerName = "BASE 0759";
  options.approxPosition = std::array<double, 3>{-3976219.5, 3382372.25, 3652512.125};
  options.antennaDeltaHEN = std::array<double, 3>{1.5, 0.25, -0.125};
  const ExportWindow windows[] = {{kWholeSession, {}}};
  const std::string text = WriteObservationText(*store, windows, options);
  EXPECT_EQ(text.substr(0, 9), "     2.11");
  EXPECT_EQ(LinesLabelled(text, "MARKER NAME"), (std::vector<std::string>{
                                                    "BASE 0759                                                   MARKER NAME"}));
  EXPECT_EQ(LinesLabelled(text, "ANTENNA: DELTA H/E/N")[0].substr(0, 42),
            "        1.5000        0.2500       -0.1250");
  EXPECT_EQ(LinesLabelled(text, "TIME OF FIRST OBS")[0].substr(0, 51),
            "  2005     4     2     0     0    0.0000000     GPS");
  EXPECT_EQ(LinesLabelled(text, "TIME OF LAST OBS")[0].substr(0, 51),
            "  2005     4     2     0    59   30.0050000     GPS");
  EXPECT_EQ(LinesLabelled(text, "REC # / TYPE / VERS"), LinesLabelled(Sample("07590920.05o").text, "REC # / TYPE / VERS"));
  // The sample's first observation lines, digit for digit.
  EXPECT_NE(text.find(" 05  4  2  0  0  0.0000000  0  8G 3G 7G 8G11G19G20G24G28\n"
                      "  55923622.160    24767686.375    43647388.2424   24767684.8224\n"),
            std::string::npos);
  const auto back = MustRead({{"back.05o", text}, {}});
  ASSERT_TRUE(back);
  ExpectSameObservations(*store, *back);
  EXPECT_EQ(back->header.markerName, "BASE 0759");
}

TEST(RinexWriter, OverlappingWindowsWriteEachEpochOnceInTimeOrder) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  const ExportWindow windows[] = {
      {{{kSessionStart + 1200, 0}, {kSessionStart + 3600, 0}}, {}},
      {{{kSessionStart, 0}, {kSessionStart + 1800, 0}}, {}},
  };
  const auto back = MustRead({{"merged.05o", WriteObservationText(*store, windows, {})}, {}});
  ASSERT_TRUE(back);
  ExpectSameObservations(*store, *back);
}

TEST(RinexWriter, LeftOutSatellitesAndCodeOnly) {
  const auto store = Station0759();
  ASSERT_TRUE(store);
  // G07 left out of the window's first ten epochs; G03 of every epoch.
  const ExportWindow windows[] = {{kWholeSession, [](std::size_t epoch, uint8_t code) {
                                     return code == 3 || (code == 7 && epoch < 10);
                                   }}};
  ObservationExportOptions options;
  options.codeOnly = true;
  const std::string text = WriteObservationText(*store, windows, options);
  EXPECT_EQ(LinesLabelled(text, "# / TYPES OF OBSERV"), (std::vector<std::string>{
                                                           "     2    C1    P2                                          # / TYPES OF OBSERV"}));
  const auto back = MustRead({{"code.05o", text}, {}});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->epochs.size(), 120u);
  for (std::size_t e = 0; e < 120; ++e) {
    const auto original = store->SatellitesOf(store->epochs[e]);
    const auto written = back->SatellitesOf(back->epochs[e]);
    std::size_t expected = 0;
    for (const auto& s : original) expected += !(s.code == 3 || (s.code == 7 && e < 10));
    ASSERT_EQ(written.size(), expected) << e;
    for (const auto& s : written) {
      EXPECT_NE(s.code, 3);
      const auto values = back->ValuesOf(s);
      ASSERT_EQ(values.size(), 2u);
    }
  }
}

TEST(RinexWriter, ARinex3SourceWritesRinex304) {
  const auto store = MustRead({TestData("mixed-gps-glonass.rnx"), {}});
  ASSERT_TRUE(store);
  const ExportWindow windows[] = {{{{0, 0}, {int64_t{1} << 40, 0}}, {}}};
  const std::string text = WriteObservationText(*store, windows, {});
  EXPECT_EQ(text.substr(0, 9), "     3.04");
  EXPECT_TRUE(LinesLabelled(text, "SYS / # / OBS TYPES").size() == 3u);  // G, R, S; Galileo is not kept
  EXPECT_NE(text.find("> 2012 10 31 00 15  0.0000000  0  5       0.000123456000\n"), std::string::npos);
  const auto back = MustRead({{"back.rnx", text}, {}});
  ASSERT_TRUE(back);
  ExpectSameObservations(*store, *back);
  EXPECT_EQ(back->GlonassChannel(4), 6);
}

TEST(RinexWriter, Rinex2NavigationKeepsHeaderLinesAndWritesRepeatedEphemeridesOnce) {
  const auto store = MustRead({Sample("07590920.05o"),
                               {Sample("07590920.05n"), Sample("30400920.05n"), Sample("brdc3050.12g")}});
  ASSERT_TRUE(store);
  const auto texts = WriteNavigationTexts(*store);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].suffix, ".nav");
  EXPECT_EQ(texts[1].suffix, ".gnav");
  const std::string original = Sample("07590920.05n").text;
  for (const char* label : {"ION ALPHA", "ION BETA", "DELTA-UTC: A0,A1,T,W", "LEAP SECONDS"})
    EXPECT_EQ(LinesLabelled(texts[0].text, label), LinesLabelled(original, label)) << label;
  EXPECT_EQ(LinesLabelled(texts[1].text, "CORR TO SYSTEM TIME"),
            LinesLabelled(Sample("brdc3050.12g").text, "CORR TO SYSTEM TIME"));
  // The first record as the file has it.
  EXPECT_NE(texts[0].text.find(" 1 05  4  2  2  0  0.0 3.966595977540D-04 1.705302565820D-12 0.000000000000D+00\n"
                               "    1.400000000000D+02-5.218750000000D+01 4.026596389650D-09 2.871534990340D+00\n"),
            std::string::npos);
  const auto gps = MustRead({Sample("07590920.05o"), {{"x.nav", texts[0].text}, {"x.gnav", texts[1].text}}});
  ASSERT_TRUE(gps);
  ASSERT_EQ(gps->navigation.size(), 2u);
  const std::size_t both = store->navigation[0].ephemerides.size() + store->navigation[1].ephemerides.size();
  EXPECT_LT(gps->navigation[0].ephemerides.size(), both);
  EXPECT_GE(gps->navigation[0].ephemerides.size(), store->navigation[1].ephemerides.size());
  EXPECT_EQ(gps->navigation[1].ephemerides.size(), store->navigation[2].ephemerides.size());
  const Ephemeris& e = gps->navigation[0].ephemerides[0];
  const Ephemeris& o = store->navigation[0].ephemerides[0];
  ASSERT_EQ(e.values.size(), o.values.size());
  for (std::size_t k = 0; k < e.values.size(); ++k) EXPECT_EQ(e.values[k].value, o.values[k].value);
}

TEST(RinexWriter, Rinex3SourcesGetOneMixedNavigationFile) {
  const auto store = MustRead({TestData("mixed-gps-glonass.rnx"), {Sample("brdc3050.12n"), Sample("brdc3050.12g")}});
  ASSERT_TRUE(store);
  const auto texts = WriteNavigationTexts(*store);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].suffix, ".nav");
  EXPECT_EQ(texts[0].text.substr(0, 60), HeaderLine("     3.04           N: GNSS NAV DATA    M: MIXED", "").substr(0, 60));
  EXPECT_EQ(LinesLabelled(texts[0].text, "IONOSPHERIC CORR").size(), 2u);
  EXPECT_EQ(LinesLabelled(texts[0].text, "TIME SYSTEM CORR").size(), 2u);
  const auto back = MustRead({TestData("mixed-gps-glonass.rnx"), {{"mixed.nav", texts[0].text}}});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->navigation.size(), 1u);
  const NavigationFile& n = back->navigation[0];
  EXPECT_EQ(n.system, 'M');
  EXPECT_EQ(n.ephemerides.size(),
            store->navigation[0].ephemerides.size() + store->navigation[1].ephemerides.size());
  EXPECT_EQ(n.ionosphere.at("GPSA"), store->navigation[0].ionosphere.at("GPSA"));
  EXPECT_EQ(n.leapSeconds, store->navigation[0].leapSeconds);
}

}  // namespace
}  // namespace kv::gnssraw

namespace kv::gnssraw {
namespace {

TEST(RinexWriter, AnExportWithoutEpochsKeepsTheFilesTimeSystem) {
  std::string text = testing::TestData("mixed-gps-glonass.12o").text;
  text.replace(text.find("M (MIXED)"), 9, "R (GLONAS");
  text.replace(text.find("GPS         TIME OF FIRST OBS"), 3, "GLO");
  const auto store = testing::MustRead({{"glonass.12o", text}, {}});
  ASSERT_TRUE(store);
  const ExportWindow none[] = {{{{0, 0}, {1, 0}}, {}}};
  const auto back = testing::MustRead({{"empty.12o", WriteObservationText(*store, none, {})}, {}});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->epochs.empty());
  EXPECT_EQ(back->header.timeSystem, "GLO");
  EXPECT_EQ(back->timeShiftSeconds, 16);
}

}  // namespace
}  // namespace kv::gnssraw

namespace kv::gnssraw {
namespace {

// Inputs fuzz_rinex found (testdata/gnss/fuzz-findings: observation text, a
// NUL byte, navigation text): what the writer makes of them reads back to
// the same epochs and values, or the input is refused.
TEST(RinexWriter, FuzzFindingsReadBackAsWritten) {
  const auto folder = testing::TestDataPath("fuzz-findings");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const std::string input = testing::ReadFile(entry.path());
    const std::size_t split = input.find('\0');
    RinexSource source{{"finding", input.substr(0, split)}, {}};
    if (split != std::string::npos) source.navigation.push_back({"finding.nav", input.substr(split + 1)});
    const StoreOutcome outcome = BuildRinexStore(source);
    if (!outcome.store) continue;
    const ExportWindow all[] = {{{{INT64_MIN, 0}, {INT64_MAX, 0}}, {}}};
    const StoreOutcome back = BuildRinexStore({{"written", WriteObservationText(*outcome.store, all, {})}, {}});
    ASSERT_TRUE(back.store) << back.refusal;
    ExpectSameObservations(*outcome.store, *back.store);
  }
  EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace kv::gnssraw
