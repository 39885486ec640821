// The positions of kinematic event epochs: which solved epochs an event is
// fitted from, the fit judged by numpy, and what the event's observation and
// rover point receive, in a fan built in the host's kinematic model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "framework/values/typed_value.h"
#include "platform/geo/adj_math.h"
#include "platform/geo/geo_calc.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/rtk/rtk_results.h"
#include "processing/results/events/event_fit.h"
#include "processing/results/events/event_positions.h"
#include "processing/results/events/tests/numeric_judge.h"
#include "processing/results/index/occupation_offset.h"
#include "processing/results/tests/support/stand_in_run.h"

namespace {

const std::array<double, 3> kBase{-3978242.0, 3382841.0, 3649902.0};

// Offsets the rover occupation answers, by kind; none for other kinds.
std::array<double, 3> reference_to_phase{}, mark_to_reference{};
bool TestOffsets(IPropertyObject*, int32_t kind, std::array<double, 3>* neu) {
  if (kind == kOffsetReferencePointToPhaseCentre) *neu = reference_to_phase;
  else if (kind == kOffsetMarkToReferencePoint) *neu = mark_to_reference;
  else return false;
  return true;
}

TGPSTimeNS At(double seconds) {
  const double whole = std::floor(seconds);
  return TGPSTimeNS(kDay + static_cast<uint32_t>(whole), static_cast<uint32_t>(std::llround((seconds - whole) * 1e9)));
}

struct TRaySpec {
  double t;  // seconds after kDay
  char kind;  // 's' solved, 'u' unsolved, 'e' event
  std::array<double, 3> vector{};
  double sigma = 0;  // of each diagonal covariance value; 0: no covariance
};

class EventPositionsTest : public JobTest {
 protected:
  EventPositionsTest() {
    before_ = SetOccupationOffsetReader(&TestOffsets);
    reference_to_phase = mark_to_reference = {};
    base_point_ = Point("BASE", kBase);
    const auto base = Occupation({.name = "base", .point = base_point_.Get(), .start = 0, .end = 3600});
    const auto rover = Occupation({.name = "rover", .start = 0, .end = 3600, .kind = 4});
    run_object_ = KinematicRun("kinematic", 5, base.Get(), rover.Get());
    run_.Job().AddPoint(base_point_.Get());
    EXPECT_EQ(run_.Context().Init("Process", nullptr, nullptr, true), S_OK);
  }
  ~EventPositionsTest() override {
    run_.Context().Release(true, false);
    SetOccupationOffsetReader(before_);
  }

  // The fan's rays, each an auto-topo observation of its own point; a
  // solved ray's observation carries its status (its index + 1) and its
  // accuracy values.
  void Fan(const std::vector<TRaySpec>& rays) {
    fan_.has_event_rays = 0;
    for (const TRaySpec& spec : rays) {
      const uint32_t element = static_cast<uint32_t>(points_.size());
      points_.push_back(Point(("P" + std::to_string(element)).c_str()));
      const TGPSTimeNS time = At(spec.t);
      auto observation = Ray(run_object_.Get(), element, base_point_.Get(), points_.back().Get(), time);
      observations_.push_back(observation);
      TProcRay& ray = fan_.rays[time];
      ray.index = static_cast<int32_t>(element);
      ray.observation = observation.Get();
      ray.solved = spec.kind == 's';
      ray.event_ray = spec.kind == 'e';
      ray.vector = spec.vector;
      if (spec.sigma > 0) {
        const double v = spec.sigma * spec.sigma;
        ray.covariance = {v, 0.1 * v, v, 0.2 * v, 0.3 * v, 2 * v};
        ray.covariance_valid = 1;
      }
      if (ray.solved) {
        observation->set_Value(60, Of(kBinUnsigned, uint16_t(element + 1)), 0, 0, nullptr);
        for (int i = 0; i < 6; ++i)
          observation->set_Value(90 + i, Of(kBinFloat, float(element + 0.25 * i)), 0, 0, nullptr);
      }
      if (ray.event_ray) {
        fan_.event_rays.push_back(&ray);
        fan_.has_event_rays = 1;
      }
    }
  }
  IPropertyObject* ObservationAt(double t) { return fan_.rays.at(At(t)).observation.get(); }
  IPropertyObject* PointAt(double t) {
    return points_[static_cast<size_t>(fan_.rays.at(At(t)).index)].Get();
  }
  std::vector<double> NeighbourTimes(double event_t) {
    std::vector<double> times;
    for (const TEventNeighbour& n : ChooseEventNeighbours(fan_, fan_.rays.find(At(event_t))).rays)
      times.push_back(SecondsBetween(TGPSTimeNS(kDay, 0), n.time));
    return times;
  }

