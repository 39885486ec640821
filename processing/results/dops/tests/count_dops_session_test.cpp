// The DOP session: which satellites count at an epoch, the DOPs of one
// epoch, and a run over the sample pair's job (which entries get DOPs, the
// log, progress and a stop). The values themselves are judged by numpy in
// dops_judged_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "framework/propobj/property_access.h"
#include "platform/geo/geo_calc.h"
#include "platform/framework/stored_value.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "processing/engine/options/processing_options.h"
#include "processing/results/dops/count_dops_session.h"
#include "processing/results/dops/tests/dop_run_fixture.h"

namespace {

namespace rec = kv::gnssraw::record;
using kvresults::testing::ApproxPosition;
using kvresults::testing::DopRunTest;
using kvresults::testing::SampleFile;

// Radians in one degree, for the angles that the tests state in degrees.
constexpr double kDegree = 0.017453292519943295;
// Clearing the low seven bits gives a multiple of 128, the distance between two grid slots in
// seconds. This number is one already (6203925 x 128), so the mask leaves it as it is and keeps
// the rule if the day is changed.
constexpr uint32_t kSlot = 794102400 & ~127u;  // a grid slot on the sample's day

using TRecord = std::array<uint8_t, rec::kSize>;

// Builds a raw epoch record with just a time and satellite codes; the other bytes stay zero. The
// numbers are copied bytewise, so their offsets need no alignment. The codes must fit into the
// record's fixed size.
TRecord Record(uint32_t seconds, uint16_t milliseconds, const std::vector<uint8_t>& codes) {
  TRecord r{};
  std::memcpy(r.data() + rec::kGpsSeconds, &seconds, 4);
  std::memcpy(r.data() + rec::kMilliseconds, &milliseconds, 2);
  r[rec::kSatelliteCount] = static_cast<uint8_t>(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) r[rec::kSatellites + i * rec::kSatelliteSize] = codes[i];
  return r;
}

// A session of its own, without a run, for the epoch computations.
struct DopGeometryTest : ::testing::Test {
  DopGeometryTest() {
    EXPECT_EQ(CreateCountDOPsSession(nullptr, &session), S_OK);
    dops = dynamic_cast<TCountDOPsSession*>(session.Get());
    triad blh(35.0 * kDegree, 139.5 * kDegree, 50.0);
    // Converts in place: blh holds earth-fixed coordinates from here on, which is what
    // DopStationAt is given.
    Ellipsoid().BLH_to_XYZ(blh);
    station = DopStationAt(blh);
  }
  // A satellite at azimuth and elevation (degrees) 20 000 km from the
  // station, the same in this slot and the next.
  void Satellite(uint8_t code, double azimuth, double elevation) {
    const double a = azimuth * kDegree, e = elevation * kDegree;
    // The direction in north, east and up: azimuth 0 at elevation 0 is (1, 0, 0), and elevation 90
    // is (0, 0, 1) up to rounding.
    const triad local(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
    triad d;
    // The rows of the axes are north, east and up in earth-fixed coordinates, so multiplying by
    // the transposed matrix turns the local direction back into an earth-fixed one.
    for (int axis = 0; axis < 3; ++axis)
      d[axis] = 2e7 * (station.axes(0, axis) * local[0] + station.axes(1, axis) * local[1] +
                       station.axes(2, axis) * local[2]);
    // The store keeps rounded points, so the satellite's elevation is very slightly off the one
    // asked for. Tests at the very edge of the mask therefore compute it from the stored point.
    const auto p = RoundedPoint(station.position + d);
    ASSERT_TRUE(p);
    dops->PositionStore().Insert(code, kSlot, *p);
    dops->PositionStore().Insert(code, kSlot + 128, *p);
  }
  // Starts with every bit set, so the result shows exactly which satellites this one record lets
  // through; the session clears the bits of the others.
  TSatelliteMasks Visible(const TRecord& record) const {
    TSatelliteMasks masks{~0ull, ~0ull};
    dops->VisibleSatellites(&masks, record.data(), station);
    return masks;
  }

  // The session member keeps the object alive; dops points into the same object and must not be
  // used once session is released or replaced.
  ComPtr<IEngineSession> session;
  TCountDOPsSession* dops = nullptr;
  TDopStation station;
};

TEST_F(DopGeometryTest, TheMaskAndTheHorizonDecideWhichSatellitesCount) {
  struct Case {
    const char* name;
    uint8_t code;
    double elevation, mask;
    TSatelliteMasks expected;
  };
  // The top bit of a code picks the GLONASS word and the low six bits give the bit within the
  // word: 0x85 is 0x80 + 5, so bit 5 of the second word, and 0x25 is 37, so bit 37 of the first.
  const Case cases[] = {
      {"10.01 degrees over a mask of 10", 0x03, 10.01, 10, {1ull << 3, 0}},
      {"9.99 degrees under a mask of 10", 0x03, 9.99, 10, {}},
      {"below the horizon without a mask", 0x03, -0.5, 0, {}},
      {"GLONASS slot 5 in the GLONASS word", 0x85, 45, 10, {0, 1ull << 5}},
      {"GPS PRN 5 in the GPS word", 0x05, 45, 10, {1ull << 5, 0}},
      {"GPS PRN 37 as its low six bits", 0x25, 45, 10, {1ull << 37, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three cases share code 0x03 at different elevations, so a position left from the
    // case before must not remain.
    dops->PositionStore().Clear();
    Satellite(c.code, 30, c.elevation);
    dops->SetSinMask(std::sin(c.mask * kDegree));
    // Thirty seconds past a slot the session needs the slots on both sides, which Satellite has
    // filled.
    EXPECT_EQ(Visible(Record(kSlot + 30, 0, {c.code})), c.expected);
  }
}

TEST_F(DopGeometryTest, ASatelliteExactlyAtTheMaskCountsAndOneJustUnderDoesNot) {
  Satellite(0x07, 200, 10);
  // The sine is worked out from the point as stored, after rounding. The sine of the nominal 10
  // degrees would differ in the last digits and miss the exact edge.
  const TIntPoint3* p = dops->PositionStore().Find(0x07, kSlot);
  ASSERT_NE(p, nullptr);
  const triad d = p->ToTriad() - station.position;
  // The up axis times the direction, divided by the distance, is the sine of the elevation. It has
  // to equal the session's own value to the last bit for the next expectation to hold.
  const double sine = triad(station.axes(2, 0), station.axes(2, 1), station.axes(2, 2)).Dot(d) / d.Norm();
  dops->SetSinMask(sine);
  EXPECT_EQ(Visible(Record(kSlot, 0, {0x07})).gps, 1ull << 7) << "the sine equal to the mask's";
  // The next larger double is the smallest possible step over the satellite's sine, so it shows
  // that the comparison has no tolerance.
  dops->SetSinMask(std::nextafter(sine, 1.0));
  EXPECT_EQ(Visible(Record(kSlot, 0, {0x07})).gps, 0u);
}

TEST_F(DopGeometryTest, BetweenSlotsASatelliteNeedsTheNextSlot) {
  // Straight along the earth's axis from a station at 35 degrees north, the satellite stands about
  // 35 degrees high, so the horizon does not rule it out. It is stored for one slot alone.
  const auto p = RoundedPoint(station.position + triad(0, 0, 2e7));
  dops->PositionStore().Insert(0x09, kSlot, *p);
  dops->SetSinMask(0);
  EXPECT_NE(Visible(Record(kSlot, 0, {0x09})).gps, 0u) << "on the slot itself";
  EXPECT_EQ(Visible(Record(kSlot + 1, 0, {0x09})).gps, 0u) << "a second later, without the next slot";
  EXPECT_EQ(Visible(Record(kSlot, 0, {0x0A})).gps, 0u) << "a satellite the store does not hold";
}

// HDOP and VDOP from an inverse of the full 4 by 4 normal matrix by
// Gauss-Jordan elimination, turned into north, east and up.
std::pair<double, double> FullInverseDops(const std::vector<triad>& units, const matr3_3& axes) {
  // The left four columns hold the normal matrix and the right four start as the identity; once
  // the left half is reduced to the identity, the right half is the inverse.
  double m[4][8] = {};
  for (const triad& e : units) {
    // The direction to the satellite, and a 1 for the receiver clock, the fourth unknown.
    const double row[4] = {e[0], e[1], e[2], 1};
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) m[j][k] += row[j] * row[k];
  }
  for (int j = 0; j < 4; ++j) m[j][4 + j] = 1;
  for (int c = 0; c < 4; ++c) {
    // The largest entry left in the column becomes the pivot, which avoids dividing by zero or by
    // a small number that would magnify rounding errors.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    const double d = m[c][c];
    for (double& v : m[c]) v /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // The factor is copied first, because the loop below overwrites m[r][c] on its way through
      // the row.
      const double f = m[r][c];
      for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
    }
  }
  // Rotates the position part of the inverse into the local axes, as A Q A transposed. The clock
  // is dropped only here, after the inversion, so its effect on the position is still included.
  double local[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) local[i][j] += axes(i, k) * m[k][4 + l] * axes(j, l);
  // The horizontal value joins the north and east variances, the vertical one takes up alone.
  return {std::sqrt(local[0][0] + local[1][1]), std::sqrt(local[2][2])};
}

TEST_F(DopGeometryTest, AnEpochNeedsFourCommonSatellitesAndTakesOnlyThose) {
  // The record holds all five satellites, but 0x0B is in neither mask below, so the result must
  // come out as if it were not there.
  const std::vector<std::pair<uint8_t, std::array<double, 2>>> sky = {
      {0x02, {10, 70}}, {0x04, {100, 35}}, {0x86, {190, 20}}, {0x08, {280, 50}}, {0x0B, {330, 15}}};
  std::vector<uint8_t> codes;
  for (const auto& [code, where] : sky) {
    Satellite(code, where[0], where[1]);
    codes.push_back(code);
  }
  // Halfway between two slots that hold the same positions, so the expected values can be computed
  // from the first slot's points.
  const TRecord record = Record(kSlot + 64, 0, codes);
  // Code 0x86 is GLONASS bit 6; it counts towards the total just like the GPS ones, so three are
  // two GPS and one GLONASS.
  const TSatelliteMasks three{(1ull << 2) | (1ull << 4), 1ull << 6};
  const TSatelliteMasks four{three.gps | (1ull << 8), three.glonass};
  double h = 0, v = 0;
  EXPECT_FALSE(dops->EpochDOP(three, record.data(), &h, &v, station)) << "three satellites";
  ASSERT_TRUE(dops->EpochDOP(four, record.data(), &h, &v, station));

  std::vector<triad> units;
  for (uint8_t code : {0x02, 0x04, 0x86, 0x08}) {
    const triad d = dops->PositionStore().Find(code, kSlot)->ToTriad() - station.position;
    units.push_back(d * (1 / d.Norm()));
  }
  const auto [hdop, vdop] = FullInverseDops(units, station.axes);
  // The bound is relative, because two different ways of solving the same matrix agree up to
  // rounding and not bit for bit.
  EXPECT_NEAR(h, hdop, 1e-10 * hdop);
  EXPECT_NEAR(v, vdop, 1e-10 * vdop);
}

TEST(DopElevationMask, TheWholeStoredValueIsClampedToZeroToNinetyDegrees) {
  ComPtr<IPropertyObject> options;
  ASSERT_EQ(CreateProcessingOptions(&options), S_OK);
  EXPECT_EQ(DopElevationMask(options.Get()), 15) << "the options' default";
  // The values 266 and -246 both have 10 as their low byte. A mask cut to a byte before clamping
  // would give 10 for each, where 90 and 0 are expected.
  for (const auto& [stored, expected] : std::vector<std::pair<int32_t, int32_t>>{
           {10, 10}, {0, 0}, {90, 90}, {300, 90}, {91, 90}, {-5, 0}, {256 + 10, 90}, {-246, 0}}) {
    ASSERT_EQ(SetPropertyRaw(options.Get(), 8, &stored, false), S_OK);
    EXPECT_EQ(DopElevationMask(options.Get()), expected) << stored;
  }
  // Without options there is no mask at all, rather than the default of 15.
  EXPECT_EQ(DopElevationMask(nullptr), 0);
}

// The sample pair 0759 -> 3040 with its navigation files, stations at
// their files' approximate positions.
struct DopSessionTest : DopRunTest {
  DopSessionTest() {
    base = Import(SampleFile("07590920.05o"), {SampleFile("07590920.05n")});
    rover = Import(SampleFile("30400920.05o"), {SampleFile("30400920.05n")});
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // import leaves the pointers null and the tests that need the pair check them first.
    if (!base || !rover) return;
    base_xyz = ApproxPosition(SampleFile("07590920.05o"));
    rover_xyz = ApproxPosition(SampleFile("30400920.05o"));
    TablePoint(base.Get(), base_xyz);
    TablePoint(rover.Get(), rover_xyz);
    run.SetElevationMask(15);
  }
  // The member holds the session and the returned pointer does not, so a pointer from an earlier
  // call must not be used after the next one.
  TCountDOPsSession* NewSession() {
    EXPECT_EQ(CreateCountDOPsSession(&run, &session), S_OK);
    return dynamic_cast<TCountDOPsSession*>(session.Get());
  }

