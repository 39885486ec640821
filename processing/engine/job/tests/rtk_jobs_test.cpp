// RTK work is gathered into one job per base and rover file group: vectors
// as averaging intervals in time order, at most one fan per job.
#include <gtest/gtest.h>

#include <deque>

#include "platform/framework/yqcom.h"
#include "processing/engine/job/rtk_jobs.h"

namespace {

struct Groups {
  int base;
  int rover;
};

class RtkJobs : public ::testing::Test {
 protected:
  RtkJobs() {
    for (auto& set : sets_) EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
  }
  IPropertyObjectSet* Group(int n) const { return sets_[n].Get(); }

  TProcVector& Vector(Groups g, bool stop_go, int32_t epochs) {
    TProcVector& v = vectors_.emplace_back();
    v.base_group = Group(g.base);
    v.rover_group = Group(g.rover);
    v.stop_go = stop_go ? 1 : 0;
    v.common_epochs = epochs;
    return v;
  }
  TProcFan& Fan(Groups g, int rays) {
    TProcFan& f = fans_.emplace_back();
    f.base_group = Group(g.base);
    f.rover_group = Group(g.rover);
    for (int i = 0; i < rays; ++i) f.rays[TGPSTimeNS(static_cast<uint32_t>(i), 0)];
    return f;
  }

  std::array<ComPtr<IPropertyObjectSet>, 8> sets_;
  std::deque<TProcVector> vectors_;
  std::deque<TProcFan> fans_;
  TRTKJobList list_;
};

TEST_F(RtkJobs, StaticVectorsOfOneFilePairShareAJob) {
  EXPECT_EQ(list_.AddVector(Vector({1, 2}, false, 100)), 1u);
  EXPECT_EQ(list_.AddVector(Vector({1, 2}, false, 50)), 1u);
  EXPECT_EQ(list_.AddVector(Vector({1, 3}, false, 10)), 2u) << "another rover file";
  EXPECT_EQ(list_.AddVector(Vector({4, 2}, false, 10)), 3u) << "another base file";
  const TRTKJob& job = list_.Jobs()[0];
  EXPECT_EQ(job.kind, TRTKJobKind::kStaticVectors);
  EXPECT_EQ(job.intervals.size(), 2u);
  EXPECT_EQ(job.expected_epochs, 150);
  EXPECT_EQ(job.base_group.Get(), Group(1));
  EXPECT_EQ(job.rover_group.Get(), Group(2));
  EXPECT_EQ(job.fan, nullptr);
  EXPECT_EQ(job.intervals[0].fixed_epochs, 0);
}

TEST_F(RtkJobs, StopAndGoVectorsNeedAStopAndGoJobWhileStaticOnesJoinAnyKind) {
  list_.AddVector(Vector({1, 2}, false, 10));
  EXPECT_EQ(list_.AddVector(Vector({1, 2}, true, 10)), 2u) << "a static job takes no stop-and-go vector";
  EXPECT_EQ(list_.Jobs()[1].kind, TRTKJobKind::kStopGo);
  EXPECT_EQ(list_.AddVector(Vector({1, 2}, true, 10)), 2u);
  EXPECT_EQ(list_.Jobs()[1].intervals.size(), 2u);

  TRTKJobList stop_go_first;
  stop_go_first.AddVector(Vector({1, 2}, true, 10));
  EXPECT_EQ(stop_go_first.AddVector(Vector({1, 2}, false, 7)), 1u) << "a static vector joins a stop-and-go job";
  EXPECT_EQ(stop_go_first.Jobs()[0].intervals.size(), 2u);
  EXPECT_EQ(stop_go_first.Jobs()[0].expected_epochs, 17);
}

TEST_F(RtkJobs, AFanJoinsAJobOfItsKindWithoutAFan) {
  list_.AddVector(Vector({1, 2}, true, 10));
  EXPECT_EQ(list_.AddStopGoFan(Fan({1, 2}, 5)), 1u) << "the stop-and-go job of its files takes it";
  EXPECT_EQ(list_.Jobs()[0].expected_epochs, 15);
  EXPECT_EQ(list_.AddStopGoFan(Fan({1, 2}, 5)), 2u) << "that job has its fan";

  EXPECT_EQ(list_.AddKinematicFan(Fan({1, 7}, 3)), 3u) << "kinematic fans need a kinematic job";
  EXPECT_EQ(list_.Jobs()[2].kind, TRTKJobKind::kKinematicFan);
  EXPECT_EQ(list_.Jobs()[2].rover_group.Get(), Group(7));
  EXPECT_EQ(list_.Jobs()[2].expected_epochs, 3);
  EXPECT_EQ(list_.AddKinematicFan(Fan({1, 7}, 3)), 4u);
}

TEST_F(RtkJobs, IntervalsFollowTheirVectorsStart) {
  // The vectors' observations are missing here, so all start at the epoch;
  // equal starts keep their order of arrival.
  TProcVector& first = Vector({1, 2}, false, 1);
  TProcVector& second = Vector({1, 2}, false, 2);
  list_.AddVector(first);
  list_.AddVector(second);
  ASSERT_EQ(list_.Jobs()[0].intervals.size(), 2u);
  EXPECT_EQ(list_.Jobs()[0].intervals[0].vector, &first);
  EXPECT_EQ(list_.Jobs()[0].intervals[1].vector, &second);
}

}  // namespace
