/*
 * Checks the rules that decide whether an occupation is selected, from the single comparisons up
 * to whole filters. The first tests call the comparison, method, time text and duration code with
 * plain values. The later ones load a small job, fill a criteria structure, make a filter from it
 * and test objects by their handles, so they also cover how a point or an observation is judged
 * through the occupations it is linked to.
 */
#include <gtest/gtest.h>

#include "platform/host/objects/tests/host_test_support.h"
#include "select/frame/time_elements.h"
#include "select/gps/gps_occups_filter.h"
#include "select/ts/ts_occups_filter.h"

namespace {

// One row: the value is compared with the criterion, in that order, and passes is the expected
// answer.
struct ValueCase {
  int32_t comparison;
  double value, criterion;
  bool passes;
};

class LengthComparisons : public ::testing::TestWithParam<ValueCase> {};

TEST_P(LengthComparisons, AreStrictAndEqualHasNoTolerance) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(ValuePasses(c.value, c.comparison, c.criterion), c.passes)
      << "comparison " << c.comparison << " of " << c.value << " with " << c.criterion;
}

// The rows sit on and just beside 1.5, since the boundary is where a strict comparison differs
// from a loose one. 1.5 + 1e-12 is a distinct double, so a tolerance in the equality would show.
// The unused comparison and the unknown code 42 both let -7 through: what is not a known
// comparison sets no condition.
INSTANTIATE_TEST_SUITE_P(Heights, LengthComparisons,
                         ::testing::Values(ValueCase{kCompareLess, 1.5, 1.5, false},
                                           ValueCase{kCompareLess, 1.4999, 1.5, true},
                                           ValueCase{kCompareGreater, 1.5, 1.5, false},
                                           ValueCase{kCompareGreater, 1.5001, 1.5, true},
                                           ValueCase{kCompareEqual, 1.5, 1.5, true},
                                           ValueCase{kCompareEqual, 1.5 + 1e-12, 1.5, false},
                                           ValueCase{kCompareUnused, -7, 1.5, true},
                                           ValueCase{42, -7, 1.5, true}));

TEST(TimeComparisons, LessThanMeansNotLaterAndGreaterThanStrictlyLater) {
  // The later time differs in the second argument alone, so comparing whole seconds would not tell
  // the two apart. Equal times pass "Less than" here, unlike equal lengths.
  const TGPSTimeNS t(1000, 5), same(1000, 5), later(1000, 6);
  EXPECT_TRUE(TimePasses(t, kCompareLess, same));
  EXPECT_FALSE(TimePasses(later, kCompareLess, t));
  EXPECT_FALSE(TimePasses(t, kCompareGreater, same));
  EXPECT_TRUE(TimePasses(later, kCompareGreater, t));
  EXPECT_TRUE(TimePasses(t, kCompareUnused, later));
  EXPECT_TRUE(TimePasses(t, kCompareEqual, later)) << "no equality test for times: no condition";
}

// Method n is admitted by bit 1 << n, so 11 needs 0x800. From 32 on there is no such bit, and
// shifting that far is undefined in C++. Where the processor keeps just the low five bits of the
// count, 32 would act as 0 and 255 as 31, and both would be found in the sets given here; the two
// refusals guard against that.
TEST(Methods, AreBitsOfTheSetAndLargeOnesNeedEveryMethod) {
  EXPECT_TRUE(MethodAdmitted(0, 0x1));
  EXPECT_FALSE(MethodAdmitted(1, 0x1));
  EXPECT_TRUE(MethodAdmitted(11, 0x800));
  EXPECT_TRUE(MethodAdmitted(31, 0x80000000u));
  EXPECT_FALSE(MethodAdmitted(3, 0)) << "no method selected admits none";
  EXPECT_FALSE(MethodAdmitted(32, 0x7FFFFFFF)) << "no shift by 32 or more";
  EXPECT_FALSE(MethodAdmitted(255, 0x80000000u));
  EXPECT_TRUE(MethodAdmitted(200, kAllMethods));
}

TEST(GpsDateTimes, ReadBackWhatTheyShowAndRefuseOtherText) {
  const TGPSTimeNS t(TGPSTime(2005, 4, 2, 0, 48, 0));
  EXPECT_EQ(GpsDateTimeText(t), "2005-04-02 00:48:00");
  EXPECT_EQ(ParseGpsDateTime("2005-04-02 00:48:00"), t);
  // In turn: no text, no time of day, a day the calendar lacks, hour 24, a date before GPS time
  // began in January 1980, trailing text, and a word.
  for (const char* bad : {"", "2005-04-02", "2005-02-30 00:00:00", "2005-04-02 24:00:00", "1979-12-31 00:00:00",
                          "2005-04-02 00:48:00x", "yesterday"})
    EXPECT_FALSE(ParseGpsDateTime(bad).has_value()) << bad;
}

