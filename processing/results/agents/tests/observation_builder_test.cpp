// The observations the builder makes of a pair of occupations imported from
// RINEX files: static vectors with their common span, epochs and
// satellites; kinematic observations with one element, point and ray per
// taken epoch and per event; rebuilt pairs, refreshed and normalised
// vectors. Each build runs in a committed context and undoes with it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/com_object.h"
#include "platform/framework/execution_context.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/testing/run_command.h"
#include "processing/results/agents/element_position.h"
#include "processing/results/agents/observation_builder.h"
#include "processing/results/agents/tests/agent_test_support.h"
#include "processing/results/dops/tests/imported_occupations.h"

namespace {

using kvresults::testing::Epochs;
using kvresults::testing::ImportedOccupationTest;
using kvresults::testing::MembersOf;
using kvresults::testing::ObservationRinex;

// The number adds up from 1316 weeks of 604,800 s, which are 795,916,800 s, and six more days of
// 86,400 s, which are 518,400 s.
constexpr uint32_t kDayStart = 796'435'200;  // 2005-04-02 00:00:00 GPS, a Saturday of GPS week 1316
// Milliseconds from the start of the week to that Saturday's midnight, 518,400,000. The expected
// names of kinematic points add the epoch's offset to it.
constexpr uint32_t kWeekStartMs = 6u * 86'400'000u;
constexpr int32_t kPropName = 1, kPropPoint = 2, kPropTime = 7, kPropSpan = 8, kPropStart = 9, kPropEnd = 10,
                  kPropPointFlags = 14, kPropKind = 15, kPropEventNumber = 16, kPropFlags = 46, kPropCodes = 48,
                  kPropBases = 55, kPropRovers = 56, kPropEpochs = 62, kPropGps = 63, kPropGlonass = 64,
                  kPropCoordinates = 74, kPropInterval = 79, kPropStep = 103;

// Splits the milliseconds into whole seconds and nanoseconds: 100,500 becomes kDayStart + 100 s
// and 500,000,000 ns. Both parts are cast to unsigned types, so the offset must not be negative.
TGPSTimeNS At(int64_t ms) { return TGPSTimeNS(kDayStart + uint32_t(ms / 1000), uint32_t(ms % 1000) * 1000000u); }

// Latitude and longitude (degrees) and ellipsoidal height of Earth-centred
// WGS84 positions, as GeographicLib's CartConvert gives them.
std::vector<std::array<double, 3>> CartConvertToGeodetic(const std::vector<std::array<double, 3>>& xyz) {
  std::ostringstream lines;
  // Twelve significant digits keep the millimetres of coordinates in the millions of metres; the
  // stream's default of six would round -3961904.963 to tens of metres and spoil the comparison.
  lines.precision(12);
  for (const auto& p : xyz) lines << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  int status = 0;
  // A separate program does the conversion, so the code under test is not judged by its own
  // arithmetic. The option -r asks for the way from Earth-centred to geodetic coordinates; every
  // position is one line of its input.
  std::istringstream judged(RunCommand("printf '%s' '" + lines.str() + "' | CartConvert -r -p 9", &status));
  EXPECT_EQ(status, 0) << "GeographicLib's CartConvert (Debian package geographiclib-tools) judges the position";
  std::vector<std::array<double, 3>> out;
  // Reading stops at the first output that is not three numbers, so a failed run gives a short or
  // empty list. Callers compare its size with the number of positions they sent before they index
  // it.
  std::array<double, 3> p{};
  while (judged >> p[0] >> p[1] >> p[2]) out.push_back(p);
  return out;
}


// Gives every test a builder bound to the job and environment of the fixture. The helpers fall
// into three groups: some import RINEX text as occupations or place objects by hand, some run a
// change in a context that can be undone, and the rest read the results back from the job by
// property number.
class ObservationBuilderTest : public ImportedOccupationTest {
 protected:
  ObservationBuilderTest() { builder.SetProject(job.Get(), env.Get()); }

  ComPtr<IPropertyObject> Static(const std::string& marker, uint32_t interval_ms, int64_t first_ms, int count,
                                 int satellites = 5) {
    return ImportText(marker + ".05o",
                      ObservationRinex(marker, interval_ms, Epochs(first_ms, interval_ms, count), false, satellites));
  }
  // The file's only segment is a moving one, so the occupation has to arrive as kind 4 and without
  // a point. Its name is set by hand because the builder derives the names of the points from it.
  // A failed import returns null, which the tests catch with ASSERT_TRUE.
  ComPtr<IPropertyObject> Kinematic(const std::string& name, uint32_t interval_ms, std::vector<int64_t> epochs) {
    ComPtr<IPropertyObject> o = ImportText(name + ".05o", ObservationRinex(name, interval_ms, epochs, true));
    if (o) {
      EXPECT_EQ(GetPropertyByte(o.Get(), kPropKind), 4);
      EXPECT_FALSE(ObjectAt(o.Get(), kPropPoint));
      o->set_Value(kPropName, Text(name.c_str()), 0, 0, nullptr);
    }
    return o;
  }
  // Changes only the start and end of the occupation; the raw epochs stay as imported. This lets a
  // test narrow the common span without writing another file.
  static void SetTimes(IPropertyObject* o, int64_t first_ms, int64_t last_ms) {
    const TGPSTimeNS from = At(first_ms), to = At(last_ms);
    EXPECT_EQ(o->set_Value_raw(kPropStart, &from, 0, 0, nullptr), S_OK);
    EXPECT_EQ(o->set_Value_raw(kPropEnd, &to, 0, 0, nullptr), S_OK);
  }
  static void SetULong(IPropertyObject* o, int32_t id, uint32_t v) {
    EXPECT_EQ(o->set_Value_raw(id, &v, 0, 0, nullptr), S_OK);
  }
  // An event of the occupation, as a receiver's event mark.
  ComPtr<IPropertyObject> Event(IPropertyObject* occupation, const char* name, int64_t ms) {
    ComPtr<IPropertyObject> e = New(CLSID_HostGpsEvent);
    e->set_Value(kPropName, Text(name), 0, 0, nullptr);
    const TGPSTimeNS t = At(ms);
    e->set_Value_raw(10, &t, 0, 0, nullptr);
    // Property 41 ties the event to its occupation, and property 10 holds its time. The same
    // number 10 is the end time on an occupation.
    e->set_Object(41, occupation, 0, nullptr, -1);
    return e;
  }
  ComPtr<IPropertyObject> NamedPoint(const char* name, uint32_t flags) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(kPropName, Text(name), 0, 0, nullptr);
    p->set_Value_raw(kPropPointFlags, &flags, 0, 0, nullptr);
    // The point joins the job last, when its name and flags are already set, so a search of the
    // job meets it complete.
    p->set_Object(kPropOwner, job.Get(), 0, nullptr, -1);
    return p;
  }

