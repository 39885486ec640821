// The occupation index groups occupations by receiver, source and job, in
// order of start time, and hands out the same group set until it is cleared:
// occupations come and go, change their job, their receiver or their start,
// and a job's occupations are forgotten when the job goes away, but a group
// only ever changes its members.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
  static void SetStart(IPropertyObject* o, uint32_t seconds) {
    const TGPSTimeNS start(seconds, 0);
    o->set_Value_raw(6, &start, 0, 0, nullptr);
  }
  // The references others hold on an object.
  static ULONG References(IPropertyObject* o) {
    o->AddRef();
    return o->Release();
  }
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

TEST_F(OccupIndexTest, AnEmptiedGroupKeepsItsSetForTheNextMember) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  TOccupIndex index;
  auto first = Occupation(job.Get(), "first", "R1", 10);
  IPropertyObjectSet* group = index.GetGroup(first.Get());
  ASSERT_NE(group, nullptr);
  index.Unregister(first.Get());
  EXPECT_EQ(group->count(), 0u);
  auto next = Occupation(job.Get(), "next", "R1", 20);
  EXPECT_EQ(index.GetGroup(next.Get()), group);
  EXPECT_EQ(Names(group), (std::vector<YString>{"next"}));
  EXPECT_EQ(index.GetGroup(first.Get()), group) << "asked again, the old member comes back into its group";
  EXPECT_EQ(Names(group), (std::vector<YString>{"first", "next"}));
}

TEST_F(OccupIndexTest, UnregisteringWhatTheIndexDoesNotHoldChangesNothing) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  TOccupIndex index;
  auto member = Occupation(job.Get(), "member", "R1", 10);
  auto stranger = Occupation(job.Get(), "stranger", "R1", 5);
  IPropertyObjectSet* group = index.GetGroup(member.Get());
  index.Unregister(stranger.Get());
  index.Unregister(nullptr);
  index.Register(nullptr);
  EXPECT_EQ(Names(group), (std::vector<YString>{"member"}));
  index.Unregister(member.Get());
  index.Unregister(member.Get());
  EXPECT_EQ(group->count(), 0u);
}

// An occupation whose key changes is entered again by the agent that keeps
// the index: it must leave the group it stood in, which keeps its set.
struct TKeyChange {
  const char* what;
  int32_t property;  // 50 the job, 51 the source record, 53 the receiver
};

TEST_F(OccupIndexTest, AnOccupationWhoseKeyChangedLeavesItsOldGroupWhenEnteredAgain) {
  const TKeyChange changes[] = {{"another job", kPropOwner}, {"another source", 51}, {"another receiver", 53}};
  for (const TKeyChange& c : changes) {
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyObject> job = New(CLSID_HostProject);
    ComPtr<IPropertyObject> other_job = New(CLSID_HostProject);
    ComPtr<IPropertyObject> other_source = New(CLSID_HostSourceRecord);
    other_source->set_Value(1, Text("b.05o"), 0, 0, nullptr);
    other_source->set_Object(kPropOwner, job.Get(), 0, nullptr, -1);
    TOccupIndex index;
    auto moving = Occupation(job.Get(), "moving", "R1", 10);
    auto staying = Occupation(job.Get(), "staying", "R1", 20);
    IPropertyObjectSet* old_group = index.GetGroup(moving.Get());
    ASSERT_EQ(index.GetGroup(staying.Get()), old_group);

    if (c.property == 53)
      moving->set_Value(53, Text("R9"), 0, 0, nullptr);
    else
      ASSERT_EQ(moving->set_Object(c.property, c.property == kPropOwner ? other_job.Get() : other_source.Get(), 0,
                                   nullptr, -1),
                S_OK);
    index.Register(moving.Get());
    EXPECT_EQ(Names(old_group), (std::vector<YString>{"staying"}));
    IPropertyObjectSet* new_group = index.GetGroup(moving.Get());
    ASSERT_NE(new_group, nullptr);
    EXPECT_NE(new_group, old_group);
    EXPECT_EQ(Names(new_group), (std::vector<YString>{"moving"}));
    EXPECT_EQ(index.GetGroup(staying.Get()), old_group) << "the old group keeps its set";

    index.Unregister(moving.Get());
    EXPECT_EQ(new_group->count(), 0u);
    EXPECT_EQ(Names(old_group), (std::vector<YString>{"staying"}));
  }
}

TEST_F(OccupIndexTest, UnregisteringAfterAnUnannouncedOwnerChangeEmptiesTheGroupItStoodIn) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  ComPtr<IPropertyObject> other_job = New(CLSID_HostProject);
  TOccupIndex index;
  auto deleted = Occupation(job.Get(), "deleted", "R1", 10);
  IPropertyObjectSet* group = index.GetGroup(deleted.Get());
  // Its owner changes and then it is deleted before the index heard of it.
  deleted->set_Object(kPropOwner, other_job.Get(), 0, nullptr, -1);
  const ULONG held = References(deleted.Get());
  index.Unregister(deleted.Get());
  EXPECT_EQ(group->count(), 0u);
  EXPECT_EQ(References(deleted.Get()), held - 1) << "the index's reference goes with it";
}

