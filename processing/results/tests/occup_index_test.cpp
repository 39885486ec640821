// The occupation index groups occupations by receiver, source and job, in
// order of start time, and hands out the same group set until it is cleared.
#include <gtest/gtest.h>

#include "platform/host/objects/tests/host_test_support.h"
#include "platform/objcore/gps_time.h"
#include "processing/results/index/occup_index.h"

namespace {

class OccupIndexTest : public HostModelTest {
 protected:
  // An occupation of `job` (may be null) with its receiver text and start
  // second.
  ComPtr<IPropertyObject> Occupation(IPropertyObject* job, const char* name, const char* receiver,
                                     uint32_t start_seconds) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    o->set_Value(1, Text(name), 0, 0, nullptr);
    o->set_Value(53, Text(receiver), 0, 0, nullptr);
    const TGPSTimeNS start(start_seconds, 0);
    o->set_Value_raw(6, &start, 0, 0, nullptr);
    if (job != nullptr) o->set_Object(kPropOwner, job, 0, nullptr, -1);
    return o;
  }
  static std::vector<YString> Names(IPropertyObjectSet* set) { return KeysOf(set); }
};

TEST_F(OccupIndexTest, GroupsOccupationsOfOneReceiverAndJobInOrderOfStart) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  ComPtr<IPropertyObject> other_job = New(CLSID_HostProject);
  TOccupIndex index;
  auto late = Occupation(job.Get(), "late", "R1", 300);
  auto early = Occupation(job.Get(), "early", "R1", 100);
  auto same_start = Occupation(job.Get(), "same", "R1", 300);
  auto other_receiver = Occupation(job.Get(), "other receiver", "R2", 200);
  auto other_owner = Occupation(other_job.Get(), "other job", "R1", 200);

  IPropertyObjectSet* group = index.GetGroup(late.Get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(index.GetGroup(early.Get()), group);
  EXPECT_EQ(index.GetGroup(same_start.Get()), group);
  EXPECT_EQ(Names(group), (std::vector<YString>{"early", "same", "late"}))
      << "a newcomer stands before members that start at the same time";

  IPropertyObjectSet* receiver_group = index.GetGroup(other_receiver.Get());
  IPropertyObjectSet* owner_group = index.GetGroup(other_owner.Get());
  EXPECT_NE(receiver_group, group);
  EXPECT_NE(owner_group, group);
  EXPECT_NE(owner_group, receiver_group);
  EXPECT_EQ(Names(owner_group), (std::vector<YString>{"other job"}));

  // Entering an occupation that stands where it belongs changes nothing.
  index.Register(early.Get());
  EXPECT_EQ(group->count(), 3u);
}

TEST_F(OccupIndexTest, OccupationsWithoutAJobGroupTogether) {
  TOccupIndex index;
  auto a = Occupation(nullptr, "a", "R1", 10);
  auto b = Occupation(nullptr, "b", "R1", 5);
  IPropertyObjectSet* group = index.GetGroup(a.Get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(index.GetGroup(b.Get()), group);
  EXPECT_EQ(Names(group), (std::vector<YString>{"b", "a"}));
}

TEST_F(OccupIndexTest, ClearingForgetsTheGroupsAndLetsTheOccupationsGo) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  TOccupIndex index;
  auto a = Occupation(job.Get(), "a", "R1", 10);
  TComPropertyObjectSet before(index.GetGroup(a.Get()));
  ASSERT_TRUE(before);
  index.Clear();
  EXPECT_EQ(before.count(), 1u) << "a caller's reference keeps the old set";
  IPropertyObjectSet* after = index.GetGroup(a.Get());
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before.get()) << "a new set after the index was cleared";
  EXPECT_EQ(index.GetGroup(nullptr), nullptr);
}

}  // namespace