TEST(Durations, ShowDaysHoursMinutesSecondsAndGiveBackSeconds) {
  // 93784 s = 86400 + 2 * 3600 + 3 * 60 + 4, which is 1 day, 2 hours, 3 minutes and 4 seconds.
  TDurationDialogElement duration("", 8018, 1, TGPSTimeNS(93784, 0), {}, {}, nullptr);
  auto* days = dynamic_cast<CSpinEditDialogElem*>(duration.FindElementById(TDurationDialogElement::kDaysId));
  auto* seconds = dynamic_cast<CSpinEditDialogElem*>(duration.FindElementById(TDurationDialogElement::kSecondsId));
  ASSERT_TRUE(days && seconds);
  EXPECT_EQ(days->GetNumber(), 1);
  EXPECT_EQ(seconds->GetNumber(), 4);
  EXPECT_EQ(duration.GetValue().Seconds(), 93784u);
  // 4000000000 s is about 46296 days, more than the days field takes, so the field stops at its
  // maximum.
  duration.SetValue(TGPSTimeNS(4000000000u, 0));
  EXPECT_EQ(days->GetNumber(), TDurationDialogElement::kMaxDays) << "a stored duration past 9999 days";
}

// A job with a set-up of instrument height 1.5 on S1 and two shots, a GPS
// occupation of method 3 on G1 (a point with the code BM) with its start,
// and a vector from it (the base) to an occupation of method 5 on G2 (the
// rover).
const char kJob[] = R"(<objects>
  <obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">S1</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="11"><ref id="2" h="10"/><p id="3">1.5</p><p id="51">ts.raw</p><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="12"><ref id="23" h="11"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="13"><ref id="50" h="1"/></obj>
  <obj class="Point" h="20"><p id="1">G1</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="21"><p id="1">G1 orig</p><ref id="2" h="20"/><p id="15">3</p><p id="4">1.25</p>
    <ref id="55" h="30"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="22"><p id="1">G2</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="23"><p id="1">G2 orig</p><ref id="2" h="22"/><p id="15">5</p>
    <ref id="56" h="30"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="30"><ref id="3" h="20"/><ref id="4" h="22"/><ref id="55" h="21"/><ref id="56" h="23"/>
    <ref id="50" h="1"/></obj>
</objects>
)";

class OccupationFiltersTest : public HostModelTest {
 protected:
  void SetUp() override { ASSERT_EQ(job.Load(kJob, env.Get()), S_OK) << job.Error(); }
  // Anything other than kFilterAccepts counts as not passing. The handle is the h attribute in
  // kJob.
  bool Passes(IObjectFilter* filter, uint32_t handle) { return filter->Test(job.Object(handle)) == kFilterAccepts; }
  THostFixture job;
};

TEST_F(OccupationFiltersTest, TsSetUpsAndTheirPointsAndShots) {
  TTSOccupsCriteria c;
  auto filter = CreateSelectTSOccupsFilter(c);
  EXPECT_TRUE(Passes(filter.Get(), 11));
  EXPECT_FALSE(Passes(filter.Get(), 10)) << "points only with Related point";
  EXPECT_FALSE(Passes(filter.Get(), 12)) << "shots only with Related obs";
  c.related_points = c.related_observations = true;
  // Occupation 11 carries no name of its own; the mask meets the name of point 10, which it refers
  // to.
  c.name_mask = "S1";
  c.height_comparison = kCompareEqual;
  c.instrument_height = 1.5;
  // A new filter is made after the criteria change, so the checks do not depend on whether the old
  // one would see it.
  filter = CreateSelectTSOccupsFilter(c);
  EXPECT_TRUE(Passes(filter.Get(), 11));
  EXPECT_TRUE(Passes(filter.Get(), 10));
  // Shot 12 refers to set-up 11 and passes through it; shot 13 differs in lacking that reference.
  EXPECT_TRUE(Passes(filter.Get(), 12));
  EXPECT_FALSE(Passes(filter.Get(), 13)) << "a shot without a set-up";
  EXPECT_FALSE(Passes(filter.Get(), 20)) << "a point without set-ups";
  c.source_mask = "1-10";
  // As a pattern, "1-10" does not match the source ts.raw of set-up 11.
  EXPECT_FALSE(Passes(CreateSelectTSOccupsFilter(c).Get(), 11)) << "the source mask is a pattern, no range";
}

