#include <gtest/gtest.h>

#include <algorithm>

#include "platform/host/objects/tests/host_test_support.h"
#include "select/points/point_filter.h"

namespace {

// A job: layers Control, ROAD1 and "0"; a code on ROAD1; points with and
// without a layer of their own, standard deviations, sources and types; a
// set-up on S1; two points whose chains point at each other (C1, C2), one
// whose chain ends at S1 (C3) and one whose chain ends at P10, which has
// neither a set-up nor a chain (C4). Another job without layers holds N1,
// which has no layer anywhere.
const char kJob[] = R"(<objects>
  <obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">Control</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="4"><p id="1">ROAD1</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="5"><p id="1">RD</p><ref id="64" h="4"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><ref id="64" h="2"/><p id="51">GPS1</p><p id="55">0.05</p>
    <p id="53">0.03</p><p id="54">0.04</p><p id="99">1</p><p id="14">1024</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><ref id="64" h="2"/><p id="51">ts</p><p id="55">0.02</p>
    <p id="99">0</p><p id="14">4112</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">P10</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="13"><p id="1">S1</p><ref id="64" h="2"/><p id="14">2</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="14"><ref id="2" h="13"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="15"><p id="1">#7</p><ref id="64" h="2"/><p id="14">2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="16"><p id="1">C1</p><p id="14">2</p><ref id="64" h="2"/><ref id="85" h="18"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="17"><p id="1">C2</p><p id="14">2</p><ref id="64" h="2"/><ref id="85" h="19"/><ref id="50" h="1"/></obj>
  <obj class="PointChain" h="18"><ref id="3" h="17"/></obj>
  <obj class="PointChain" h="19"><ref id="3" h="16"/></obj>
  <obj class="Point" h="20"><p id="1">C3</p><p id="14">2</p><ref id="64" h="2"/><ref id="85" h="21"/><ref id="50" h="1"/></obj>
  <obj class="PointChain" h="21"><ref id="3" h="13"/></obj>
  <obj class="Point" h="22"><p id="1">C4</p><p id="14">2</p><ref id="64" h="2"/><ref id="85" h="23"/><ref id="50" h="1"/></obj>
  <obj class="PointChain" h="23"><ref id="3" h="12"/></obj>
  <obj class="Job" h="30"/>
  <obj class="Point" h="31"><p id="1">N1</p><ref id="50" h="30"/></obj>
</objects>
)";

class PointFilterTest : public HostModelTest {
 protected:
  void SetUp() override { ASSERT_EQ(job.Load(kJob, env.Get()), S_OK) << job.Error(); }

  // The names of the job's points the criteria accept, in handle order.
  std::vector<std::string> Accepted(const TPointCriteria& criteria) {
    ComPtr<IObjectFilter> filter = CreateSelectPointsFilter(criteria);
    std::vector<std::string> names;
    for (uint32_t h : {1u, 2u, 5u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 20u, 30u, 31u})
      if (filter->Test(job.Object(h)) == kFilterAccepts) names.push_back(TextAt(job.Object(h), 1));
    return names;
  }

  THostFixture job;
};

using Names = std::vector<std::string>;

TEST_F(PointFilterTest, DefaultsSelectEveryPointWithALayerAndNothingElse) {
  EXPECT_EQ(Accepted({}), (Names{"P1", "P2", "P10", "S1", "#7", "C1", "C2", "C3"}))
      << "P10 is judged by the job's layer \"0\"; layers, codes, set-ups and chains are no points; N1 has no "
         "layer anywhere, which even the mask \"*\" does not take";
}

TEST_F(PointFilterTest, NameRangesFollowNaturalOrder) {
  TPointCriteria c;
  c.name_mask = "P1-P9";
  EXPECT_EQ(Accepted(c), (Names{"P1", "P2"}));
  c.name_mask = "P2-P10";
  EXPECT_EQ(Accepted(c), (Names{"P2", "P10"}));
}

TEST_F(PointFilterTest, SourceIsCaseBlindAndLayerIsNot) {
  TPointCriteria c;
  c.source_mask = "gps*";
  EXPECT_EQ(Accepted(c), (Names{"P1"}));
  c = {};
  c.layer_mask = "control";
  EXPECT_EQ(Accepted(c), Names{});
  c.layer_mask = "Control";
  EXPECT_EQ(Accepted(c), (Names{"P1", "P2", "S1", "#7", "C1", "C2", "C3"}));
  c.layer_mask = "0";
  EXPECT_EQ(Accepted(c), (Names{"P10"}));
}

TEST_F(PointFilterTest, GreaterThanIsStrictAndLessThanTakesTheThreshold) {
  TPointCriteria c;
  c.vertical_mode = kThresholdGreater;
  c.vertical_threshold = 0.05;
  EXPECT_EQ(Accepted(c), Names{}) << "0.05 is not greater than 0.05; points without the value are rejected";
  c.vertical_mode = kThresholdLess;
  EXPECT_EQ(Accepted(c), (Names{"P1", "P2"}));
  c = {};
  c.horizontal_mode = kThresholdLess;
  c.horizontal_threshold = 0.05;
  EXPECT_EQ(Accepted(c), (Names{"P1"})) << "sqrt(0.03^2 + 0.04^2) = 0.05; P2 has no horizontal value";
}

TEST_F(PointFilterTest, EnabledModesNeedTheValue) {
  TPointCriteria c;
  c.enabled_mode = kEnabledOnly;
  EXPECT_EQ(Accepted(c), (Names{"P1", "P10", "S1", "#7", "C1", "C2", "C3"})) << "a new point starts enabled";
  c.enabled_mode = kDisabledOnly;
  EXPECT_EQ(Accepted(c), (Names{"P2"}));
  // A point whose flag was emptied has no value: neither mode takes it.
  ASSERT_EQ(job.Object(12)->SetEmpty(99, 0, false, nullptr), S_OK);
  EXPECT_EQ(Accepted(c), (Names{"P2"}));
  c.enabled_mode = kEnabledOnly;
  EXPECT_EQ(Accepted(c), (Names{"P1", "S1", "#7", "C1", "C2", "C3"}));
}

TEST_F(PointFilterTest, TypeSetsPickCategoriesUnconnectedAndAnonymous) {
  TPointCriteria c;
  c.type_set = 0x100;  // GPS Static
  EXPECT_EQ(Accepted(c), (Names{"P1"}));
  c.type_set = 0x1000;  // CoGo: P2 (0x1010) is CoGo before anything else
  EXPECT_EQ(Accepted(c), (Names{"P2"}));
  c.type_set = 0;
  EXPECT_EQ(Accepted(c), Names{}) << "no item selected";
  c.type_set = 0x80000;  // Unconnected: S1 is the set-up's station, C3's chain ends there
  EXPECT_EQ(Accepted(c), (Names{"P1", "P2", "#7", "C1", "C2"}));
  c.type_set = 0x100000;  // Anonymous
  EXPECT_EQ(Accepted(c), (Names{"#7"}));
}

TEST_F(PointFilterTest, ConnectionComesFromSetUpsAndFollowsChainsToTheirEnd) {
  const struct {
    uint32_t point;
    bool connected;
    const char* why;
  } cases[] = {
      {13, true, "S1 has a set-up"},
      {10, false, "P1 has nothing"},
      {16, false, "C1's chain leads to C2, whose chain leads back"},
      {17, false, "and the same from C2"},
      {20, true, "C3's chain ends at S1"},
      {22, false, "C4's chain ends at P10, which has nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsConnectedPoint(job.Object(c.point)), c.connected) << c.why;
  EXPECT_FALSE(IsConnectedPoint(nullptr));
}

}  // namespace
