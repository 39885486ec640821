// Select GPS Obs's test of one object, case by case: the types through
// "All types" (types 0 and 16 have no list entry), the solution bits as the
// OR of the chosen entries, the enabled choice, the comparisons at their
// boundaries, the horizontal residual as the length of its two components,
// and the start and duration.
#include <gtest/gtest.h>

#include <functional>

#include "platform/host/objects/tests/host_test_support.h"
#include "select/gps/gps_obs_filter.h"

namespace {

// 20: A1 to B2, type 2, solution 4, enabled, residuals 0.03 / 0.04 / 0.01,
//     the vector (3, 4, 0): 5 m long.
// 21: B2 to C3, type 16, solution 12, disabled, no residuals.
// 22: C3 to A1 with neither type nor solution.
// 23: A1 to C3 of type 99, which no type entry stands for.
const char kVectorsJob[] = R"(<objects>
  <obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">A1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">B2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">C3</p><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="20"><ref id="3" h="10"/><ref id="4" h="11"/><p id="46">2</p><p id="60">4</p>
    <p id="99">1</p><p id="104">0.03</p><p id="105">0.04</p><p id="106">0.01</p>
    <p id="19">3</p><p id="20">4</p><p id="21">0</p><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="21"><ref id="3" h="11"/><ref id="4" h="12"/><p id="46">16</p><p id="60">12</p>
    <p id="99">0</p><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="22"><ref id="3" h="12"/><ref id="4" h="10"/><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="23"><ref id="3" h="10"/><ref id="4" h="12"/><p id="46">99</p>
    <ref id="50" h="1"/></obj>
</objects>
)";

