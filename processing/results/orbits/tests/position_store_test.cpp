// The position store's grid, rounding and interpolation, the single orbits
// at the edges of their time spans, and the fill order over an imported
// occupation's ephemerides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/propobj/property_access.h"
#include "platform/objcore/leap_seconds.h"
#include "platform/gnssraw/ephemeris_records.h"
#include "processing/results/orbits/ephemeris_iterator.h"
#include "processing/results/orbits/orbit_fills.h"
#include "processing/results/orbits/tests/orbit_test_support.h"

namespace {

using kvresults::testing::NavigationOccupationTest;

TEST(PositionRounding, AddsHalfAndTruncatesTowardZeroAndRefusesWhatDoesNotFit) {
  // Values on both sides of each limit. Half is added before the fit is judged, so -2147483648.9
  // becomes -2147483648.4 and truncates to the lowest int32_t, while -2147483649.6 becomes
  // -2147483649.1 and is refused. The lowest value is written as a subtraction because 2147483648
  // is no int literal.
  struct Case {
    double metres;
    std::optional<int32_t> stored;
  } cases[] = {{-3.7, -3},
               {3.7, 4},
               {-3.5, -3},
               {2.5, 3},
               {-0.4, 0},
               {26000000.49, 26000000},
               {2147483647.4, 2147483647},
               {2147483647.6, std::nullopt},
               {-2147483648.9, -2147483647 - 1},
               {-2147483649.6, std::nullopt},
               {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
               {std::numeric_limits<double>::infinity(), std::nullopt}};
  for (const Case& c : cases) {
    // Only y varies, so a refusal shows that one bad coordinate drops the whole point.
    const auto p = RoundedPoint(triad(1.0, c.metres, 1.0));
    EXPECT_EQ(p.has_value(), c.stored.has_value()) << c.metres;
    if (p && c.stored) EXPECT_EQ(p->y, *c.stored) << c.metres;
  }
}

// The range is half open, from -302400 up to but not including 302400: the upper end itself wraps
// to the lower, and -302400.5 plus a week of 604800 gives 302399.5.
TEST(PositionRounding, TimesWrapIntoTheHalfWeekAroundTheReference) {
  EXPECT_EQ(WrapHalfWeek(302400.0), -302400.0);
  EXPECT_EQ(WrapHalfWeek(-302400.0), -302400.0);
  EXPECT_EQ(WrapHalfWeek(302399.5), 302399.5);
  EXPECT_EQ(WrapHalfWeek(-302400.5), 302399.5);
}

TEST(PositionStore, InterpolatesBetweenSlotsAndNeedsTheFollowingOne) {
  TSatPositionStore store;
  // 1280 and 1408 are neighbouring slots, 10 and 11 times 128, while 2560 is slot 20 and stands
  // alone. x grows by 128 over 128 s, so on this chord it is 1000 plus the seconds since the slot.
  ASSERT_TRUE(store.Insert(5, 1280, {1000, -2000, 3000}));
  ASSERT_TRUE(store.Insert(5, 1408, {1128, -2128, 3256}));
  EXPECT_FALSE(store.Insert(5, 1280, {0, 0, 0})) << "a filled slot keeps its position";
  ASSERT_TRUE(store.Insert(5, 2560, {7, 8, 9}));

  // 32 s into the slot is a quarter of the way: y = -2000 - 128 / 4 = -2032 and z = 3000 + 256 / 4
  // = 3064.
  auto p = store.PositionAt(1312.0, 5);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ((*p)[0], 1032.0);
  EXPECT_DOUBLE_EQ((*p)[1], -2032.0);
  EXPECT_DOUBLE_EQ((*p)[2], 3064.0);
  // The last fraction of a slot's last second stays on the chord of that
  // slot: the slot goes by the epoch's whole second.
  p = store.PositionAt(1407.9, 5);
  ASSERT_TRUE(p);
  EXPECT_NEAR((*p)[0], 1000.0 + 127.9, 1e-9);

  // On a slot the position stands, even without a successor.
  p = store.PositionAt(2560.0, 5);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0], 7.0);
  EXPECT_FALSE(store.PositionAt(2561.0, 5));
  // 2559 floors to slot 2432, which is empty; that 2560 is filled does not help, since both ends
  // of the chord are needed.
  EXPECT_FALSE(store.PositionAt(2559.5, 5)) << "the slot before is missing";
  EXPECT_FALSE(store.PositionAt(1312.0, 6)) << "another satellite";
  EXPECT_FALSE(store.PositionAt(-1.0, 5));
}