TEST_F(OccupIndexTest, AnOccupationWhoseStartChangedMovesToItsNewPlace) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  TOccupIndex index;
  auto a = Occupation(job.Get(), "a", "R1", 100);
  auto b = Occupation(job.Get(), "b", "R1", 200);
  auto c = Occupation(job.Get(), "c", "R1", 300);
  IPropertyObjectSet* group = index.GetGroup(a.Get());
  index.Register(b.Get());
  index.Register(c.Get());
  ASSERT_EQ(Names(group), (std::vector<YString>{"a", "b", "c"}));

  SetStart(a.Get(), 250);
  index.Register(a.Get());
  EXPECT_EQ(Names(group), (std::vector<YString>{"b", "a", "c"}));
  SetStart(c.Get(), 50);
  index.Register(c.Get());
  EXPECT_EQ(Names(group), (std::vector<YString>{"c", "b", "a"}));
  SetStart(c.Get(), 400);
  index.Register(c.Get());
  EXPECT_EQ(Names(group), (std::vector<YString>{"b", "a", "c"}));
  EXPECT_EQ(index.GetGroup(c.Get()), group);

  // Members of one start stay in the order they came in when entered again.
  SetStart(b.Get(), 250);
  index.Register(b.Get());
  EXPECT_EQ(Names(group), (std::vector<YString>{"b", "a", "c"}));
  index.Register(a.Get());
  EXPECT_EQ(Names(group), (std::vector<YString>{"b", "a", "c"}));
}

// Where a newcomer stands, for groups entered in many orders: after every
// member that starts earlier and before every member that starts at the same
// time or later. The expected order is worked out here from the entries
// alone: by start, and of one start the last entered first.
TEST_F(OccupIndexTest, NewcomersStandInOrderOfStartWhateverTheOrderTheyCameIn) {
  const std::vector<std::vector<uint32_t>> cases = {
      {},
      {100},
      {100, 200, 300, 400, 500},
      {500, 400, 300, 200, 100},
      {300, 100, 500, 200, 400},
      {200, 200, 200},
      {100, 300, 200, 300, 100, 200, 300},
      {700, 100, 600, 200, 500, 300, 400, 100, 700},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0},
      {50, 40, 30, 20, 10, 60, 70, 80, 90, 100, 45, 45, 15, 95, 55, 5},
  };
  for (const std::vector<uint32_t>& starts : cases) {
    ComPtr<IPropertyObject> job = New(CLSID_HostProject);
    TOccupIndex index;
    std::vector<ComPtr<IPropertyObject>> occupations;
    std::vector<std::pair<uint32_t, size_t>> expected;  // start, order of entry
    for (size_t i = 0; i < starts.size(); ++i) {
      const std::string name = "o" + std::to_string(i);
      occupations.push_back(Occupation(job.Get(), name.c_str(), "R1", starts[i]));
      index.Register(occupations.back().Get());
      expected.emplace_back(starts[i], i);
    }
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    std::vector<YString> expected_names;
    for (const auto& [start, entry] : expected) expected_names.push_back("o" + std::to_string(entry));
    const std::vector<YString> names = starts.empty() ? std::vector<YString>{} : Names(index.GetGroup(occupations[0].Get()));
    EXPECT_EQ(names, expected_names) << "entered with starts " << testing::PrintToString(starts);
    // Entered again where they stand, none of them moves.
    for (const auto& occupation : occupations) index.Register(occupation.Get());
    if (!starts.empty()) EXPECT_EQ(Names(index.GetGroup(occupations[0].Get())), expected_names);
  }
}
TEST_F(OccupIndexTest, RemovingAJobForgetsItsOccupationsAndKeepsItsGroupSets) {
  ComPtr<IPropertyObject> job = New(CLSID_HostProject);
  ComPtr<IPropertyObject> other_job = New(CLSID_HostProject);
  TOccupIndex index;
  auto a = Occupation(job.Get(), "a", "R1", 10);
  auto b = Occupation(job.Get(), "b", "R2", 10);
  auto other = Occupation(other_job.Get(), "other", "R1", 10);
  const ULONG a_refs = References(a.Get());
  IPropertyObjectSet* group_a = index.GetGroup(a.Get());
  IPropertyObjectSet* group_b = index.GetGroup(b.Get());
  IPropertyObjectSet* other_group = index.GetGroup(other.Get());
  ASSERT_GT(References(a.Get()), a_refs);

  index.RemoveOwner(job.Get());
  EXPECT_EQ(group_a->count(), 0u);
  EXPECT_EQ(group_b->count(), 0u);
  EXPECT_EQ(References(a.Get()), a_refs) << "the index lets the job's occupations go";
  EXPECT_EQ(Names(other_group), (std::vector<YString>{"other"}));
  EXPECT_EQ(index.GetGroup(other.Get()), other_group);

  // The job's groups are never replaced: asked again, an occupation of the
  // job comes back into the set handed out before.
  EXPECT_EQ(index.GetGroup(a.Get()), group_a);
  EXPECT_EQ(Names(group_a), (std::vector<YString>{"a"}));
  EXPECT_EQ(group_b->count(), 0u);

  index.RemoveOwner(nullptr);
  EXPECT_EQ(Names(group_a), (std::vector<YString>{"a"})) << "no occupation without a job was there";
}

TEST(OccupIndexShare, AShareKeepsACreatedIndexAlive) {
  std::shared_ptr<TOccupIndex> engine_held = TOccupIndex::Create();
  std::shared_ptr<TOccupIndex> agent_held = engine_held->Share();
  const std::weak_ptr<TOccupIndex> watch = engine_held;
  EXPECT_EQ(agent_held.get(), engine_held.get());
  engine_held.reset();
  EXPECT_FALSE(watch.expired()) << "the agent's share keeps it";
  agent_held->Clear();
  agent_held.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(OccupIndexShare, AnIndexOfItsOwnScopeIsLentWithoutOwnership) {
  TOccupIndex index;
  const std::shared_ptr<TOccupIndex> lent = index.Share();
  EXPECT_EQ(lent.get(), &index);
  EXPECT_EQ(lent.use_count(), 0) << "the scope, not the share, ends its life";
}

}  // namespace