  // Builds in a committed context of the job, as the agent does when a
  // user's change closes.
  void Build(IPropertyObject* base, IPropertyObject* rover) {
    // An ASSERT in a helper leaves only the helper. If Init fails, the calling test runs on
    // without a build and then fails at its own checks.
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Build", env.Get(), true), S_OK);
    builder.BuildObservation(base, rover, true, &ctx);
    ctx.Release(true, false);
  }
  // The same bracket as in Build for any other change, so that the tests can take the change back
  // with one undo.
  template <class F>
  void InContext(F change) {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", env.Get(), true), S_OK);
    change(&ctx);
    ctx.Release(true, false);
  }
  // Lists what the job owns of a class, not only observations: one test asks it for code
  // definitions. A general class covers the special ones, so CLSID_HostGpsObservation finds static
  // vectors and kinematic observations together.
  std::vector<ComPtr<IPropertyObject>> Observations(const GUID& clsid) {
    return MembersOf(job.Get(), kPropOwner, &clsid);
  }
  std::vector<YString> PointNames() {
    std::vector<YString> names;
    for (const auto& p : MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint)) names.push_back(TextAt(p.Get(), 1));
    return names;
  }
  // The time property has one value per element of the run, so its dimension is the number of
  // elements.
  static uint32_t Elements(IPropertyObject* run) {
    uint32_t n = 0;
    run->get_ValueDims(kPropTime, &n);
    return n;
  }
  static TGPSTimeNS TimeAt(IPropertyObject* o, int32_t id, int32_t element = 0) {
    TBinValue<TGPSTimeNS> v;
    o->get_Value(id, &v, element);
    EXPECT_TRUE(v.IsValid()) << "property " << id << " element " << element;
    return v.Get();
  }
  // The rays (ray objects) of a run in element order, the run's own first
  // ray of a run without base included.
  static std::vector<ComPtr<IPropertyObject>> Rays(IPropertyObject* run) { return MembersOf(run, 61); }
  // The links of the run's elements to its base.
  static std::vector<ComPtr<IPropertyObject>> Links(IPropertyObject* run) { return MembersOf(run, 57); }

  TObservationBuilder builder;
};