TEST(PositionStore, BroadcastOrbitsOnlyFillSlotsStillEmpty) {
  const auto records = kv::gnssraw::BroadcastEphemerisRecords(
      *kv::gnssraw::BuildRinexStore({{"o", kvresults::testing::GnssSample("07590920.05o")},
                                     {{"n", kvresults::testing::GnssSample("07590920.05n")}}})
           .store);
  ASSERT_FALSE(records.empty());
  const TGpsEphemeris orbit(records[0].bytes.data());
  const uint8_t code = orbit.Code() & 0x3F;
  // The start is a multiple of 128, so rounding leaves it alone; the end rounds up from 1000 to
  // 1024 s after it.
  const uint32_t first = 796435200u, last = first + 1000u;  // 2005-04-02 00:00 and 1000 s on
  TSatPositionStore store;
  ASSERT_TRUE(store.Insert(code, first + 256u, {11, 22, 33}));  // as a precise position would
  FillGpsSlots(store, orbit, first, last);
  // 1024 / 128 + 1 = 9, with the slot inserted above among them. Had the fill used another
  // satellite code than that insert, there would be ten.
  EXPECT_EQ(store.Slots().size(), 9u) << "slots from the first down to the last up";
  EXPECT_EQ(*store.Find(code, first + 256u), (TIntPoint3{11, 22, 33}));
  // The orbit takes seconds of the week while the store is keyed by full GPS seconds, hence the
  // remainder: here 518400, the start of the sixth day after the week began.
  const triad at_start = orbit.PositionAt(static_cast<double>(first % 604800u));
  EXPECT_EQ(*store.Find(code, first), *RoundedPoint(at_start));
}

TEST(EphemerisIterator, FetchesAtOnceAndResetsAndClonesWhereItStands) {
  std::vector<kv::gnssraw::EphemerisRecord> records(3);
  // The middle record gets a different kind, but the walk must still go through all three by
  // index.
  for (int k = 0; k < 3; ++k) records[k].kind = k == 1 ? kEphemerisGlonassBroadcast : kEphemerisGpsBroadcast;
  ComPtr<IEphemerisSource> source;
  ASSERT_EQ(kv::gnssraw::CreateEphemerisSource(
                std::make_shared<const std::vector<kv::gnssraw::EphemerisRecord>>(records), &source),
            S_OK);
  ComPtr<IEnumEphemeris> enumerator;
  ASSERT_EQ(source->CreateEnumerator(0, 0, 0, -1, &enumerator), S_OK);
  com_generic_iterator it(std::move(enumerator));
  ASSERT_TRUE(it.valid());
  EXPECT_EQ(it.current().index, 0u);
  // The postfix form returns the key it stood on and then moves; the prefix form further down
  // returns the key it has moved to.
  EXPECT_EQ(it++.index, 0u);
  EXPECT_EQ(it.current().index, 1u);
  // Cloned while standing on index 1. The original then moves on to 2, and the copy must neither
  // follow it nor start again from 0.
  std::unique_ptr<yq_std::generic_iterator<_EphemKey>> copy(it.clone());
  EXPECT_EQ((++it).index, 2u);
  EXPECT_EQ(copy->current().index, 1u);
  EXPECT_EQ((++(*copy)).index, 2u);
  ++it;
  EXPECT_FALSE(it.valid());
  // A reset must also work from past the end, where the iterator holds no valid key.
  it.reset();
  ASSERT_TRUE(it.valid());
  EXPECT_EQ(it.current().index, 0u);
  EXPECT_FALSE(com_generic_iterator(ComPtr<IEnumEphemeris>()).valid()) << "no enumerator, no keys";
}

TEST(GlonassEphemeris, RecordTimeGivesItsHalfHourWindowAndTb) {
  // 2012-10-31 10:14:59 UTC belongs to the interval from 10:00:00.
  kv::gnssraw::GpsTime utc = kv::gnssraw::GpsTimeFromCalendar({2012, 10, 31, 10, 14, 59, 0});
  // Filled by hand at the offsets the orbit reads: the code at byte 0, milliseconds of the day at
  // 1, the day number at 5 and x, y, z in km from 17. Everything else stays zero, which is enough
  // because the position is only compared at tb, where nothing has to be integrated.
  uint8_t record[kGlonassEphemerisBytes] = {};
  record[0] = 7;
  const uint32_t ms = 10 * 3600000u + 14 * 60000u + 59000u, day = static_cast<uint32_t>(utc.seconds / 86400);
  std::memcpy(record + 1, &ms, 4);
  std::memcpy(record + 5, &day, 4);
  const double km[3] = {10770.0, -8908.935546875, 22094.34082031};
  for (int axis = 0; axis < 3; ++axis) std::memcpy(record + 17 + 8 * axis, &km[axis], 8);
  const TGlonassEphemeris e(record, 16);
  // 10:14:59 floors to 10:00. The window runs from half an hour before that to an hour after,
  // 09:30 to 11:00, and tb is the middle of the half hour, 10:15. None of the three includes the
  // 16 s offset.
  const uint32_t ten = static_cast<uint32_t>(day) * 86400u + 36000u;
  EXPECT_EQ(e.ValidityStart(), ten - 1800u);
  EXPECT_EQ(e.ValidityEnd(), ten + 3600u);
  EXPECT_EQ(e.Tb(), (ten + 900u) % 604800u);

  // At tb on the GPS scale the position is the record's, rotated by zero.
  const triad at_tb = e.PositionAt(e.Tb() + 16.0);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(at_tb[axis], km[axis] * 1000) << axis;

  // The window's slots, rounded out to the grid; only empty ones computed.
  TSatPositionStore store;
  // The 5400 s window starts 24 s after a slot and ends 80 s before one, so it widens to 5504 s,
  // which makes 43 steps and 44 slots.
  const uint32_t first = SlotFloor(ten - 1800u), last = static_cast<uint32_t>(SlotCeil(ten + 3600u));
  // The record's code is 7, but its slots are stored under 0x87, with the top bit set; the same
  // number without that bit would be another key.
  ASSERT_TRUE(store.Insert(0x87, first + 128, {1, 2, 3}));
  FillGlonassSlots(store, e);
  EXPECT_EQ(store.Slots().size(), (last - first) / 128 + 1);
  EXPECT_EQ(store.Slots().begin()->first.time, first);
  EXPECT_EQ(store.Slots().rbegin()->first.time, last);
  EXPECT_EQ(*store.Find(0x87, first + 128), (TIntPoint3{1, 2, 3}));
}