// SetUp stores these very values in observation 20 as its properties 7 and 8, so the rows that
// compare against them test exact equality rather than a near miss.
const TGPSTimeNS kStart(1'100'000'000u, 0), kDuration(3600, 0);

// One row of the table: a change to default criteria, the object to judge by its handle in
// kVectorsJob, and the expected answer. All rows run inside one test, so the text in `what` is
// printed to tell which of them failed.
struct Case {
  const char* what;
  // Receives default-constructed criteria and changes just the fields its row is about; an empty
  // body therefore tests the defaults themselves.
  std::function<void(TGPSObsCriteria&)> criteria;
  uint32_t handle;
  bool passes;
};

// Puts one numeric comparison in use. The kind of comparison and its threshold sit at the same
// index of two parallel tables, so both are written with the same `which`; the other comparisons
// keep their defaults.
void Value(TGPSObsCriteria& c, TObsValue which, int32_t comparison, double value) {
  c.comparisons[which] = comparison;
  c.values[which] = value;
}

const Case kCases[] = {
    {"defaults pass an observation", [](TGPSObsCriteria&) {}, 20, true},
    {"defaults pass one without type or solution", [](TGPSObsCriteria&) {}, 22, true},
    {"no other object passes", [](TGPSObsCriteria&) {}, 10, false},

    {"an empty type selection admits nothing", [](TGPSObsCriteria& c) { c.type_set = 0; }, 20, false},
    {"All types admits type 16, which has no entry", [](TGPSObsCriteria& c) { c.type_set = 0x1; }, 21, true},
    {"All types admits a type without a bit", [](TGPSObsCriteria& c) { c.type_set = 0x1; }, 23, true},
    {"type 2 is bit 0x4", [](TGPSObsCriteria& c) { c.type_set = 0x4; }, 20, true},
    {"bit 0x4 does not admit type 16", [](TGPSObsCriteria& c) { c.type_set = 0x4; }, 21, false},
    {"type 16 is bit 0x10", [](TGPSObsCriteria& c) { c.type_set = 0x10; }, 21, true},
    {"a type without a bit needs All types", [](TGPSObsCriteria& c) { c.type_set = 0x1FE; }, 23, false},
    {"no type counts as type 0 when type 0 is admitted", [](TGPSObsCriteria& c) { c.type_set = 0x2; }, 22, true},
    {"no type fails when type 0 is not admitted", [](TGPSObsCriteria& c) { c.type_set = 0x4; }, 22, false},

    {"solution 4", [](TGPSObsCriteria& c) { c.solution_type = 4; }, 20, true},
    {"solution 4 is not 12", [](TGPSObsCriteria& c) { c.solution_type = 4; }, 21, false},
    {"the entries 4 and 12 together are their OR, 12", [](TGPSObsCriteria& c) { c.solution_type = 4 | 12; }, 21,
     true},
    {"... which solution 4 does not equal", [](TGPSObsCriteria& c) { c.solution_type = 4 | 12; }, 20, false},
    {"an empty solution selection asks for bits 2 and 3 clear", [](TGPSObsCriteria& c) { c.solution_type = 0; },
     20, false},
    {"a solution in use needs a value", [](TGPSObsCriteria& c) { c.solution_type = 0; }, 22, false},

    {"enabled only (enabled)", [](TGPSObsCriteria& c) { c.enabled_choice = 0; }, 20, true},
    {"enabled only (disabled)", [](TGPSObsCriteria& c) { c.enabled_choice = 0; }, 21, false},
    {"disabled only (disabled)", [](TGPSObsCriteria& c) { c.enabled_choice = 1; }, 21, true},
    {"disabled only (enabled)", [](TGPSObsCriteria& c) { c.enabled_choice = 1; }, 20, false},

    {"Less than the length itself passes",
     [](TGPSObsCriteria& c) { Value(c, kLength, kCompareLess, 5.0); }, 20, true},
    {"Greater than the length itself does not",
     [](TGPSObsCriteria& c) { Value(c, kLength, kCompareGreater, 5.0); }, 20, false},
    {"Greater than a little less does",
     [](TGPSObsCriteria& c) { Value(c, kLength, kCompareGreater, 4.999); }, 20, true},
    {"the horizontal residual is the root of 0.03 and 0.04 squared: above 0.045",
     [](TGPSObsCriteria& c) { Value(c, kHorizontalResidual, kCompareGreater, 0.045); }, 20, true},
    {"... and not below it",
     [](TGPSObsCriteria& c) { Value(c, kHorizontalResidual, kCompareLess, 0.045); }, 20, false},
    {"a horizontal residual without its components never passes",
     [](TGPSObsCriteria& c) { Value(c, kHorizontalResidual, kCompareLess, 1.0); }, 21, false},
    {"Less than the vertical residual itself passes",
     [](TGPSObsCriteria& c) { Value(c, kVerticalResidual, kCompareLess, 0.01); }, 20, true},
    {"Greater than it does not",
     [](TGPSObsCriteria& c) { Value(c, kVerticalResidual, kCompareGreater, 0.01); }, 20, false},

    {"Less than the start time itself passes",
     [](TGPSObsCriteria& c) { c.start_comparison = kCompareLess; c.start = kStart; }, 20, true},
    {"Greater than the start time itself does not",
     [](TGPSObsCriteria& c) { c.start_comparison = kCompareGreater; c.start = kStart; }, 20, false},
    {"Greater than a second earlier does",
     [](TGPSObsCriteria& c) { c.start_comparison = kCompareGreater; c.start = TGPSTimeNS(kStart.Seconds() - 1, 0); },
     20, true},
    {"a start in use needs a start", [](TGPSObsCriteria& c) { c.start_comparison = kCompareLess; c.start = kStart; },
     22, false},
    {"Less than the duration itself passes",
     [](TGPSObsCriteria& c) { c.duration_comparison = kCompareLess; c.duration = kDuration; }, 20, true},
    {"Greater than the duration itself does not",
     [](TGPSObsCriteria& c) { c.duration_comparison = kCompareGreater; c.duration = kDuration; }, 20, false},

    {"the from mask reads the first point", [](TGPSObsCriteria& c) { c.from_mask = "A*"; }, 20, true},
    {"the from mask rejects another first point", [](TGPSObsCriteria& c) { c.from_mask = "A*"; }, 21, false},
    {"the to mask is a natural-order range", [](TGPSObsCriteria& c) { c.to_mask = "B1-B9"; }, 20, true},
    {"the to mask's range leaves others out", [](TGPSObsCriteria& c) { c.to_mask = "B1-B9"; }, 21, false},
};

// Loads the job and completes observation 20 before the test body runs, then judges single objects
// through a filter built from a row's criteria.
class GpsObsFilterTest : public HostModelTest {
 protected:
  // The job text gives no observation a start or a duration, and only 20 receives them here. The
  // row that puts a start comparison on 22 relies on this: with nothing to compare, 22 must be
  // refused.
  void SetUp() override {
    ASSERT_EQ(job.Load(kVectorsJob, env.Get()), S_OK) << job.Error();
    IPropertyObject* timed = job.Object(20);
    // The raw setter takes the address of the time value, so the observation gets it without a
    // conversion through text that could disturb the equality rows.
    ASSERT_EQ(timed->set_Value_raw(7, &kStart, 0, 0, nullptr), S_OK);
    ASSERT_EQ(timed->set_Value_raw(8, &kDuration, 0, 0, nullptr), S_OK);
  }
  // Builds a new filter on each call, so no filter state carries over between rows. Any result
  // other than kFilterAccepts counts as not passing, so a row that expects false does not tell
  // different kinds of refusal apart.
  bool Passes(const TGPSObsCriteria& c, uint32_t handle) {
    return CreateSelectGPSObsFilter(c)->Test(job.Object(handle)) == kFilterAccepts;
  }
  THostFixture job;
};

TEST_F(GpsObsFilterTest, JudgesObservationsAsTheCriteriaSay) {
  for (const Case& test : kCases) {
    // Declared inside the loop so that each row starts from the defaults; shared criteria would
    // carry one row's mask or comparison into the next.
    TGPSObsCriteria c;
    test.criteria(c);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(Passes(c, test.handle), test.passes) << test.what;
  }
}

}  // namespace