  ComPtr<IPropertyObject> base, rover;
  std::array<double, 3> base_xyz{}, rover_xyz{};
  ComPtr<IEngineSession> session;
};

// Asks for the flag and for real values in both DOPs, so a flag set over the placeholder kNoDop
// does not pass.
bool HasDops(const TProcVector& v) { return v.dop_valid && v.dop[0] > 0 && v.dop[1] > 0 && v.dop[0] != kNoDop; }

TEST_F(DopSessionTest, SolvedVectorsGetDopsAndBothOverTheSameOccupationsGetThem) {
  ASSERT_TRUE(base && rover);
  // Each vector has an observation of its own over the same two occupations, so the table keeps
  // them as separate entries.
  TProcVector& first = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
  TProcVector& second = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
  TProcVector& unsolved = StaticVector(Observation({base.Get()}, {rover.Get()}).Get(), false);
  TProcVector& stop_go = StopGoVector(Observation({base.Get()}, {rover.Get()}).Get());
  TCountDOPsSession* dops = NewSession();
  int epochs = 0;
  // Called for each epoch that goes into a DOP. The count is read after RunSession has returned,
  // when the session is finished.
  dops->SetEpochObserver([&](IPropertyObject*, IPropertyObject*, const TCountDOPsSession::TEpochDops& e) {
    EXPECT_DOUBLE_EQ(e.weight, 30.0);
    ++epochs;
  });
  const auto lines = RunSession(dops);
  EXPECT_TRUE(HasDops(first));
  EXPECT_TRUE(HasDops(second)) << "a second vector over the same two occupations";
  EXPECT_EQ(first.dop, second.dop);
  EXPECT_EQ(stop_go.dop, first.dop);
  EXPECT_EQ(unsolved.dop_valid, 0);
  EXPECT_EQ(unsolved.dop[0], kNoDop);
  // The two static vectors and the stop-and-go vector use 12 epochs each, 36 in all; the unsolved
  // one adds none.
  EXPECT_EQ(epochs, 3 * 12) << "twelve common epochs for each solved vector";
  EXPECT_EQ(lines, (std::vector<TLogLine>{{kLogInfo, "Compute DOPs", 0}, {kLogInfo, "Compute DOPs OK", 0}}));
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(run.commits, 1);
  EXPECT_EQ(run.results_steps, 1);
}

TEST_F(DopSessionTest, APairWithAStationTheTableCannotPlaceCarriesNoWeight) {
  ASSERT_TRUE(base && rover);
  struct Case {
    const char* name;
    bool in_table;
    int32_t type;
  };
  for (const Case& c : {Case{"missing from the table", false, 1}, Case{"without coordinates", true, -1}}) {
    SCOPED_TRACE(c.name);
    // The tables are emptied for each case, as the rover's point or the vector of the case before
    // would otherwise still be there. The base's point is put back, so the rover is the one
    // station that cannot be placed.
    run.Job().static_vectors.clear();
    run.Job().points.clear();
    TablePoint(base.Get(), base_xyz);
    if (c.in_table) TablePoint(rover.Get(), {0, 0, 0}, c.type);
    TProcVector& vector = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
    RunSession(NewSession());
    EXPECT_EQ(vector.dop_valid, 0);
    EXPECT_EQ(vector.dop[0], kNoDop);
  }
}

TEST_F(DopSessionTest, TwoBaseOccupationsEachWeighTheirOwnCommonEpochs) {
  ASSERT_TRUE(base && rover);
  const auto second_base = Import(SampleFile("07590920.05o"), {SampleFile("07590920.05n")});
  ASSERT_TRUE(second_base);
  TablePoint(second_base.Get(), base_xyz);
  TProcVector& single = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
  TProcVector& both = StaticVector(Observation({base.Get(), second_base.Get()}, {rover.Get()}).Get());
  TCountDOPsSession* dops = NewSession();
  std::map<IPropertyObject*, int> epochs_by_base;
  dops->SetEpochObserver([&](IPropertyObject* a, IPropertyObject*, const TCountDOPsSession::TEpochDops&) {
    ++epochs_by_base[a];
  });
  RunSession(dops);
  ASSERT_TRUE(HasDops(single) && HasDops(both));
  // This base takes part in both vectors, 12 + 12 epochs; the second base is used by the second
  // vector alone.
  EXPECT_EQ(epochs_by_base[base.Get()], 24);
  EXPECT_EQ(epochs_by_base[second_base.Get()], 12);
  // Averaging two equal values changes nothing, whatever weight they share, except for rounding;
  // hence a relative bound.
  EXPECT_NEAR(both.dop[0], single.dop[0], 1e-12 * single.dop[0]) << "two equal pairs weigh the same";
  EXPECT_NEAR(both.dop[1], single.dop[1], 1e-12 * single.dop[1]);
}

TEST_F(DopSessionTest, AFanComputesItsSolvedRaysButNotItsEventsOrUnsolvedRays) {
  ASSERT_TRUE(base && rover);
  TProcFan& fan = run.Job().kinematic_fans[{nullptr, nullptr}];
  // From 0 to 120 s at 30 s the ray holds the epochs at 0, 30, 60 and 90 s; the one at 120 s is
  // its end and stays out.
  TProcRay& solved = Ray(fan, base.Get(), rover.Get(), 0, 120000, rover_xyz);
  // Ray marks this one as solved, so being solved is not enough for an event to get DOPs.
  TProcRay& event = Ray(fan, base.Get(), rover.Get(), 150000, 0, rover_xyz);
  event.event_ray = 1;
  TProcRay& unsolved = Ray(fan, base.Get(), rover.Get(), 180000, 60000, rover_xyz);
  unsolved.solved = 0;
  TCountDOPsSession* dops = NewSession();
  std::vector<int64_t> times;
  dops->SetEpochObserver([&](IPropertyObject*, IPropertyObject*, const TCountDOPsSession::TEpochDops& e) {
    times.push_back(e.milliseconds);
  });
  RunSession(dops);
  EXPECT_EQ(solved.dop_valid, 1);
  EXPECT_GT(solved.dop[0], 0);
  EXPECT_EQ(event.dop_valid, 0);
  EXPECT_EQ(unsolved.dop_valid, 0);
  EXPECT_EQ(times.size(), 4u) << "the ray's epochs from its start to before its end";
  uint8_t percent = 0;
  session->GetProgressState(&percent);
  // Two of the three rays counted in the job get no DOPs, yet the progress must still reach its
  // end.
  EXPECT_EQ(percent, 100);
}

// Stops when asked for the n-th time.
class TStoppingDopSession : public TCountDOPsSession {
 public:
  int stop_at = 0;
  mutable int asked = 0;

