// The sample pair (GEONET 0759 and 3040, RINEX 2.10) and the RINEX 3.04
// copy convbin made of 3040 read completely: every epoch, value and digit.
#include <gtest/gtest.h>

#include "platform/gnssraw/rinex_store.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::MustRead;
using testing::Sample;
using testing::Station0759;
using testing::Station3040;
using testing::TestData;

// 2005-04-02 00:00:00 GPS: week 1316, Saturday.
constexpr int64_t kSessionStart = 1316 * 604800ll + 6 * 86400ll;

TEST(SamplePairReading, EveryEpochIsReadWithItsMilliseconds) {
  const auto a = Station0759();
  const auto b = Station3040();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->epochs.size(), 120u);
  ASSERT_EQ(b->epochs.size(), 120u);
  EXPECT_EQ(a->epochs.front().time, (GpsTime{kSessionStart, 0}));
  EXPECT_EQ(a->epochs.back().time, (GpsTime{kSessionStart + 3570, 5000000}));  // 00:59:30.005
  EXPECT_EQ(b->epochs.back().time, (GpsTime{kSessionStart + 3569, 996000000}));  // 00:59:29.996
  for (std::size_t k = 1; k < a->epochs.size(); ++k) EXPECT_LT(a->epochs[k - 1].time, a->epochs[k].time);
}

TEST(SamplePairReading, HeaderFieldsAndLinesAreKept) {
  const auto a = Station0759();
  ASSERT_TRUE(a);
  const ObservationHeader& h = a->header;
  EXPECT_EQ(h.versionMajor, 2);
  EXPECT_EQ(h.versionMinor, 10);
  EXPECT_EQ(h.markerName, "0759");
  EXPECT_EQ(h.receiverType, "TRIMBLE 5700");
  EXPECT_EQ(h.antennaType, "TRM29659.00");
  EXPECT_DOUBLE_EQ(h.approxPosition[0], -3976219.5082);
  EXPECT_DOUBLE_EQ(h.approxPosition[2], 3652512.9849);
  EXPECT_EQ(h.observationTypes.at('G'), (std::vector<std::string>{"L1", "C1", "L2", "P2"}));
  EXPECT_DOUBLE_EQ(h.interval.value_or(0), 30.0);
  EXPECT_EQ(h.timeSystem, "GPS");
  ASSERT_EQ(h.lines.size(), 17u);
  EXPECT_EQ(h.lines[1].substr(0, 20), "teqc  2002Mar14     ");
  EXPECT_EQ(h.lines.back().substr(60), "END OF HEADER");
}

TEST(SamplePairReading, ValuesKeepEveryDigitWithLossOfLockAndStrength) {
  const auto a = Station0759();
  ASSERT_TRUE(a);
  const Epoch& first = a->epochs.front();
  const auto satellites = a->SatellitesOf(first);
  ASSERT_EQ(satellites.size(), 8u);
  EXPECT_EQ(satellites[0].code, 3);
  EXPECT_EQ(satellites[7].code, 28);
  const auto v = a->ValuesOf(satellites[0]);  // "  55923622.160    24767686.375    43647388.2424   24767684.8224"
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].thousandths, 55923622160);
  EXPECT_EQ(v[0].lossOfLock, ' ');
  EXPECT_EQ(v[0].strength, ' ');
  EXPECT_EQ(v[2].thousandths, 43647388242);
  EXPECT_EQ(v[2].lossOfLock, '4');  // L2 under anti-spoofing
  EXPECT_EQ(v[3].lossOfLock, '4');
  EXPECT_EQ(a->ValuesOf(satellites[1])[0].thousandths, -691177898);

  // 00:15:00.001, G03: "  60416220.8711   25622603.521" and nothing on L2.
  const Epoch& slip = a->epochs[30];
  EXPECT_EQ(slip.time, (GpsTime{kSessionStart + 900, 1000000}));
  const auto w = a->ValuesOf(a->SatellitesOf(slip)[0]);
  EXPECT_EQ(w[0].thousandths, 60416220871);
  EXPECT_EQ(w[0].lossOfLock, '1');
  EXPECT_TRUE(w[1].present);
  EXPECT_FALSE(w[2].present);
  EXPECT_FALSE(w[3].present);
  EXPECT_FALSE(slip.hasClockOffset);
}

TEST(SamplePairReading, HeaderRecordsInsideTheBodyAreKeptAsEvents) {
  const auto a = Station0759();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->events.size(), 3u);
  EXPECT_EQ(a->events[0].flag, 4);
  EXPECT_EQ(a->events[0].line, 855u);
  EXPECT_FALSE(a->events[0].time);
  ASSERT_EQ(a->events[0].lines.size(), 1u);
  EXPECT_EQ(a->events[0].lines[0].substr(0, 25), "RINEX FILE SPLICE; other ");
  // Each points at the epoch after it in the file (the last one follows
  // the last epoch).
  EXPECT_EQ(a->events.back().nextEpoch, a->epochs.size());
  for (const EpochEvent& event : a->events) {
    ASSERT_LE(event.nextEpoch, a->epochs.size());
    if (event.nextEpoch < a->epochs.size()) {
      EXPECT_GT(a->epochs[event.nextEpoch].line, event.line);
    }
    if (event.nextEpoch > 0) {
      EXPECT_LT(a->epochs[event.nextEpoch - 1].line, event.line);
    }
  }
}