TEST(GlonassState, ShortIntervalsTakeOneStepOfTheirOwnLength) {
  // One step of dt against two half steps: they differ, so the step count
  // shows; below 112.5 s it is one.
  const float none[3] = {0, 0, 0};
  const triad r(10770000.0, -8908935.5, 22094340.8), v(228.9, 253.6, 3556.0);
  // Integrate advances the state it is called on, so each run starts from a fresh one.
  auto after = [&](double dt) {
    TGlonassState s(r, v, none);
    s.Integrate(dt);
    return s.Position();
  };
  auto halves = [&](double dt) {
    TGlonassState s(r, v, none);
    s.Integrate(dt / 2);
    s.Integrate(dt / 2);
    return s.Position();
  };
  // If 112 s were split into two equal steps inside Integrate, both results would be the same.
  EXPECT_NE(after(112.0)[0], halves(112.0)[0]);
  const triad zero = after(0.0);
  EXPECT_EQ(zero[0], r[0]);
  EXPECT_EQ(zero[2], r[2]);
}

TEST(PreciseFill, CubicThroughFourSamplesOfOneSatelliteOnly) {
  // A satellite with three samples gets nothing and lends none to the next.
  std::map<TSatSlotKey, TIntPoint3> table;
  // Code 3 sorts directly before code 9 in the table, so a search for four neighbouring samples
  // that ignored the code would run from one satellite into the other.
  for (uint32_t k = 0; k < 3; ++k) table[{3, 100000u + 900u * k}] = {1000, 2000, 3000};
  for (uint32_t k = 0; k < 6; ++k) {
    const auto t = static_cast<int32_t>(900 * k);
    table[{9, 100000u + 900u * k}] = {t, 2 * t, -t};  // linear: the cubic follows it exactly
  }
  TSatPositionStore store;
  // Slot 101760, inside the span and with a value off the line, so that replacing it would show.
  ASSERT_TRUE(store.Insert(9, SlotFloor(100000u + 1800u), {5, 5, 5}));
  FillPreciseSlots(store, table, 100000u, 100000u + 4500u);
  for (const auto& [key, p] : store.Slots()) {
    ASSERT_EQ(key.code, 9) << "no positions for a satellite with three samples";
    if (key.time == SlotFloor(100000u + 1800u)) {
      EXPECT_EQ(p, (TIntPoint3{5, 5, 5})) << "a filled slot is never replaced";
      continue;
    }
    const double t = static_cast<double>(key.time) - 100000.0;
    // The expected value has to go through RoundedPoint too: adding half and truncating moves
    // negative whole numbers, so -32 is stored as -31. The first slot is such a case, 32 s before
    // the first sample.
    EXPECT_EQ(p, *RoundedPoint(triad(t, 2 * t, -t))) << key.time;
  }
  // Slots from the first sample less one spacing to the last plus one.
  EXPECT_EQ(store.Slots().begin()->first.time, SlotFloor(100000u));
  // The span 100000 to 104500 rounds out to the slots 99968 and 104576, so both end slots lie
  // outside the samples and the cubic is extended to reach them.
  EXPECT_EQ(store.Slots().rbegin()->first.time, static_cast<uint32_t>(SlotCeil(100000u + 4500u)));
}

