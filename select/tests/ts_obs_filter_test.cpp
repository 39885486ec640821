/*
 * Tests the total-station observation filter, the text conversion of angle fields and the command
 * that offers the selection. One small job feeds both fixtures; its two shots differ in source,
 * enabled state and distance, so that a single criterion can separate them. Filter cases come from
 * a table: each starts from default criteria, changes what it needs and names the object to judge.
 * The command tests pass sets of objects from the same job and look at the applicability answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/framework/object_sets.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "select/tsobs/angle_field_text.h"
#include "select/tsobs/select_ts_obs_dialog.h"
#include "select/tsobs/ts_obs_filter.h"

namespace {

// A set-up on S1 with two shots: 12 to the point "15" (source ST1,
// enabled, slope distance exactly 100) and 13 to "200" (source st1,
// disabled, no distance); a second set-up 19 without shots.
const char kJob[] = R"(<objects>
  <obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">S1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="14"><p id="1">15</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="16"><p id="1">200</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="11"><ref id="2" h="10"/><p id="51">ST1</p><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="12"><ref id="23" h="11"/><ref id="2" h="14"/><p id="51">ST1</p>
    <p id="99">1</p><p id="11">100.0</p><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="13"><ref id="23" h="11"/><ref id="2" h="16"/><p id="51">st1</p>
    <p id="99">0</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="19"><ref id="2" h="10"/><ref id="50" h="1"/></obj>
</objects>
)";

// One row of the table. The function receives default criteria and changes only what the case is
// about, so an empty function tests the defaults.
struct FilterCase {
  const char* what;
  std::function<void(TTSObsCriteria&)> criteria;
  uint32_t handle;
  bool passes;
};

// The limit equals the distance of shot 12 exactly, which makes the cases below decide on which
// side equality falls.
void SlopeDistance(TTSObsCriteria& c, int32_t comparison) {
  c.comparisons[kTSSlopeDist] = comparison;
  c.values[kTSSlopeDist] = 100.0;
}

// At a distance of 100 against a limit of 100, Less than passes and Greater than does not, so Less
// than includes equality here. Shot 13 has no distance and fails any distance criterion in use.
// Set-up 11 and point 14 carry no values of their own to compare: their results follow from their
// shots, which is why set-up 19 fails even with default criteria.
const FilterCase kCases[] = {
    {"defaults pass a shot without values", [](TTSObsCriteria&) {}, 13, true},
    {"a set-up passes by one shot, without Related point", [](TTSObsCriteria&) {}, 11, true},
    {"a set-up without shots never passes", [](TTSObsCriteria&) {}, 19, false},
    {"points only with Related point", [](TTSObsCriteria&) {}, 14, false},
    {"a point passes by a shot aimed at it", [](TTSObsCriteria& c) { c.related_points = true; }, 14, true},
    {"the station point carries no shot", [](TTSObsCriteria& c) { c.related_points = true; }, 10, false},
    {"Less than is not greater", [](TTSObsCriteria& c) { SlopeDistance(c, kCompareLess); }, 12, true},
    {"Greater than is strict", [](TTSObsCriteria& c) { SlopeDistance(c, kCompareGreater); }, 12, false},
    {"a criterion in use needs a valid value", [](TTSObsCriteria& c) { SlopeDistance(c, kCompareLess); }, 13, false},
    {"a set-up fails when no shot passes", [](TTSObsCriteria& c) { SlopeDistance(c, kCompareGreater); }, 11, false},
    {"a point fails when its shot fails",
     [](TTSObsCriteria& c) { c.related_points = true; SlopeDistance(c, kCompareGreater); }, 14, false},
    {"source masks count case (st* and ST1)", [](TTSObsCriteria& c) { c.source_mask = "st*"; }, 12, false},
    {"source masks count case (st* and st1)", [](TTSObsCriteria& c) { c.source_mask = "st*"; }, 13, true},
    {"a to-point range is natural order (15)", [](TTSObsCriteria& c) { c.to_mask = "10-20"; }, 12, true},
    {"a to-point range is natural order (200)", [](TTSObsCriteria& c) { c.to_mask = "10-20"; }, 13, false},
    {"patterns in a list (1* or 2*)", [](TTSObsCriteria& c) { c.to_mask = "1*,2*"; }, 13, true},
    {"the from-point is the station's point", [](TTSObsCriteria& c) { c.from_mask = "S1"; }, 12, true},
    {"a from-point mask that names another", [](TTSObsCriteria& c) { c.from_mask = "X*"; }, 12, false},
    {"only enabled (enabled shot)", [](TTSObsCriteria& c) { c.enabled_mode = static_cast<int32_t>(kEnabledOnly); }, 12, true},
    {"only enabled (disabled shot)", [](TTSObsCriteria& c) { c.enabled_mode = static_cast<int32_t>(kEnabledOnly); }, 13, false},
    {"only disabled (enabled shot)", [](TTSObsCriteria& c) { c.enabled_mode = static_cast<int32_t>(kDisabledOnly); }, 12, false},
    {"only disabled (disabled shot)", [](TTSObsCriteria& c) { c.enabled_mode = static_cast<int32_t>(kDisabledOnly); }, 13, true},
};

class TsObservationFilterTest : public HostModelTest {
 protected:
  void SetUp() override { ASSERT_EQ(job.Load(kJob, env.Get()), S_OK) << job.Error(); }
  THostFixture job;
};

TEST_F(TsObservationFilterTest, JudgesShotsSetUpsAndPointsAsTheCriteriaSay) {
  for (const FilterCase& test : kCases) {
    // New criteria for each row keep one case's changes from reaching the next.
    TTSObsCriteria c;
    test.criteria(c);
    ComPtr<IObjectFilter> filter = CreateSelectTSObsFilter(c);
    ASSERT_TRUE(filter);
    // Comparing the verdict with the expected flag lets one line cover accepting and rejecting
    // rows; the message tells which row failed.
    EXPECT_EQ(filter->Test(job.Object(test.handle)) == kFilterAccepts, test.passes) << test.what;
  }
}

TEST_F(TsObservationFilterTest, EachCriterionReadsItsOwnProperty) {
  // The position in the array is the value's index, so reordering the value indexes breaks this
  // test even if each property is still read somewhere. An index just past the end must give 0.
  const int32_t expected[kTSObsValueCount] = {103, 107, 5, 7, 9, 10, 8, 12, 11};
  for (int v = 0; v < kTSObsValueCount; ++v) EXPECT_EQ(TSObsValueProperty(v), expected[v]) << v;
  EXPECT_EQ(TSObsValueProperty(kTSObsValueCount), 0);
}

TEST(AngleFieldTexts, WithoutAProjectShowTheHeldValueAndKeepAValueForTextThatIsNoAngle) {
  double radians = 0;
  // A round trip: the text made from 1.25 has to read back as 1.25, so both directions must agree
  // on the unit, and the text must keep enough digits.
  ASSERT_TRUE(kvselect::ReadAngleFieldText(nullptr, kvselect::AngleFieldText(nullptr, 1.25), radians));
  EXPECT_DOUBLE_EQ(radians, 1.25);
  // 7 is a marker. Neither the word nor the empty text may overwrite it, so a dialog can keep its
  // former value after a failed read.
  radians = 7;
  EXPECT_FALSE(kvselect::ReadAngleFieldText(nullptr, "ninety", radians));
  EXPECT_FALSE(kvselect::ReadAngleFieldText(nullptr, "", radians));
  EXPECT_EQ(radians, 7);
}

class TsObsCommandTest : public HostModelTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(job.Load(kJob, env.Get()), S_OK) << job.Error();
    ASSERT_EQ(TSelectTSObsCommand::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command.AsVoidOut()),
              S_OK);
  }
  ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<uint32_t> handles) {
    ComPtr<IPropertyObjectSet> set;
    KVCoCreateFastPropertyObjectSet(1, &set);
    for (uint32_t h : handles) set->insert(job.Object(h), 0, nullptr, -1);
    return set;
  }
  THostFixture job;
  ComPtr<IPropertyObjectCommand> command;
};

// Sub-id 0 is the command itself; the applicability checks below concern sub-id 1, which needs
// exactly one total-station set-up.
TEST_F(TsObsCommandTest, TheObservationsEntryIsOfferedOnOneSetUp) {
  uint32_t count = 0, id = 0;
  ASSERT_EQ(command->get_SubIdCount(&count), S_OK);
  EXPECT_EQ(count, 3u);
  command->get_CommandId(0, &id);
  EXPECT_EQ(id, 5714u);
  command->get_CommandId(1, &id);
  EXPECT_EQ(id, 5827u);
  command->get_CommandId(2, &id);
  EXPECT_EQ(id, 5828u);

  EXPECT_EQ(command->CmdIsApplicable(SetOf({11}).Get(), env.Get(), 1, 0), S_OK);
  EXPECT_EQ(command->CmdIsApplicable(SetOf({}).Get(), env.Get(), 1, 0), S_FALSE);
  EXPECT_EQ(command->CmdIsApplicable(nullptr, env.Get(), 1, 0), S_FALSE);
  EXPECT_EQ(command->CmdIsApplicable(SetOf({12}).Get(), env.Get(), 1, 0), S_FALSE) << "an observation";
  EXPECT_EQ(command->CmdIsApplicable(SetOf({10}).Get(), env.Get(), 1, 0), S_FALSE) << "a point";
  // Too many set-ups give a failing HRESULT, whereas an unsuitable or empty selection gives
  // S_FALSE, which is a success code. Callers that test only with FAILED would see just the first.
  // The cast is needed because the literal exceeds the range of a signed 32-bit value.
  EXPECT_EQ(command->CmdIsApplicable(SetOf({11, 19}).Get(), env.Get(), 1, 0), static_cast<HRESULT>(0x80040409u))
      << "several set-ups while the command admits one";
  uint32_t state = 0;
  // CmdCanExecute must give the same refusal as CmdIsApplicable for the same set.
  EXPECT_EQ(command->CmdCanExecute(SetOf({11, 19}).Get(), 1, &state, env.Get()), static_cast<HRESULT>(0x80040409u));
}

}  // namespace