  OccupationOffsetReader before_;
  ComPtr<IPropertyObject> base_point_, run_object_;
  std::vector<ComPtr<IPropertyObject>> points_, observations_;
  TStandInRun run_;
  TProcFan fan_;
};

double Double(IPropertyObject* o, int32_t id) {
  double d = -999;
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : -999;
}
float Float(IPropertyObject* o, int32_t id) {
  float f = -999;
  return o->get_Value_raw(id, &f, 0) == S_OK ? f : -999;
}
uint16_t Status(IPropertyObject* o) {
  uint16_t s = 0;
  return o->get_Value_raw(60, &s, 0) == S_OK ? s : 0;
}
bool IsEmpty(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  return o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone;
}
// The WGS84 X, Y, Z of the point's current coordinate record, if it has one.
std::optional<triad> CurrentPosition(IPropertyObject* point) {
  ComPtr<IPropertyObject> record;
  if (point->get_Object(74, &record, 0) != S_OK || !record) return std::nullopt;
  ComPtr<IGeoCoordPoint> holder;
  record->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  const GeoCoordPoint p(holder.Get(), 0);
  if (p.GetPresent() == 0) return std::nullopt;
  return triad(p.GetCoord(0), p.GetCoord(1), p.GetCoord(2));
}

TEST_F(EventPositionsTest, AnEventIsFittedFromTheNearestSolvedEpochsThatAreNoEvents) {
  // s: solved, u: unsolved, e: event.
  Fan({{0, 's'}, {1, 's'}, {1.4, 'e'}, {2, 'u'}, {3, 's'}, {4, 'e'}, {5, 's'}, {6, 's'}, {6.5, 'e'}, {7, 's'},
       {9.25, 'e'}});
  struct Case {
    double event;
    std::vector<double> neighbours;
  } cases[] = {
      {1.4, {1, 3, 5}},  // one before, two after, the unsolved and event rays passed over
      {4, {3, 5, 6}},
      {6.5, {6, 7, 5}},  // short after: the backward walk goes on
      {9.25, {7, 6, 5}},  // after the last solved epoch: all from before
  };
  for (Case& c : cases) {
    std::sort(c.neighbours.begin(), c.neighbours.end());
    EXPECT_EQ(NeighbourTimes(c.event), c.neighbours) << "event at " << c.event;
  }
}

TEST_F(EventPositionsTest, TheFansFirstRayServesAsANeighbour) {
  Fan({{0.5, 'e'}, {1, 's'}, {2, 's'}, {3, 's'}, {3.5, 'e'}});
  EXPECT_EQ(NeighbourTimes(3.5), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(NeighbourTimes(0.5), (std::vector<double>{1, 2, 3})) << "an event before every epoch looks ahead";
}

TEST_F(EventPositionsTest, NumpyJudgesTheFitsOfEventsAlongAMovingRover) {
  // A rover kilometres from its base, accelerating and turning, with noise
  // and unequal covariances; events between, before and after the epochs.
  std::mt19937_64 random(3040);
  std::uniform_real_distribution<double> noise(-0.015, 0.015), sigma(0.004, 0.04);
  std::vector<TRaySpec> rays;
  for (int i = 0; i < 12; ++i) {
    const double t = 100 + i * (i % 3 == 2 ? 1.5 : 1.0);
    const double dt = t - 100;
    rays.push_back({t, 's',
                    {1523.417 + 4.2 * dt + 0.11 * dt * dt + noise(random), -812.09 - 2.7 * dt + noise(random),
                     640.5 + 0.05 * dt * dt + noise(random)},
                    sigma(random)});
  }
  for (double t : {99.2, 100.37, 103.9, 107.001, 112.5, 118.75}) rays.push_back({t, 'e'});
  Fan(rays);
  ComputeEventPositions(fan_, &run_);

  TJsonCases cases;
  cases.Begin("fit");
  int judged = 0;
  for (TProcRay* event : fan_.event_rays) {
    const auto place = std::find_if(fan_.rays.begin(), fan_.rays.end(),
                                    [&](const auto& entry) { return &entry.second == event; });
    const TEventNeighbours chosen = ChooseEventNeighbours(fan_, place);
    ASSERT_EQ(chosen.rays.size(), 3u);
    std::array<TPolynomial, 3> axes;
    ASSERT_EQ(FitAxes(chosen.rays, kEventFitDegree, axes), 0);
    TProcRay copy = *event;
    std::array<double, 3> velocity{};
    ASSERT_TRUE(FitEventVector(copy, place->first, chosen.rays, &velocity));
    const double at = SecondsBetween(chosen.rays.front().time, place->first);
    for (int axis = 0; axis < 3; ++axis) {
      std::vector<double> t, l, s, got;
      for (const TEventNeighbour& n : chosen.rays) {
        t.push_back(SecondsBetween(chosen.rays.front().time, n.time));
        l.push_back(n.ray->vector[axis]);
        const auto& c = n.ray->covariance;
        s.push_back(std::sqrt(c[0] * c[0] + c[2] * c[2] + c[5] * c[5]));
      }
      for (int i = 0; i <= axes[axis].Degree(); ++i) got.push_back(axes[axis].Coefficient(i));
      cases.Case();
      cases.Field("t", t);
      cases.Field("l", l);
      cases.Field("s", s);
      cases.Field("degree", double(kEventFitDegree));
      cases.Field("at", at);
      cases.Field("got", got);
      cases.Field("value", copy.vector[axis]);
      cases.Field("rate", velocity[axis]);
      cases.End();
      // What the run wrote is the fit's value.
      EXPECT_EQ(event->vector[axis], copy.vector[axis]);
      EXPECT_EQ(Double(event->observation.get(), 19 + axis), copy.vector[axis]);
      EXPECT_EQ(event->position[axis], kBase[axis] + copy.vector[axis]);
    }
    EXPECT_TRUE(event->solved);
    ++judged;
  }
  EXPECT_EQ(judged, 6);
  const ::testing::AssertionResult verdict = NumpyAgrees(cases);
  EXPECT_TRUE(verdict);
  if (verdict) std::printf("%s", verdict.message());
}

TEST_F(EventPositionsTest, TheWorkedExampleWritesVectorStatusAccuracyAndACoordinateRecord) {
  Fan({{0, 's', {0, 0, 0}, 0.01}, {1, 's', {1, 0, 0}, 0.01}, {1.5, 'e'}, {2, 's', {4, 0, 0}, 0.01}});
  ComputeEventPositions(fan_, &run_);
  IPropertyObject* event = ObservationAt(1.5);
  EXPECT_NEAR(Double(event, 19), 2.25, 1e-12);
  EXPECT_NEAR(Double(event, 20), 0, 1e-12);
  EXPECT_NEAR(Double(event, 21), 0, 1e-12);
  // The epochs at 1 s and 2 s are equally near; the one met first (before
  // the event) gives status and accuracy.
  EXPECT_EQ(Status(event), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Float(event, 90 + i), Float(ObservationAt(1), 90 + i)) << 90 + i;
  const TProcRay& ray = fan_.rays.at(At(1.5));
  EXPECT_TRUE(ray.covariance_valid);
  // 90..95 are xx, yy, zz, xy, xz, yz; the ray keeps xx, xy, yy, xz, yz, zz.
  EXPECT_EQ(ray.covariance[1], Float(event, 93));
  EXPECT_EQ(ray.covariance[5], Float(event, 92));

  const auto position = CurrentPosition(PointAt(1.5));
  ASSERT_TRUE(position);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((*position)[i], ray.position[i], 1e-6);
  EXPECT_NEAR(ray.position[0], kBase[0] + 2.25, 1e-9);
  uint32_t flags = 0;
  PointAt(1.5)->get_Value_raw(14, &flags, 0);
  EXPECT_EQ(flags & kEventPointFlags, kEventPointFlags);
  ComPtr<IPropertyObject> record;
  ASSERT_EQ(PointAt(1.5)->get_Object(74, &record, 0), S_OK);
  uint32_t record_flags = 0;
  record->get_Value_raw(14, &record_flags, 0);
  EXPECT_EQ(record_flags, kEventPointFlags);
  ComPtr<IPropertyObject> linked;
  ASSERT_EQ(record->get_Object(2, &linked, 0), S_OK);
  EXPECT_EQ(linked.Get(), PointAt(1.5));
  EXPECT_EQ(Status(ObservationAt(1)), 2) << "the solved epochs keep their own values";
}

TEST_F(EventPositionsTest, ANearestEpochWithoutCovarianceLeavesTheEventsAccuracyEmpty) {
  Fan({{0, 's', {0, 0, 0}}, {1, 's', {1, 0, 0}}, {1.2, 'e'}, {2, 's', {4, 0, 0}}});
  IPropertyObject* event = ObservationAt(1.2);
  event->set_Value(90, Of(kBinFloat, 7.0f), 0, 0, nullptr);
  ComputeEventPositions(fan_, &run_);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsEmpty(event, 90 + i)) << 90 + i;
  EXPECT_FALSE(fan_.rays.at(At(1.2)).covariance_valid);
  EXPECT_NEAR(Double(event, 19), 1.44, 1e-12);
}

// The rover's antenna: the reference-point-to-phase-centre offset (kind 4)
// goes along the track, the mark-to-reference one (kind 8) in north, east,
// up; the record lies at the fitted position plus both.
TEST_F(EventPositionsTest, AntennaOffsetsFollowTheDirectionOfTravel) {
  auto local_axes = [](const triad& xyz) {
    triad blh = xyz;
    Ellipsoid().XYZ_to_BLH(blh);
    return DneuDxyz(blh);
  };
  const matr3_3 to_xyz(local_axes(triad(kBase[0], kBase[1], kBase[2])), 't');
  reference_to_phase = {0.2, 0.05, 0.07};
  mark_to_reference = {0.011, -0.02, 1.5};
  struct Case {
    const char* travel;
    triad local_velocity;  // north, east, up, m/s
    triad local_offset;    // what the record must be moved by
  } cases[] = {
      // Along the track the axes are ahead, left, down: A = -(0.2, 0.05,
      // 0.07) is 0.2 behind, 0.05 right, 0.07 up.
      {"north", {3, 0, 0}, {-0.2 + 0.011, -0.05 - 0.02, 0.07 + 1.5}},
      {"east", {0, 3, 0}, {0.05 + 0.011, -0.2 - 0.02, 0.07 + 1.5}},
      {"standing", {0, 0, 0}, {0.011, -0.02, 1.5}},  // no track: kind 4 contributes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.travel);
    fan_ = TProcFan();
    const triad v = to_xyz * c.local_velocity;
    std::vector<TRaySpec> rays;
    // A standing rover's epochs are alike to the bit: a velocity of
    // rounding noise would still give the track a direction.
    for (double t : {0.0, 1.0, 2.0}) rays.push_back({t, 's', {v[0] * t, v[1] * t, v[2] * t}});
    rays.push_back({1.25, 'e'});
    Fan(rays);
    ComputeEventPositions(fan_, &run_);
    const TProcRay& event = fan_.rays.at(At(1.25));
    const auto position = CurrentPosition(PointAt(1.25));
    ASSERT_TRUE(position);
    const triad at(event.position[0], event.position[1], event.position[2]);
    const triad local = local_axes(at) * (*position - at);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(local[i], c.local_offset[i], 1e-6) << "axis " << i;
  }
}

TEST_F(EventPositionsTest, APointThatKeepsItsCoordinatesGetsTheRecordLinkedOnly) {
  Fan({{0, 's'}, {1, 's'}, {1.5, 'e'}, {2, 's'}});
  PointAt(1.5)->set_Value(52, Of(kBinUnsigned, uint32_t{1}), 0, 0, nullptr);
  ComputeEventPositions(fan_, &run_);
  EXPECT_FALSE(CurrentPosition(PointAt(1.5)));
  uint32_t flags = 0;
  PointAt(1.5)->get_Value_raw(14, &flags, 0);
  EXPECT_EQ(flags & kEventPointFlags, kEventPointFlags) << "the point is still marked";
}

// Events that cannot be positioned say so with status 0xF0 and keep every
// other value; their points get no coordinate record.
TEST_F(EventPositionsTest, EventsThatCannotBeFittedGetTheNotFittedStatusAndNoRecord) {
  struct Case {
    const char* what;
    std::vector<TRaySpec> rays;
    bool base_in_table = true;
    bool base_has_position = true;
  } cases[] = {
      {"two solved epochs", {{0, 's'}, {1, 'u'}, {1.5, 'e'}, {2, 's'}, {3, 'e'}}},
      {"only events and unsolved epochs", {{0, 'u'}, {1, 'e'}, {2, 'u'}}},
      {"covariances too large to weigh: the normal matrix does not invert",
       {{0, 's', {1, 2, 3}, 1e10}, {1, 's', {1, 2, 3}, 1e10}, {1.5, 'e'}, {2, 's', {1, 2, 3}, 1e10}}},
      {"a base point missing from the point table", {{0, 's'}, {1, 's'}, {1.5, 'e'}, {2, 's'}}, false},
      {"a base point without coordinates", {{0, 's'}, {1, 's'}, {1.5, 'e'}, {2, 's'}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fan_ = TProcFan();
    run_.Job().points.clear();
    if (c.base_in_table) {
      run_.Job().AddPoint(base_point_.Get());
      if (!c.base_has_position) run_.Job().points.begin()->second.type = -1;
    }
    Fan(c.rays);
    for (TProcRay* event : fan_.event_rays) event->observation->set_Value(19, Of(kBinFloat, 8.5), 0, 0, nullptr);
    ComputeEventPositions(fan_, &run_);
    for (TProcRay* event : fan_.event_rays) {
      EXPECT_EQ(Status(event->observation.get()), kEventNotFitted);
      EXPECT_EQ(Double(event->observation.get(), 19), 8.5);
      EXPECT_FALSE(event->solved);
      EXPECT_FALSE(CurrentPosition(points_[static_cast<size_t>(event->index)].Get()));
    }
  }
}

TEST_F(EventPositionsTest, AnEntryWhoseRayIsNoEventIsPassedOver) {
  Fan({{0, 's'}, {1, 's'}, {1.5, 'u'}, {2, 's'}});
  TProcRay& listed = fan_.rays.at(At(1.5));
  fan_.event_rays.push_back(&listed);
  fan_.has_event_rays = 1;
  ComputeEventPositions(fan_, &run_);
  EXPECT_EQ(Status(listed.observation.get()), 0);
  EXPECT_FALSE(listed.solved);
}

int rtk_commit_calls = 0;
bool rtk_commit_inside_context = false;
void CountCall(const TProcFan&, TProcessingRun*) {
  ++rtk_commit_calls;
  rtk_commit_inside_context = CurrentContext() != nullptr;
}

TEST_F(EventPositionsTest, TheRtkCommitPositionsTheFansEventsOnceInsideTheRunsContext) {
  Fan({{0, 's', {0, 0, 0}}, {1, 's', {1, 0, 0}}, {1.5, 'e'}, {2, 's', {4, 0, 0}}});
  TRTKJob rtk_job;
  rtk_job.fan = &fan_;
  rtk_commit_calls = 0;
  const TEventPositionsObserver before = SetEventPositionsObserver(&CountCall);
  CommitRTKResults({&run_.Job(), &rtk_job, &run_.Context(), &run_});
  SetEventPositionsObserver(before);
  EXPECT_EQ(rtk_commit_calls, 1);
  EXPECT_TRUE(rtk_commit_inside_context);
  EXPECT_NEAR(Double(ObservationAt(1.5), 19), 2.25, 1e-12);
  EXPECT_TRUE(CurrentPosition(PointAt(1.5)));
}

}  // namespace