TEST_F(OccupationFiltersTest, GpsOccupationsByNamesCodesMethodAndHeight) {
  TGPSOccupsCriteria c;
  EXPECT_TRUE(Passes(CreateSelectGPSOccupsFilter(c).Get(), 21)) << "defaults pass every occupation";
  EXPECT_FALSE(Passes(CreateSelectGPSOccupsFilter(c).Get(), 20)) << "and no point";
  // Two different names: "G1" is that of the point, while "G1 o*" is matched with the occupation's
  // own "G1 orig".
  c.name_mask = "G1";
  c.original_name_mask = "G1 o*";
  c.method_set = 0x8;
  // Occupation 21 has the height 1.25, below 1.3, and its method 3 is the bit 0x8, so all the
  // conditions set here hold together.
  c.height_comparison = kCompareLess;
  c.antenna_height = 1.3;
  c.related_points = true;
  auto filter = CreateSelectGPSOccupsFilter(c);
  EXPECT_TRUE(Passes(filter.Get(), 21));
  EXPECT_TRUE(Passes(filter.Get(), 20));
  // 0x10 is the bit of method 4; the other criteria stay as they were, so the method alone turns
  // the result.
  c.method_set = 0x10;
  EXPECT_FALSE(Passes(CreateSelectGPSOccupsFilter(c).Get(), 21)) << "method 3 is bit 0x8";
  // All methods are admitted again, so that the refusal just tested does not hide the results that
  // follow.
  c.method_set = kAllMethods;
  c.code_mask = "";
  EXPECT_TRUE(Passes(CreateSelectGPSOccupsFilter(c).Get(), 21)) << "an empty code set passes any code mask";
  c.start_comparison = kCompareLess;
  EXPECT_FALSE(Passes(CreateSelectGPSOccupsFilter(c).Get(), 21)) << "no start time while it is compared";
}

// An observation is judged by the occupations at its ends, base (55) and
// rover (56), and only with "Related obs".
TEST_F(OccupationFiltersTest, GpsObservationsPassByAnOccupationAtEitherEnd) {
  // Vector 30 has occupation 21 as its base (point G1, method 3, bit 0x8) and 23 as its rover
  // (point G2, method 5, bit 0x20). One passing end is enough, and 0x1, method 0, fits neither.
  const struct {
    const char* what;
    bool related;
    const char* name_mask;
    uint32_t method_set;
    bool passes;
  } cases[] = {
      {"not without Related obs", false, "*", kAllMethods, false},
      {"by its base", true, "G1", kAllMethods, true},
      {"by its rover", true, "G2", kAllMethods, true},
      {"by the rover's method, 5 (bit 0x20)", true, "*", 0x20, true},
      {"not when neither end passes", true, "X*", kAllMethods, false},
      {"not when neither end's method is admitted", true, "*", 0x1, false},
  };
  for (const auto& c : cases) {
    // Each row starts from default criteria, so nothing carries over from the row before.
    TGPSOccupsCriteria criteria;
    criteria.related_observations = c.related;
    criteria.name_mask = c.name_mask;
    criteria.method_set = c.method_set;
    EXPECT_EQ(Passes(CreateSelectGPSOccupsFilter(criteria).Get(), 30), c.passes) << c.what;
  }
}

// The end and the duration compare like the start: "Less than" is not
// later, "Greater than" strictly later; a criterion in use needs a value.
TEST_F(OccupationFiltersTest, GpsOccupationsByEndAndDuration) {
  // The duration is one hour, and earlier is one second less, which puts the rows right at the
  // boundary.
  const TGPSTimeNS end(1'100'003'600u, 0), duration(3600, 0), earlier(3599, 0);
  // The end (7) and the duration (8) are written to occupation 21 alone; 23 stays without them and
  // serves the rows about a missing value.
  ASSERT_EQ(job.Object(21)->set_Value_raw(7, &end, 0, 0, nullptr), S_OK);
  ASSERT_EQ(job.Object(21)->set_Value_raw(8, &duration, 0, 0, nullptr), S_OK);
  // A row puts one of the two comparisons in use and leaves the other unused with an empty value,
  // so its result comes from that one criterion. For example, 3600 s is greater than 3599 s and
  // passes "Greater than", but fails "Less than" against the same 3599 s.
  const struct {
    const char* what;
    int32_t end_comparison;
    TGPSTimeNS end;
    int32_t duration_comparison;
    TGPSTimeNS duration;
    uint32_t handle;
    bool passes;
  } cases[] = {
      {"end not later than itself", kCompareLess, end, kCompareUnused, {}, 21, true},
      {"end not strictly later than itself", kCompareGreater, end, kCompareUnused, {}, 21, false},
      {"end later than a second before", kCompareGreater, TGPSTimeNS(end.Seconds() - 1, 0), kCompareUnused, {}, 21,
       true},
      {"an end in use needs an end", kCompareLess, end, kCompareUnused, {}, 23, false},
      {"duration not longer than itself", kCompareUnused, {}, kCompareLess, duration, 21, true},
      {"duration not strictly longer than itself", kCompareUnused, {}, kCompareGreater, duration, 21, false},
      {"duration longer than a second less", kCompareUnused, {}, kCompareGreater, earlier, 21, true},
      {"duration not below a second less", kCompareUnused, {}, kCompareLess, earlier, 21, false},
      {"a duration in use needs a duration", kCompareUnused, {}, kCompareLess, duration, 23, false},
  };
  for (const auto& c : cases) {
    TGPSOccupsCriteria criteria;
    criteria.end_comparison = c.end_comparison;
    criteria.end = c.end;
    criteria.duration_comparison = c.duration_comparison;
    criteria.duration = c.duration;
    EXPECT_EQ(Passes(CreateSelectGPSOccupsFilter(criteria).Get(), c.handle), c.passes) << c.what;
  }
}

}  // namespace