TEST(SamplePairReading, NavigationHeaderAndEveryEphemerisFieldAreKept) {
  const auto a = Station0759();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->navigation.size(), 1u);
  const NavigationFile& n = a->navigation[0];
  EXPECT_EQ(n.system, 'G');
  EXPECT_EQ(n.ionosphere.at("GPSA")[0], 1.1180e-08);
  EXPECT_EQ(n.ionosphere.at("GPSB")[3], -1.3110e+05);
  ASSERT_EQ(n.timeCorrections.size(), 1u);
  EXPECT_EQ(n.timeCorrections[0].kind, "GPUT");
  EXPECT_EQ(n.timeCorrections[0].a0, -2.793967723850e-09);
  EXPECT_EQ(n.timeCorrections[0].referenceTime, 61440);
  EXPECT_EQ(n.timeCorrections[0].referenceWeek, 1061);
  EXPECT_EQ(n.leapSeconds, 13);
  ASSERT_EQ(n.ephemerides.size(), 162u);
  const Ephemeris& e = n.ephemerides[0];
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.hour, 2);
  // 3 clock fields and 6 full orbit lines; the last line holds the
  // transmission time only.
  ASSERT_EQ(e.values.size(), 28u);
  EXPECT_EQ(e.values[0].value, 3.966595977540e-04);
  EXPECT_EQ(e.values[27].value, 5.195760000000e+05);
}

TEST(SamplePairReading, CarriageReturnLineEndsReadTheSame) {
  const auto a = Station0759();
  NamedText crlf = Sample("07590920.05o");
  std::string text;
  for (char c : crlf.text) {
    if (c == '\n') text += '\r';
    text += c;
  }
  crlf.text = text;
  const auto b = MustRead({crlf, {}});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->epochs.size(), a->epochs.size());
  EXPECT_EQ(b->values.size(), a->values.size());
  for (std::size_t k = 0; k < a->values.size(); ++k) {
    EXPECT_EQ(b->values[k].thousandths, a->values[k].thousandths);
    EXPECT_EQ(b->values[k].strength, a->values[k].strength);
  }
  EXPECT_EQ(b->header.lines, a->header.lines);
}

// convbin rewrote 3040 as RINEX 3.04 (testdata/gnss/NOTE.md); both read to
// the same epochs, satellites and values (C1 -> C1C, L1 -> L1C, P2 -> C2W,
// L2 -> L2W).
TEST(SamplePairReading, TheConvbinRinex3CopyReadsToTheSameEpochs) {
  const auto rinex2 = Station3040();
  const auto rinex3 = MustRead({TestData("30400920-by-convbin-3.04.obs"), {}});
  ASSERT_TRUE(rinex2 && rinex3);
  EXPECT_EQ(rinex3->header.versionMajor, 3);
  EXPECT_EQ(rinex3->header.versionMinor, 4);
  ASSERT_EQ(rinex3->epochs.size(), rinex2->epochs.size());
  const auto& types2 = rinex2->header.observationTypes.at('G');
  const auto& types3 = rinex3->header.observationTypes.at('G');
  const std::map<std::string, std::string> renamed{{"C1", "C1C"}, {"L1", "L1C"}, {"P2", "C2W"}, {"L2", "L2W"}};
  for (std::size_t e = 0; e < rinex2->epochs.size(); ++e) {
    const Epoch& x = rinex2->epochs[e];
    const Epoch& y = rinex3->epochs[e];
    ASSERT_EQ(x.time, y.time) << "epoch " << e;
    const auto sx = rinex2->SatellitesOf(x);
    const auto sy = rinex3->SatellitesOf(y);
    ASSERT_EQ(sx.size(), sy.size());
    for (std::size_t s = 0; s < sx.size(); ++s) {
      ASSERT_EQ(sx[s].code, sy[s].code);
      for (std::size_t t = 0; t < types2.size(); ++t) {
        const auto at = std::find(types3.begin(), types3.end(), renamed.at(types2[t])) - types3.begin();
        const ObservationValue& vx = rinex2->ValuesOf(sx[s])[t];
        const ObservationValue& vy = rinex3->ValuesOf(sy[s])[at];
        EXPECT_EQ(vx.present, vy.present);
        EXPECT_EQ(vx.thousandths, vy.thousandths);
      }
    }
  }
}

}  // namespace
}  // namespace kv::gnssraw