TEST(ObservationBuilderEpochs, CountsTheLongerIntervalIntoTheCommonSpanAsARealNumber) {
  // The count is the span in milliseconds divided by the interval: 600 s at 5000 ms are 120.
  // Fractions are dropped, as 601 s at 1500 ms give 400.67 and count as 400, but a result below
  // one is raised to 1. An interval of 0 gives 0 instead of a division by zero, and 5,000,000,000
  // s at 1 ms stop at the largest 32-bit number.
  struct Case {
    int64_t seconds;
    uint32_t interval_ms;
    uint32_t epochs;
  } cases[] = {
      {600, 5000, 120},  {600, 500, 1200},  // half a second fits twice into a second
      {4, 5000, 1},      {0, 1000, 1},       // a span shorter than one interval still has an epoch
      {600, 1500, 400},  {601, 1500, 400},  {600, 0, 0},  // no interval, no count
      {5'000'000'000, 1, 0xFFFFFFFFu},                  // saturates
  };
  for (const Case& c : cases)
    EXPECT_EQ(TObservationBuilder::EpochsInSpan(c.seconds, c.interval_ms), c.epochs)
        << c.seconds << " s at " << c.interval_ms << " ms";
}

TEST_F(ObservationBuilderTest, AStaticPairBecomesAStaticVectorOfTheirCommonSpanThatUndoesWithItsContext) {
  auto base = Static("BASE", 1000, 0, 700, 6);
  auto rover = Static("ROVR", 5000, 100'000, 140, 5);
  ASSERT_TRUE(base && rover);
  // The common span runs from the rover's start at 100.5 s to the base's end at 700 s. Only whole
  // seconds are subtracted, so it lasts 700 - 100 = 600 s, where the exact times would give 599.5
  // s. The start itself keeps its half second.
  SetTimes(base.Get(), 0, 700'000);
  SetTimes(rover.Get(), 100'500, 800'000);  // fractions of a second do not count
  Build(base.Get(), rover.Get());

  const auto vectors = Observations(CLSID_HostStaticVector);
  ASSERT_EQ(vectors.size(), 1u);
  IPropertyObject* v = vectors[0].Get();
  EXPECT_EQ(TimeAt(v, kPropTime), At(100'500)) << "the later start";
  EXPECT_EQ(TimeAt(v, kPropSpan), TGPSTimeNS(600, 0)) << "whole seconds of the earlier end less the later start";
  EXPECT_EQ(GetPropertyULong(v, kPropEpochs), 120u) << "600 s at the longer interval of 5 s";
  EXPECT_EQ(GetPropertyByte(v, kPropFlags), 1);
  // The base saw G01 to G06 and the rover G01 to G05, so five are common; the larger count of the
  // base must not show up.
  EXPECT_EQ(GetPropertyByte(v, kPropGps), 5) << "the satellites both saw";
  EXPECT_EQ(GetPropertyByte(v, kPropGlonass), 0);
  EXPECT_EQ(MembersOf(v, kPropBases).at(0).Get(), base.Get());
  EXPECT_EQ(MembersOf(v, kPropRovers).at(0).Get(), rover.Get());
  EXPECT_EQ(ObjectAt(v, 3).Get(), ObjectAt(base.Get(), kPropPoint).Get()) << "its ends follow its occupations";
  EXPECT_EQ(ObjectAt(v, 4).Get(), ObjectAt(rover.Get(), kPropPoint).Get());

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(Observations(CLSID_HostStaticVector).empty());
  EXPECT_EQ(MembersOf(base.Get(), kPropBases).size(), 0u) << "the occupations let go of it";
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

TEST_F(ObservationBuilderTest, APairThatHasAnObservationOnlyTakesPartInProcessingAgain) {
  auto base = Static("BASE", 1000, 0, 60);
  auto rover = Static("ROVR", 1000, 0, 60);
  auto moving = Kinematic("MOVE", 1000, Epochs(0, 1000, 10));
  ASSERT_TRUE(base && rover && moving);
  Build(base.Get(), rover.Get());
  Build(base.Get(), moving.Get());
  const auto vector = Observations(CLSID_HostStaticVector).at(0);
  const auto run = Observations(CLSID_HostKinematicObservation).at(0);
  // Clears the whole flag byte of both observations, so that whatever the second build puts back
  // can be told apart from what was left over.
  const uint8_t excluded = 0;
  vector->set_Value_raw(kPropFlags, &excluded, 0, 0, nullptr);
  run->set_Value_raw(kPropFlags, &excluded, 0, 0, nullptr);
  // Taken before the second build, to show that the run is not filled with its epochs a second
  // time.
  const uint32_t elements = Elements(run.Get());

  Build(rover.Get(), base.Get());  // the other way round finds it too
  Build(base.Get(), moving.Get());
  EXPECT_EQ(Observations(CLSID_HostGpsObservation).size(), 2u) << "nothing new is made";
  EXPECT_EQ(GetPropertyByte(vector.Get(), kPropFlags), 1);
  // The byte was 0, so the builder has to restore the kinematic bit as well: 1 + 4 = 5 for the
  // run, but only 1 for the vector.
  EXPECT_EQ(GetPropertyByte(run.Get(), kPropFlags), 5) << "a kinematic observation stays one";
  EXPECT_EQ(Elements(run.Get()), elements);
}

TEST_F(ObservationBuilderTest, AKinematicRoverGetsAnElementPointAndRayPerEpochOfTheCommonSpan) {
  auto base = Static("BASE", 30000, 0, 20);
  auto rover = Kinematic("ROAM", 30000, Epochs(0, 30000, 12));
  ASSERT_TRUE(base && rover);
  // The rover's epochs lie at 0, 30 and so on up to 330 s. The base's start at 60 s cuts off the
  // first two, and its end at 600 s lies beyond the last, which leaves ten.
  SetTimes(base.Get(), 60'000, 600'000);  // the common span starts at the third epoch
  Build(base.Get(), rover.Get());

  const auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 1u);
  // `runs` keeps a reference to the run, so this plain pointer stays usable after the undo has
  // taken the run out of the job.
  IPropertyObject* run = runs[0].Get();
  EXPECT_EQ(GetPropertyByte(run, kPropFlags), 5);
  ASSERT_EQ(Elements(run), 10u) << "epochs 2 to 11";
  const auto rays = Rays(run);
  const auto links = Links(run);
  ASSERT_EQ(rays.size(), 10u);
  ASSERT_EQ(links.size(), 10u);
  for (uint32_t k = 0; k < 10; ++k) {
    // For k = 0 this is 60,000 ms, so the first point must be called "ROAM 1316.518460000".
    const int64_t ms = 60'000 + 30'000 * int64_t(k);
    EXPECT_EQ(TimeAt(run, kPropTime, k), At(ms)) << k;
    EXPECT_EQ(TimeAt(run, kPropSpan, k), TGPSTimeNS(30, 0)) << "the rover's interval";
    EXPECT_EQ(GetPropertyULong(run, kPropEpochs, k), 1u);
    EXPECT_EQ(GetPropertyByte(run, kPropGps, k), 5);
    // Ray number 0 belongs to the extra first ray of a run without base, so with a base the
    // numbers start at 1 while the elements start at 0.
    EXPECT_EQ(GetPropertyULong(rays[k].Get(), 3), k + 1) << "rays count from 1";
    EXPECT_EQ(GetPropertyULong(links[k].Get(), 58), k) << "links count from 0";
    auto point = ObjectAt(rays[k].Get(), 2);
    ASSERT_TRUE(point) << k;
    // Without a kinematic step the points are named by GPS week and the
    // millisecond of the week.
    EXPECT_EQ(TextAt(point.Get(), 1), "ROAM 1316." + std::to_string(kWeekStartMs + ms));
    EXPECT_EQ(GetPropertyULong(point.Get(), kPropPointFlags), 0x4u);
    auto record = ObjectAt(point.Get(), kPropCoordinates);
    ASSERT_TRUE(record) << "each point has its coordinate record";
    EXPECT_EQ(GetPropertyULong(record.Get(), 14), 4u);
    EXPECT_EQ(ObjectAt(point.Get(), kPropOwner).Get(), job.Get());
  }
  EXPECT_EQ(MembersOf(run, kPropBases).at(0).Get(), base.Get());
  EXPECT_EQ(MembersOf(run, kPropRovers).at(0).Get(), rover.Get());

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(Observations(CLSID_HostKinematicObservation).empty());
  EXPECT_EQ(PointNames().size(), 1u) << "only the base's point stays";
  EXPECT_TRUE(Rays(run).empty());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  ASSERT_EQ(Observations(CLSID_HostKinematicObservation).size(), 1u);
  EXPECT_EQ(Elements(run), 10u) << "the elements come back whole";
  // The last element, 60 s + 9 times 30 s, shows that the redo restores the values and not just
  // the number of elements.
  EXPECT_EQ(TimeAt(run, kPropTime, 9), At(330'000));
  EXPECT_EQ(Rays(run).size(), 10u);
  // Ten points of the run and the one the base stands on.
  EXPECT_EQ(PointNames().size(), 11u);
}

// A run holds its rays and links: built in a context no undo step keeps,
// they stay with the run.
TEST_F(ObservationBuilderTest, RaysAndLinksStayWithTheirRunWhenNoUndoStepHoldsThem) {
  auto base = Static("BASE", 1000, 0, 10);
  auto rover = Kinematic("ALIVE", 1000, Epochs(0, 1000, 5));
  ASSERT_TRUE(base && rover);
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Load", nullptr, env.Get(), true), S_OK);
    builder.BuildObservation(base.Get(), rover.Get(), true, &ctx);
    ctx.Release(true, false);
  }
  const auto run = Observations(CLSID_HostKinematicObservation).at(0);
  // All five epochs lie within the base's ten seconds. A shorter list would mean that rays or
  // links were freed once the context had closed.
  EXPECT_EQ(Rays(run.Get()).size(), 5u);
  EXPECT_EQ(Links(run.Get()).size(), 5u);
}

TEST_F(ObservationBuilderTest, AKinematicStepTakesEveryNthEpochAndNumbersThePointsAfterTheRoversName) {
  // A number at the end of the rover's name is where the counting starts, so P9 is followed by
  // P10. A name without one starts at 1, and leading zeros are lost: K007 gives K7.
  struct Case {
    const char* rover;
    std::vector<const char*> names;
  } cases[] = {
      {"P9", {"P9", "P10", "P11"}},
      {"Base", {"Base1", "Base2", "Base3"}},
      {"K007", {"K7", "K8", "K9"}},
      // A number longer than any machine word is counted on as text.
      {"Q99999999999999999999999", {"Q99999999999999999999999", "Q100000000000000000000000",
                                    "Q100000000000000000000001"}},
  };
  auto base = Static("BASE", 1000, 0, 30);
  ASSERT_TRUE(base);
  int made = 0;
  for (const Case& c : cases) {
    auto rover = Kinematic(c.rover, 1000, Epochs(0, 1000, 15));
    ASSERT_TRUE(rover);
    // With epochs a second apart, a step of 5000 ms takes those at 0, 5 and 10 s. The next would
    // be 15 s, but the last epoch is at 14 s.
    SetULong(rover.Get(), kPropStep, 5000);
    Build(base.Get(), rover.Get());
    const auto runs = Observations(CLSID_HostKinematicObservation);
    ASSERT_EQ(runs.size(), size_t(++made));
    // The base is shared by all cases, so the job gains one run per pass, and the newest is the
    // last in its list.
    IPropertyObject* run = runs.back().Get();
    ASSERT_EQ(Elements(run), 3u) << c.rover << ": epochs 0, 5 and 10";
    const auto rays = Rays(run);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(TimeAt(run, kPropTime, k), At(5000 * k)) << c.rover;
      EXPECT_EQ(TextAt(ObjectAt(rays[k].Get(), 2).Get(), 1), c.names[k]) << c.rover;
    }
  }
}

TEST_F(ObservationBuilderTest, EventsBecomeElementsOfTheirOwnBeforeTheEpochThatFollowsThem) {
  auto base = Static("BASE", 10000, 0, 10);
  auto rover = Kinematic("CAR", 10000, Epochs(0, 10000, 6));
  ASSERT_TRUE(base && rover);
  // Moves the common start to 10 s, which leaves out the rover's epoch at 0 s and the event at 5
  // s. Five epochs and two events remain, seven elements in all.
  SetTimes(base.Get(), 10'000, 100'000);
  Event(rover.Get(), "early", 5'000);    // before the common start: left out
  Event(rover.Get(), "at start", 10'000);  // exactly at the common start: kept
  Event(rover.Get(), "between", 25'500);
  Build(base.Get(), rover.Get());

  const auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 1u);
  IPropertyObject* run = runs[0].Get();
  // The epochs 10, 20, 30, 40, 50 s and the two events, in time order.
  const std::vector<std::pair<int64_t, bool>> expected = {{10'000, true},  {10'000, false}, {20'000, false},
                                                          {25'500, true},  {30'000, false}, {40'000, false},
                                                          {50'000, false}};
  ASSERT_EQ(Elements(run), expected.size());
  const auto rays = Rays(run);
  ASSERT_EQ(rays.size(), expected.size());
  int events = 0;
  for (uint32_t k = 0; k < expected.size(); ++k) {
    // The two entries at 10 s fix the order for equal times: the event comes first, then the
    // epoch.
    const auto [ms, is_event] = expected[k];
    EXPECT_EQ(TimeAt(run, kPropTime, k), At(ms)) << k;
    auto point = ObjectAt(rays[k].Get(), 2);
    ASSERT_TRUE(point);
    if (is_event) {
      // Numbers only the events that were taken: "early" uses up no number, so "at start" is event
      // 1 and "between" is event 2.
      ++events;
      EXPECT_EQ(TimeAt(run, kPropSpan, k), TGPSTimeNS()) << "an event element has no interval";
      // The mark of an event point is a bit of its own, far above the 0x4 of the epoch points, and
      // it has to stand alone.
      EXPECT_EQ(GetPropertyULong(point.Get(), kPropPointFlags), 0x4000000u);
      EXPECT_EQ(TextAt(point.Get(), kPropEventNumber), std::to_string(events));
      const auto codes = MembersOf(point.Get(), kPropCodes);
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(TextAt(codes[0].Get(), 1), events == 1 ? "at start" : "between") << "the code names the event";
      // Event points are named by date and time instead of week and millisecond, with the day
      // before the month: 25,500 ms become 00:00:25.500 on 02-04-2005.
      EXPECT_EQ(TextAt(point.Get(), 1), events == 1 ? "CAR 02-04-2005 00:00:10.000" : "CAR 02-04-2005 00:00:25.500");
      // An event brings no position of its own, so unlike an epoch's point its point gets no
      // coordinate record.
      EXPECT_FALSE(ObjectAt(point.Get(), kPropCoordinates));
    } else {
      EXPECT_EQ(TimeAt(run, kPropSpan, k), TGPSTimeNS(10, 0));
      EXPECT_EQ(GetPropertyULong(point.Get(), kPropPointFlags), 0x4u);
    }
  }
}

TEST_F(ObservationBuilderTest, ARecordingIntervalOfZeroTakesEveryRawEpochOfTheCommonSpan) {
  auto base = Static("BASE", 1000, 0, 60);
  auto rover = Kinematic("IRREG", 0, {0, 1000, 3500, 4000, 9000, 20000, 70000});
  ASSERT_TRUE(base && rover);
  // Set by hand, so that the test does not depend on what the import makes of a file with an
  // interval of 0.
  SetULong(rover.Get(), kPropInterval, 0);
  // The base ends at 30 s, which leaves out only the last of the seven epochs, the one at 70 s.
  SetTimes(base.Get(), 0, 30'000);
  Build(base.Get(), rover.Get());
  const auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(Elements(runs[0].Get()), 6u) << "every epoch before the common end";
  // 3.5 s lies off the one-second grid of its neighbours, so the time must come from the raw epoch
  // and not from counting intervals.
  EXPECT_EQ(TimeAt(runs[0].Get(), kPropTime, 2), At(3500));
}

TEST_F(ObservationBuilderTest, PointsOfTheRoversEarlierRunAndOfTheJobAreUsedUnlessTheyBelongToAnotherRun) {
  auto base = Static("BASE", 1000, 0, 60);
  auto rover = Kinematic("R", 1000, Epochs(0, 1000, 4));
  ASSERT_TRUE(base && rover);
  // With a step the points are named by counting, so this rover's four epochs ask for R1, R2, R3
  // and R4.
  SetULong(rover.Get(), kPropStep, 1000);
  // "R1" is a kinematic point already, "R2" a plain point of the job.
  auto kinematic = NamedPoint("R1", 0x4);
  auto plain = NamedPoint("R2", 0x100);
  Build(nullptr, rover.Get());  // the rover alone: a run without base
  auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 1u);
  IPropertyObject* alone = runs[0].Get();
  EXPECT_TRUE(MembersOf(alone, kPropBases).empty());
  auto rays = Rays(alone);
  ASSERT_EQ(rays.size(), 5u) << "its own first ray, then one per epoch";
  EXPECT_EQ(GetPropertyULong(rays[0].Get(), 3), 0u);
  EXPECT_FALSE(ObjectAt(rays[0].Get(), 2));
  EXPECT_TRUE(Links(alone).empty()) << "no base, no links";
  // The refused name still uses up its number: the first epoch falls back to week and millisecond,
  // yet the second asks for R2 and the third for R3.
  EXPECT_EQ(TextAt(ObjectAt(rays[1].Get(), 2).Get(), 1), "R 1316." + std::to_string(kWeekStartMs))
      << "a kinematic point of that name is not taken by a rover's first run";
  EXPECT_EQ(ObjectAt(rays[2].Get(), 2).Get(), plain.Get()) << "a point of the job of that name is";
  // The kinematic bit is added to the flags the point already had: 0x100 and 0x4 make 0x104.
  EXPECT_EQ(GetPropertyULong(plain.Get(), kPropPointFlags), 0x104u) << "and becomes a kinematic point";
  EXPECT_EQ(TextAt(ObjectAt(rays[3].Get(), 2).Get(), 1), "R3");

  // With a base, the run without base lends its points element by element.
  Build(base.Get(), rover.Get());
  runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 2u);
  // Tells the new run from the old one by identity, so the test does not rely on the order of the
  // job's list.
  IPropertyObject* with_base = runs[0].Get() == alone ? runs[1].Get() : runs[0].Get();
  // This run has no extra first ray, so its ray k is compared with ray k + 1 of the run without
  // base.
  const auto based = Rays(with_base);
  ASSERT_EQ(based.size(), 4u);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(ObjectAt(based[k].Get(), 2).Get(), ObjectAt(rays[k + 1].Get(), 2).Get()) << k;
  EXPECT_EQ(Links(with_base).size(), 4u);
  // The refused point R1 keeps the flags it was given at the start.
  EXPECT_EQ(GetPropertyULong(kinematic.Get(), kPropPointFlags), 0x4u);
}

TEST_F(ObservationBuilderTest, AStopAndGoRoverMarksItsObservationAndPoints) {
  auto base = Static("BASE", 1000, 0, 60);
  auto rover = Kinematic("GO", 1000, Epochs(0, 1000, 3));
  auto stop = Static("STOP", 1000, 0, 60);
  ASSERT_TRUE(base && rover && stop);
  const uint8_t move = 6, stopped = 5;
  // The kinds are written by hand, because the test files only tell standing from moving segments
  // and have no stop-and-go.
  rover->set_Value_raw(kPropKind, &move, 0, 0, nullptr);
  stop->set_Value_raw(kPropKind, &stopped, 0, 0, nullptr);
  Build(base.Get(), rover.Get());
  Build(base.Get(), stop.Get());
  const auto run = Observations(CLSID_HostKinematicObservation).at(0);
  // The flags add up: 1 for taking part, 4 for kinematic and 8 for stop-and-go make 13. The stop's
  // vector below is not kinematic and gets 1 + 8 = 9.
  EXPECT_EQ(GetPropertyByte(run.Get(), kPropFlags), 13);
  const auto point = ObjectAt(Rays(run.Get()).at(0).Get(), 2);
  // The point carries the kinematic and the stop-and-go bit, 4 + 8 = 12, and its coordinate record
  // has to repeat the same number.
  EXPECT_EQ(GetPropertyULong(point.Get(), kPropPointFlags), 12u);
  EXPECT_EQ(GetPropertyULong(ObjectAt(point.Get(), kPropCoordinates).Get(), 14), 12u);
  EXPECT_EQ(GetPropertyByte(Observations(CLSID_HostStaticVector).at(0).Get(), kPropFlags), 9);
}

TEST_F(ObservationBuilderTest, ARoverCodeGoesAlongToEveryPointWithItsDefinition) {
  auto base = Static("BASE", 1000, 0, 60);
  auto rover = Kinematic("C", 1000, Epochs(0, 1000, 2));
  ASSERT_TRUE(base && rover);
  // The code is given no definition (property 20), so one has to be made in the job. Both points
  // of the rover must then share it, which is why exactly one is expected.
  auto code = New(CLSID_HostPointCode);
  code->set_Value(1, Text("TREE"), 0, 0, nullptr);
  code->set_Value(46, Text("TREE oak"), 0, 0, nullptr);
  // Makes the rover the holder of the code. The job in which the definition is looked up is the
  // owner of this holder.
  code->set_Object(kPropCodes, rover.Get(), 0, nullptr, -1);
  Build(base.Get(), rover.Get());
  const auto definitions = Observations(CLSID_HostCode);
  ASSERT_EQ(definitions.size(), 1u) << "the job gets the code's definition once";
  EXPECT_EQ(TextAt(definitions[0].Get(), 1), "TREE");
  for (const auto& ray : Rays(Observations(CLSID_HostKinematicObservation).at(0).Get())) {
    const auto codes = MembersOf(ObjectAt(ray.Get(), 2).Get(), kPropCodes);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(TextAt(codes[0].Get(), 1), "TREE");
    EXPECT_EQ(TextAt(codes[0].Get(), 46), "TREE oak");
    EXPECT_EQ(ObjectAt(codes[0].Get(), 20).Get(), definitions[0].Get());
  }
  // The definition was made in the same context as the run, so a single undo has to remove it as
  // well.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(Observations(CLSID_HostCode).empty());
}

TEST_F(ObservationBuilderTest, ARefreshedStaticVectorFollowsItsOccupationsTimes) {
  auto base = Static("BASE", 1000, 0, 700);
  auto rover = Static("ROVR", 1000, 0, 700);
  ASSERT_TRUE(base && rover);
  Build(base.Get(), rover.Get());
  const auto v = Observations(CLSID_HostStaticVector).at(0);
  // The vector was built over 700 s. The new times leave 100 to 400 s in common, which is 300 s
  // and, at one second, 300 epochs.
  SetTimes(rover.Get(), 100'000, 400'000);
  InContext([&](POExecutionContext* ctx) { builder.RefreshStaticVectorsOf(rover.Get(), true, ctx); });
  EXPECT_EQ(TimeAt(v.Get(), kPropTime), At(100'000));
  EXPECT_EQ(TimeAt(v.Get(), kPropSpan), TGPSTimeNS(300, 0));
  EXPECT_EQ(GetPropertyULong(v.Get(), kPropEpochs), 300u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  // The refresh ran in a context of its own, so the undo brings back the span the vector was built
  // with and does not remove the vector.
  EXPECT_EQ(TimeAt(v.Get(), kPropSpan), TGPSTimeNS(700, 0));
}

TEST_F(ObservationBuilderTest, NormalisingPutsTheNaturallyFirstPointAtTheStart) {
  auto p10 = Static("P10", 1000, 0, 60);
  auto p9 = Static("P9", 1000, 0, 60);
  auto again = Static("P9", 1000, 0, 60);
  ASSERT_TRUE(p10 && p9 && again);
  // Built with P10 as the base, so that normalising has something to turn round. The order is by
  // number, 9 before 10; by characters P10 would come first and nothing would change.
  Build(p10.Get(), p9.Get());
  const auto v = Observations(CLSID_HostStaticVector).at(0);
  // Gives the three components the values 28.5, 30 and 31.5. A vector measured from its other end
  // has the opposite signs, so all three must come back negated. The values are exact in binary,
  // which allows comparing with EXPECT_EQ.
  for (int32_t id : {19, 20, 21}) v->set_Value(id, Of(kBinFloat, 1.5 * id), 0, 0, nullptr);
  InContext([&](POExecutionContext* ctx) { TObservationBuilder::NormalizeStaticVector(v.Get(), true, ctx); });
  EXPECT_EQ(TextAt(ObjectAt(v.Get(), 3).Get(), 1), "P9") << "P9 sorts before P10";
  EXPECT_EQ(TextAt(ObjectAt(v.Get(), 4).Get(), 1), "P10");
  EXPECT_EQ(MembersOf(v.Get(), kPropBases).at(0).Get(), p9.Get());
  EXPECT_EQ(MembersOf(v.Get(), kPropRovers).at(0).Get(), p10.Get());
  for (int32_t id : {19, 20, 21}) EXPECT_EQ(GetPropertyDouble(v.Get(), id), -1.5 * id);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(TextAt(ObjectAt(v.Get(), 3).Get(), 1), "P10");
  EXPECT_EQ(GetPropertyDouble(v.Get(), 19), 1.5 * 19);

  // Both occupations stand on the same point: the vector measures nothing.
  Build(p9.Get(), again.Get());
  auto same = Observations(CLSID_HostStaticVector);
  ASSERT_EQ(same.size(), 2u);
  // Picks the new vector by identity. `same` holds a reference to it, so the pointer stays valid
  // while the vector is being removed.
  IPropertyObject* nothing = same[0].Get() == v.Get() ? same[1].Get() : same[0].Get();
  InContext([&](POExecutionContext* ctx) { TObservationBuilder::NormalizeStaticVector(nothing, true, ctx); });
  // Only the first vector is left; the one between equal points has been removed from the job
  // instead of being turned round.
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

// A raw epoch that carries a position (as other receivers' raw data does;
// RINEX carries none): its element's point is the mark beneath it, in
// geodetic WGS84 with the present bit, judged by GeographicLib's
// CartConvert.
TEST_F(ObservationBuilderTest, ARawEpochThatCarriesAPositionGivesItsPointTheMarkBeneathWithThePresentBit) {
  namespace rec = kv::gnssraw::record;
  const double xyz[3] = {-3961904.963, 3348993.763, 3698211.779};
  const double antenna_up = 1.582;
  // A record made by hand: it starts as zeros, and only the flags and the position are filled in.
  // The values are copied as bytes because their offsets in a byte array need not suit the
  // alignment of a double.
  std::array<uint8_t, rec::kSize> epoch{};
  const uint16_t position_present = 0x1;
  std::memcpy(epoch.data() + rec::kSolutionFlags, &position_present, sizeof position_present);
  std::memcpy(epoch.data() + rec::kPositionX, xyz, sizeof xyz);

  GeoCoordPoint position;
  ASSERT_TRUE(kvresults::ElementPositionOfEpoch(epoch.data(), antenna_up, &position));
  EXPECT_EQ(position.GetForm(), geo::kFormGeodetic);
  EXPECT_EQ(position.GetPresent(), geo::kPresentMask);
  EXPECT_EQ(position.GetFlags() & kvresults::kElementPositionPresent, kvresults::kElementPositionPresent);

  const std::vector<std::array<double, 3>> judged = CartConvertToGeodetic({{xyz[0], xyz[1], xyz[2]}});
  ASSERT_EQ(judged.size(), 1u);
  // The position holds its angles in radians while the tool prints degrees. The tolerance of 1e-9
  // degrees is about a tenth of a millimetre on the ground, the same as the 1e-4 m allowed for the
  // height.
  constexpr double kDegrees = 180.0 / M_PI;
  EXPECT_NEAR(position.GetCoord(0) * kDegrees, judged[0][0], 1e-9);
  EXPECT_NEAR(position.GetCoord(1) * kDegrees, judged[0][1], 1e-9);
  EXPECT_NEAR(position.GetCoord(2), judged[0][2] - antenna_up, 1e-4) << "the mark is the antenna's height below";

  const uint16_t no_position = 0x2;  // a clock offset only, as RINEX gives
  // Only the flags change; the coordinates are still in the record. The function therefore has to
  // refuse because of the missing position bit and must leave its output as it was.
  std::memcpy(epoch.data() + rec::kSolutionFlags, &no_position, sizeof no_position);
  GeoCoordPoint untouched;
  EXPECT_FALSE(kvresults::ElementPositionOfEpoch(epoch.data(), antenna_up, &untouched));
  EXPECT_EQ(untouched.GetPresent(), 0u);
}

// The rover's raw epochs as another receiver's reader serves them: the
// occupation's own, each carrying a position of its own (a metre further
// along X from one epoch to the next).
class TPositionedEpochs : public TComObjectRoot, public IRawEpochSource {
 public:
  // `inner_` needs a reference of its own, because the pointer passed in is let go by the caller
  // as soon as the wrapper has been made.
  TPositionedEpochs(IRawEpochSource* inner, std::array<double, 3> first) : inner_(inner), first_(first) {}
  virtual ~TPositionedEpochs() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IRawEpochSource>(this, iid, ppv);
  }
  HRESULT GetEpochCount(uint32_t* count) override { return inner_->GetEpochCount(count); }
  HRESULT Reserved2() override { return inner_->Reserved2(); }
  HRESULT Reserved3() override { return inner_->Reserved3(); }
  HRESULT Reserved4() override { return inner_->Reserved4(); }
  HRESULT ReadEpochs(uint32_t first, uint32_t count, uint32_t capacity, uint32_t reserved, uint32_t content,
                     uint8_t* records) override {
    namespace rec = kv::gnssraw::record;
    // The real source fills the records first and the positions are written over them; in the
    // other order its data would replace them. A failed read is passed on without touching the
    // records.
    const HRESULT hr = inner_->ReadEpochs(first, count, capacity, reserved, content, records);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* record = records + size_t{i} * rec::kSize;
      uint16_t flags = 0;
      std::memcpy(&flags, record + rec::kSolutionFlags, sizeof flags);
      // Adds the bit to those already read, so what the file itself says about the epoch, such as
      // a clock offset, stays in place.
      flags |= 0x1;  // a position is present
      std::memcpy(record + rec::kSolutionFlags, &flags, sizeof flags);
      // Counts from the start of the file and not of this batch, so an epoch has the same position
      // whether it is read alone or with others. Inside this class the name means the member
      // below, not the free function that makes times.
      const std::array<double, 3> at = At(first + i);
      std::memcpy(record + rec::kPositionX, at.data(), sizeof(double) * 3);
    }
    return hr;
  }
  HRESULT SatelliteMask(uint8_t selector, uint64_t* mask) override { return inner_->SatelliteMask(selector, mask); }
  std::array<double, 3> At(uint32_t epoch) const { return {first_[0] + epoch, first_[1], first_[2]}; }

 private:
  ComPtr<IRawEpochSource> inner_;
  std::array<double, 3> first_;
};

// Replaces only the source of the raw epochs; all other steps are those of the real builder, so
// the test covers the way from the record to the coordinates kept with the point.
class TBuilderOverPositionedEpochs : public TObservationBuilder {
 public:
  explicit TBuilderOverPositionedEpochs(std::array<double, 3> first) : first_(first) {}
  // Keeps each source that was handed out, so that the test can see that the builder asked for
  // one. It is mutable because the overridden method is const.
  mutable std::vector<ComPtr<IRawEpochSource>> served;

 protected:
  ComPtr<IRawEpochSource> RawEpochsOf(IPropertyObject* rover) const override {
    ComPtr<IRawEpochSource> own = TObservationBuilder::RawEpochsOf(rover);
    // An occupation without raw data stays without it; there is nothing to wrap.
    if (!own) return own;
    TComObject<TPositionedEpochs>* made = nullptr;
    if (FAILED(TComObject<TPositionedEpochs>::Create(&made, own.Get(), first_))) return nullptr;
    served.push_back(ComPtr<IRawEpochSource>::Adopt(made));
    return served.back();
  }

 private:
  std::array<double, 3> first_;
};

// Through the builder: each element's point of a rover whose raw epochs
// carry positions gets the mark beneath its epoch's position, the present
// bit with it; the antenna height is the occupation's.
TEST_F(ObservationBuilderTest, ARoverWhoseRawEpochsCarryPositionsGivesEachElementsPointItsMark) {
  const std::array<double, 3> first{-3961904.963, 3348993.763, 3698211.779};
  const double antenna_up = 1.582;
  auto base = Static("BASE", 1000, 0, 10);
  auto rover = Kinematic("CAR", 1000, Epochs(0, 1000, 4));
  ASSERT_TRUE(base && rover);
  ASSERT_EQ(rover->set_Value(4, Of(kBinFloat, antenna_up), 0, 0, nullptr), S_OK);  // antenna height
  // The fixture's own builder would read the plain RINEX epochs, which carry no position, so this
  // test needs a second one with the project set again.
  TBuilderOverPositionedEpochs positioned(first);
  positioned.SetProject(job.Get(), env.Get());
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Build", env.Get(), true), S_OK);
    positioned.BuildObservation(base.Get(), rover.Get(), true, &ctx);
    ctx.Release(true, false);
  }
  ASSERT_FALSE(positioned.served.empty()) << "the builder reads the rover's epochs through its reader";
  const auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 1u);
  const auto rays = Rays(runs[0].Get());
  ASSERT_EQ(rays.size(), 4u);
  std::vector<std::array<double, 3>> positions;
  // Repeats the rule of the wrapped source, one metre along X per epoch. All four epochs lie in
  // the common span, so element k is also epoch k of the file.
  for (uint32_t k = 0; k < 4; ++k) positions.push_back({first[0] + k, first[1], first[2]});
  const std::vector<std::array<double, 3>> judged = CartConvertToGeodetic(positions);
  ASSERT_EQ(judged.size(), 4u);
  constexpr double kDegrees = 180.0 / M_PI;
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    auto point = ObjectAt(rays[k].Get(), 2);
    ASSERT_TRUE(point);
    auto record = ObjectAt(point.Get(), kPropCoordinates);
    ASSERT_TRUE(record);
    GeoCoordPoint kept;
    // Reads the position back from the point's stored record. As neighbouring epochs lie a metre
    // apart and the tolerance is a tenth of a millimetre, a position given to the wrong element
    // would show.
    ASSERT_EQ(record.As<IGeoCoordPoint>()->ReadCoordPoint(0, &kept), S_OK);
    EXPECT_EQ(kept.GetFlags() & kvresults::kElementPositionPresent, kvresults::kElementPositionPresent);
    ASSERT_EQ(kept.GetForm(), geo::kFormGeodetic);
    EXPECT_NEAR(kept.GetCoord(0) * kDegrees, judged[k][0], 1e-9);
    EXPECT_NEAR(kept.GetCoord(1) * kDegrees, judged[k][1], 1e-9);
    EXPECT_NEAR(kept.GetCoord(2), judged[k][2] - antenna_up, 1e-4) << "the mark is the antenna's height below";
  }
}

}  // namespace