TEST_F(NavigationOccupationTest, AnswersEphemeridesWhoseGlonassTimePlusOffsetIsTbOnTheGpsScale) {
  const auto occupation = ImportWithNavigation({"brdc3050.12n", "brdc3050.12g"});
  ASSERT_TRUE(occupation);
  const auto gps_minus_utc = static_cast<int32_t>(GetPropertyULong(occupation.Get(), 77));
  EXPECT_EQ(gps_minus_utc, 16);
  ComPtr<IEphemerisSource> source;
  ASSERT_EQ(occupation->QueryInterface(IID_OF(IEphemerisSource), reinterpret_cast<void**>(&source)), S_OK);
  ComPtr<IEnumEphemeris> enumerator;
  ASSERT_EQ(source->CreateEnumerator(0, 0, 0, -1, &enumerator), S_OK);
  int gps = 0, glonass = 0;
  // The kind takes the first byte and the record follows, so each record offset is one higher
  // here: milliseconds at 2, day at 6, and the orbit is built from buffer + 1.
  uint8_t buffer[kEphemerisBufferBytes];
  for (com_generic_iterator keys(std::move(enumerator)); keys.valid(); keys++) {
    ASSERT_EQ(source->ReadEphemeris(keys.current(), 0, buffer), S_OK);
    if (EphemerisKindOf(keys.current()) == kEphemerisGpsBroadcast) ++gps;
    if (EphemerisKindOf(keys.current()) != kEphemerisGlonassBroadcast) continue;
    ++glonass;
    // The file's epochs are tb in UTC: on the GPS scale they are 16 s later.
    uint32_t ms = 0, day = 0;
    std::memcpy(&ms, buffer + 2, 4);
    std::memcpy(&day, buffer + 6, 4);
    const int64_t utc = int64_t{day} * 86400 + ms / 1000;
    const kv::gnssraw::CalendarTime c = kv::gnssraw::CalendarFromGpsTime({utc, 0});
    const uint32_t tb = TGlonassEphemeris(buffer + 1, gps_minus_utc).Tb();
    // Flooring to the half hour and adding 900 s returns the record's own time only if that is 15
    // or 45 minutes past the hour, so equality shows the file's epochs lie there.
    EXPECT_EQ(tb, utc % 604800) << "the file gives tb, a quarter hour";
    // The offset taken from the occupation is checked against the leap second table for the
    // record's date, both sums wrapped into the week.
    EXPECT_EQ((tb + gps_minus_utc) % 604800, (utc + GpsMinusUtcOnDate(c.year, c.month, c.day)) % 604800);
  }
  EXPECT_EQ(gps, 423);
  EXPECT_EQ(glonass, 1143);
}

TEST_F(NavigationOccupationTest, WithoutRawDataThereAreNoEphemerides) {
  auto bare = New(CLSID_HostGpsOccupation);
  ComPtr<IEphemerisSource> source;
  EXPECT_EQ(bare->QueryInterface(IID_OF(IEphemerisSource), reinterpret_cast<void**>(&source)), E_NOINTERFACE);
  TSatPositionStore store;
  // The result is not checked, only that the store stays empty.
  store.FillFromOccupation(bare.Get());
  EXPECT_TRUE(store.Slots().empty());
}

TEST_F(NavigationOccupationTest, FirstEnumeratedGpsRecordServesTheWholeSpan) {
  const auto occupation = ImportWithNavigation({"07590920.05n"});
  ASSERT_TRUE(occupation);
  TSatPositionStore store;
  store.FillFromOccupation(occupation.Get());
  ASSERT_FALSE(store.Slots().empty());
  const uint32_t start = IPropertyObject_GetTime(occupation.Get(), 6).Seconds();
  const uint32_t end = IPropertyObject_GetTime(occupation.Get(), 7).Seconds();
  // The first record of each satellite in file order computes every slot.
  std::map<uint8_t, std::vector<kv::gnssraw::EphemerisRecord>> by_satellite;
  // Grouping keeps the file order within each satellite, so element 0 below is the record the fill
  // meets first.
  for (const auto& r : kv::gnssraw::BroadcastEphemerisRecords(*Store())) by_satellite[r.bytes[0]].push_back(r);
  for (const auto& [code, records] : by_satellite) {
    ASSERT_GE(records.size(), 1u);
    // A store filled by that record alone shows what it gives for each slot; had a later record
    // supplied or replaced one in the full store, the positions would differ.
    TSatPositionStore alone;
    FillGpsSlots(alone, TGpsEphemeris(records[0].bytes.data()), start, end);
    for (const auto& [key, p] : alone.Slots()) {
      const TIntPoint3* stored = store.Find(code, key.time);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(*stored, p) << int(code) << " " << key.time;
    }
  }
  // Keys sort by code before time, so this is the first slot of the lowest code, not the earliest
  // of all satellites.
  EXPECT_EQ(store.Slots().begin()->first.time, SlotFloor(start));
}

}  // namespace