 protected:
  // Answers yes from the n-th question on and not just at the n-th, so a session that asks again
  // still sees the stop. The counter is mutable because the overridden method is const.
  bool StopRequested() const override { return ++asked >= stop_at; }
};

TEST_F(DopSessionTest, AStopDuringTheStopAndGoVectorsKeepsWhatWasComputed) {
  ASSERT_TRUE(base && rover);
  TProcVector& fixed = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
  TProcVector& first = StopGoVector(Observation({base.Get()}, {rover.Get()}).Get());
  TProcVector& second = StopGoVector(Observation({base.Get()}, {rover.Get()}).Get());
  // CreateCountDOPsSession would make the plain class, so the test takes the steps of creation
  // itself: allocate, FinalConstruct, then Init with the run.
  auto* stopping = new (std::nothrow) CComObject<TStoppingDopSession>();
  ASSERT_NE(stopping, nullptr);
  // Taken before the first check that can leave the test, so the object is released on every way
  // out.
  session = stopping;  // holds it
  ASSERT_EQ(stopping->FinalConstruct(), S_OK);
  ASSERT_EQ(stopping->Init(&run), S_OK);
  stopping->stop_at = 2;  // after the static vector and the first stop-and-go vector
  const auto lines = RunSession(stopping);
  EXPECT_TRUE(HasDops(fixed));
  // The two stop-and-go vectors have the same name, time and duration: which
  // comes first is left to the objects' addresses. One was computed.
  EXPECT_NE(HasDops(first), HasDops(second));
  EXPECT_EQ(first.dop_valid + second.dop_valid, 1);
  EXPECT_EQ(lines, (std::vector<TLogLine>{{kLogInfo, "Compute DOPs", 0}, {kLogInfo, "Compute DOPs -", 0}}));
  uint8_t percent = 0;
  session->GetProgressState(&percent);
  EXPECT_EQ(percent, 33) << "99 x 1 / 3 after the first stop-and-go vector, then no more";
  EXPECT_EQ(run.commits, 1) << "a stopped session still commits what it has";
}

// A base occupation whose span of data makes no sense would have its
// orbits computed slot by slot over it: from a start that reads as 0 that
// is some six million slots per satellite. Such a span is logged once and
// left without positions; the session ends at once.
TEST_F(DopSessionTest, ABaseWhoseSpanMakesNoSenseGetsNoPositionsAndOneLogLine) {
  ASSERT_TRUE(base && rover);
  // Read before the start is changed; two of the cases place their start relative to it, 600 s
  // after and 864000 s before.
  const TGPSTimeNS end = IPropertyObject_GetTime(base.Get(), 7);
  struct Case {
    const char* name;
    TGPSTimeNS start;
  };
  for (const Case& c : {Case{"a start that reads as 0", TGPSTimeNS(0, 0)},
                        Case{"a start after the end", TGPSTimeNS(end.Seconds() + 600, 0)},
                        Case{"ten days of data", TGPSTimeNS(end.Seconds() - 10 * 86400, 0)}}) {
    SCOPED_TRACE(c.name);
    // Only the start changes and the end stays, so each case overwrites the bad start of the one
    // before.
    ASSERT_EQ(SetPropertyRaw(base.Get(), 6, &c.start, false), S_OK);
    run.Job().static_vectors.clear();
    TProcVector& vector = StaticVector(Observation({base.Get()}, {rover.Get()}).Get());
    TCountDOPsSession* dops = NewSession();
    const auto lines = RunSession(dops);
    EXPECT_TRUE(dops->PositionStore().Slots().empty());
    EXPECT_EQ(vector.dop_valid, 0);
    // The opening line, one line about the base and the closing line: the bad span is told as
    // information and the session still ends as OK.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Compute DOPs");
    EXPECT_EQ(lines[1].kind, kLogInfo);
    EXPECT_NE(lines[1].text.find("07590920.05o"), YString::npos) << lines[1].text;
    EXPECT_NE(lines[1].text.find("span"), YString::npos) << lines[1].text;
    EXPECT_EQ(lines[2].text, "Compute DOPs OK");
  }
}

// The user may edit the job while its DOPs are counted. The session takes
// what it reads of the observations, occupations, points and raw data on
// the host's thread when it starts; its worker reads only that. Here the
// host's thread edits every one of those objects while the worker counts:
// the thread checker's build (cmake/KvThreadSanitizer.cmake) reports any
// read of the worker's that races with an edit, and the DOPs are those of
// the job as it stood at the start.
TEST_F(DopSessionTest, TheHostEditsTheJobsObjectsWhileTheWorkerCounts) {
  ASSERT_TRUE(base && rover);
  const auto observation = Observation({base.Get()}, {rover.Get()});
  TProcVector& vector = StaticVector(observation.Get());
  TProcFan& fan = run.Job().kinematic_fans[{nullptr, nullptr}];
  TProcRay& ray = Ray(fan, base.Get(), rover.Get(), 0, 120000, rover_xyz);
  // An undisturbed run first gives the values to compare with.
  RunSession(NewSession());
  ASSERT_TRUE(HasDops(vector));
  ASSERT_EQ(ray.dop_valid, 1);
  const auto vector_dops = vector.dop, ray_dops = ray.dop;
  // The results are wiped, so a second run that computed nothing could not pass on the values of
  // the first.
  vector.dop_valid = ray.dop_valid = 0;
  vector.dop = ray.dop = {};

  const auto stranger = New(CLSID_HostGpsOccupation);
  const auto elsewhere = New(CLSID_HostPoint);
  // Every edit is undone at once, so the job ends up as it began and a difference can come only
  // from reading in the middle of an edit.
  auto edit = [&] {
    for (IPropertyObject* o : {observation.Get(), ray.observation.get()}) {
      for (int32_t side : {55, 56}) {
        TComPropertyObjectSet set(o, side, nullptr);
        set.insert_ex(stranger.Get(), false, nullptr, 0);
        set.erase_ex(stranger.Get(), false, nullptr);
      }
    }
    const TComPropertyObject ray_observation(ray.observation.get());
    const TComPropertyObject start_point = ray_observation.get_object(3);
    ray_observation.set_object(3, elsewhere.Get(), false, nullptr);
    ray_observation.set_object(3, start_point.get(), false, nullptr);
    const TGPSTimeNS shorter(30, 0), duration = IPropertyObject_GetTime(ray.observation.get(), 8);
    SetPropertyRaw(ray.observation.get(), 8, &shorter, false);
    SetPropertyRaw(ray.observation.get(), 8, &duration, false);
    for (IPropertyObject* o : {base.Get(), rover.Get()}) {
      for (int32_t id : {6, 7, 8}) {
        // Each time is moved an hour ahead and put back; an epoch range read in between would no
        // longer match the data.
        const TGPSTimeNS was = IPropertyObject_GetTime(o, id), later(was.Seconds() + 3600, 0);
        SetPropertyRaw(o, id, &later, false);
        SetPropertyRaw(o, id, &was, false);
      }
      for (int32_t id : {77, 79}) {
        const uint32_t was = GetPropertyULong(o, id), other = was + 1000;
        SetPropertyRaw(o, id, &other, false);
        SetPropertyRaw(o, id, &was, false);
      }
      const TComPropertyObject point = TComPropertyObject(o).get_object(2);
      const YString name = GetPropertyString(point.get(), 1);
      point.set_value(1, TStoredBinValue::Text(name + " moved"), 0, false, nullptr);
      point.set_value(1, TStoredBinValue::Text(name), 0, false, nullptr);
      // The raw data: the navigation file its source record keeps.
      const TComPropertyObject source = TComPropertyObject(o).get_object(51);
      TStoredBinValue text;
      source->get_Value(4, &text, 0);
      source.set_value(4, TStoredBinValue::Text(""), 0, false, nullptr);
      source.set_value(4, text, 0, false, nullptr);
    }
  };
  // RunSession calls the edit once StartSession has returned, so it runs beside the worker and
  // after the host-side reading is done.
  RunSession(NewSession(), edit);
  EXPECT_EQ(vector.dop_valid, 1);
  // Compared exactly, with no tolerance: the same input must give the same doubles.
  EXPECT_EQ(vector.dop, vector_dops);
  EXPECT_EQ(ray.dop_valid, 1);
  EXPECT_EQ(ray.dop, ray_dops);
}

// With no vectors and no rays there is no share of work to report, and the progress must still end
// at 100.
TEST_F(DopSessionTest, AJobWithNothingToComputeEndsAtOneHundredPercent) {
  RunSession(NewSession());
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
}

}  // namespace
