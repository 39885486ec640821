// An observation's base or rover antenna offset comes from the first
// occupation of its base (55) or rover (56) set, asked for the mark-to-
// reference-point kind; nothing answers (0, 0, 0).
#include <gtest/gtest.h>

#include <map>

#include "platform/host/objects/tests/host_test_support.h"
#include "processing/results/index/occupation_offset.h"

namespace {

struct AskedOffset {
  IPropertyObject* occupation;
  int32_t kind;
};
std::vector<AskedOffset> asked;
std::map<IPropertyObject*, std::array<double, 3>> answers;

bool ScriptedOffsets(IPropertyObject* occupation, int32_t kind, std::array<double, 3>* neu) {
  asked.push_back({occupation, kind});
  const auto it = answers.find(occupation);
  if (it == answers.end()) return false;
  *neu = it->second;
  return true;
}

class OccupationOffsetTest : public HostModelTest {
 protected:
  void SetUp() override {
    asked.clear();
    answers.clear();
    previous_ = SetOccupationOffsetReader(&ScriptedOffsets);
  }
  void TearDown() override { SetOccupationOffsetReader(previous_); }
  void Join(IPropertyObject* observation, int32_t side, IPropertyObject* occupation) {
    ComPtr<IPropertyObjectSet> set;
    ASSERT_EQ(observation->get_Members(side, nullptr, &set), S_OK);
    set->insert(occupation, 0, nullptr, -1);
  }
  OccupationOffsetReader previous_ = nullptr;
};

TEST_F(OccupationOffsetTest, TheFirstOccupationOfTheSideAnswersForTheMarkToReferencePointKind) {
  auto observation = New(CLSID_HostStaticVector);
  auto base1 = New(CLSID_HostGpsOccupation), base2 = New(CLSID_HostGpsOccupation);
  auto rover = New(CLSID_HostGpsOccupation);
  Join(observation.Get(), 55, base1.Get());
  Join(observation.Get(), 55, base2.Get());
  Join(observation.Get(), 56, rover.Get());
  answers[base1.Get()] = {0.1, 0.2, 1.5};
  answers[base2.Get()] = {9, 9, 9};
  answers[rover.Get()] = {0.0, -0.3, 2.25};

  EXPECT_EQ(GetOccupationOffset(observation.Get(), true), (std::array<double, 3>{0.1, 0.2, 1.5}));
  EXPECT_EQ(GetOccupationOffset(observation.Get(), false), (std::array<double, 3>{0.0, -0.3, 2.25}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].occupation, base1.Get());
  EXPECT_EQ(asked[0].kind, 8);
  EXPECT_EQ(asked[1].occupation, rover.Get());
  EXPECT_EQ(asked[1].kind, 8);
}

TEST_F(OccupationOffsetTest, WithoutOccupationOrInterfaceTheOffsetIsZero) {
  auto observation = New(CLSID_HostStaticVector);
  EXPECT_EQ(GetOccupationOffset(observation.Get(), true), (std::array<double, 3>{}));
  EXPECT_TRUE(asked.empty()) << "no occupation is asked for";
  auto rover = New(CLSID_HostGpsOccupation);
  Join(observation.Get(), 56, rover.Get());
  EXPECT_EQ(GetOccupationOffset(observation.Get(), false), (std::array<double, 3>{}))
      << "an occupation without the interface";
  EXPECT_EQ(GetOccupationOffset(nullptr, false), (std::array<double, 3>{}));

}

TEST_F(OccupationOffsetTest, TheDefaultReaderAsksTheHostOccupationForTheMarkToReferencePointOffset) {
  SetOccupationOffsetReader(nullptr);
  auto observation = New(CLSID_HostStaticVector);
  auto rover = New(CLSID_HostGpsOccupation);
  Join(observation.Get(), 56, rover.Get());
  auto antenna = New(CLSID_HostAntenna);
  antenna->set_Value(1, TStoredBinValue::Text("OFFSET TEST"), 0, 0, nullptr);
  antenna->set_Value(4, TStoredBinValue::Of(kBinFloat, 0.08), 0, 0, nullptr);  // L1 up
  antenna->set_Value(10, TStoredBinValue::Of(kBinFloat, 0.003), 0, 0, nullptr);  // L1 north
  rover->set_Object(3, antenna.Get(), 0, nullptr, -1);
  rover->set_Value(4, TStoredBinValue::Of(kBinFloat, 1.5), 0, 0, nullptr);
  rover->set_Value(82, TStoredBinValue::Of(kBinFloat, 0.25), 0, 0, nullptr);  // eccentric, along north
  answers[rover.Get()] = {7, 8, 9};  // the scripted reader is not asked
  const std::array<double, 3> neu = GetOccupationOffset(observation.Get(), false);
  EXPECT_DOUBLE_EQ(neu[0], 0.25);
  EXPECT_DOUBLE_EQ(neu[1], 0.0);
  EXPECT_DOUBLE_EQ(neu[2], 1.5);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
