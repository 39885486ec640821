// GLONASS and SBAS: the hand-made mixed files (testdata/gnss/NOTE.md) in
// RINEX 2.11 and 3.04, and the GLONASS navigation samples.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::MustRead;
using testing::Sample;
using testing::TestData;

constexpr TimeWindow kAllTime{{0, 0}, {int64_t{1} << 40, 0}};

std::vector<uint8_t> Codes(const RinexStore& store, std::size_t epoch) {
  std::vector<uint8_t> codes;
  for (const auto& s : store.SatellitesOf(store.epochs[epoch])) codes.push_back(s.code);
  return codes;
}

TEST(GlonassRinex, MixedFilesOfBothVersionsReadToTheSameSatellitesAndTimes) {
  const StoreOutcome two = BuildRinexStore({TestData("mixed-gps-glonass.12o"), {Sample("brdc3050.12g")}});
  const StoreOutcome three = BuildRinexStore({TestData("mixed-gps-glonass.rnx"), {}});
  ASSERT_TRUE(two.store && three.store);
  for (const auto* outcome : {&two, &three}) {
    const RinexStore& s = *outcome->store;
    ASSERT_EQ(s.epochs.size(), 3u);
    // G05 G12 R03 R04 S20; E11 dropped with one message for the file.
    EXPECT_EQ(Codes(s, 0), (std::vector<uint8_t>{5, 12, 0x83, 0x84, 0x54}));
    ASSERT_EQ(outcome->messages.size(), 1u);
    EXPECT_NE(outcome->messages[0].text.find("system 'E'"), std::string::npos);
    EXPECT_TRUE(s.epochs[0].hasClockOffset);
    EXPECT_EQ(s.epochs[1].clockOffsetPicoseconds, 123457000);
    EXPECT_EQ(s.GlonassChannel(3), 5);
    EXPECT_EQ(s.GlonassChannel(4), 6);
  }
  EXPECT_EQ(two.store->epochs[2].time, three.store->epochs[2].time);
  EXPECT_EQ(two.store->timeShiftSeconds, 0);  // mixed files are in GPS time
}

TEST(GlonassRinex, RecordsCarryGlonassCodesChannelsAndSignalToNoise) {
  const auto store = MustRead({TestData("mixed-gps-glonass.rnx"), {}});
  ASSERT_TRUE(store);
  std::vector<uint8_t> r(record::kSize);
  ASSERT_EQ(ReadEpochs(*store, kAllTime, 0, 1, 24, 7, r.data()), ReadResult::Ok);
  EXPECT_EQ(r[record::kSatelliteCount], 5);
  // Code order: GPS, SBAS, GLONASS.
  const uint8_t* sat = r.data() + record::kSatellites;
  EXPECT_EQ(sat[0], 5);
  EXPECT_EQ(sat[8], 0x54);
  EXPECT_EQ(sat[12], 0x83);
  EXPECT_EQ(sat[12 + record::kGlonassChannel], 5 + 7);
  EXPECT_EQ(sat[record::kGlonassChannel], 0);
  // R03's C/A signal: S1C 47 dB-Hz, Doppler, phase with its strength.
  const uint8_t* signal = r.data() + record::kSignals + 3 * 3 * record::kSignalSize;
  uint16_t flags;
  std::memcpy(&flags, signal, 2);
  EXPECT_EQ(flags, record::kSignalCA | record::kSignalToNoisePresent | record::kAnotherSignalFollows |
                       record::kPseudorangePresent | record::kCarrierPhasePresent | record::kDopplerPresent);
  EXPECT_EQ(signal[record::kSignalToNoise], 47);
  float doppler;
  std::memcpy(&doppler, signal + record::kDoppler, 4);
  EXPECT_FLOAT_EQ(doppler, -1214.5f);
  // The SBAS satellite has no L2: one signal, nothing follows.
  const uint8_t* sbas = r.data() + record::kSignals + 2 * 3 * record::kSignalSize;
  std::memcpy(&flags, sbas, 2);
  EXPECT_EQ(flags & record::kAnotherSignalFollows, 0);
  std::memcpy(&flags, sbas + record::kSignalSize, 2);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(SatelliteMask(*store, kAllTime, 128), (1u << 2) | (1u << 3));
  EXPECT_EQ(SatelliteMask(*store, kAllTime, 0), (1u << 4) | (1u << 11));
}

TEST(GlonassRinex, GlonassNavigationFilesKeepHeaderAndChannels) {
  const StoreOutcome outcome =
      BuildRinexStore({TestData("mixed-gps-glonass.12o"), {Sample("brdc3050.12g"), Sample("brdc0910.09g")}});
  ASSERT_TRUE(outcome.store);
  ASSERT_EQ(outcome.store->navigation.size(), 2u);
  const NavigationFile& g = outcome.store->navigation[0];
  EXPECT_EQ(g.system, 'R');
  EXPECT_EQ(g.leapSeconds, 16);
  ASSERT_EQ(g.timeCorrections.size(), 1u);
  EXPECT_EQ(g.timeCorrections[0].kind, "GLUT");
  EXPECT_EQ(g.timeCorrections[0].a0, 1.597218215466e-07);
  EXPECT_EQ(*g.timeCorrections[0].referenceDate, (std::array<int, 3>{2012, 10, 30}));
  ASSERT_FALSE(g.ephemerides.empty());
  EXPECT_EQ(g.ephemerides[0].code, 0x83);
  EXPECT_EQ(g.ephemerides[0].values.size(), 15u);
  EXPECT_EQ(g.ephemerides[0].values[10].value, 5.0);
  EXPECT_FALSE(outcome.store->navigation[1].ephemerides.empty());
  EXPECT_EQ(outcome.store->GlonassChannel(14), -7);
}

TEST(GlonassRinex, AGlonassOnlyFileInUtcMovesToGpsTimeByItsLeapSeconds) {
  std::string text = TestData("mixed-gps-glonass.12o").text;
  text.replace(text.find("M (MIXED)"), 9, "R (GLONAS");
  text.replace(text.find("GPS         TIME OF FIRST OBS"), 3, "GLO");
  const auto utc = MustRead({{"glonass.12o", text}, {}});
  const auto gps = MustRead({TestData("mixed-gps-glonass.12o"), {}});
  ASSERT_TRUE(utc && gps);
  EXPECT_EQ(utc->timeShiftSeconds, 16);
  EXPECT_EQ(utc->epochs[0].time.seconds, gps->epochs[0].time.seconds + 16);
}

}  // namespace
}  // namespace kv::gnssraw
