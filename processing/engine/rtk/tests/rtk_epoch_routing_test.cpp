// The session's handling of the engine's epochs, fed as the engine's own
// messages: which messages count, where each epoch lands (an interval's
// averaging, the ray of its time, or nowhere), and what the commit then
// writes: the weighted mean, the fixed-epoch rule, the rays' vectors and
// the base mark of a base without coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/coords/coordinate_helpers.h"
#include "platform/geo/geo_calc.h"
#include "platform/proccore/rtk_epoch_message.h"
#include "processing/engine/rtk/rtk_epoch_router.h"
#include "processing/engine/rtk/rtk_results.h"
#include "processing/engine/rtk/tests/rtk_test_fixture.h"
#include "processing/results/index/occupation_offset.h"

namespace {

using namespace rtk_test;

using kv::rtkeng::EpochMessage;

// A message of the sample day for an epoch `seconds` after midnight.
EpochMessage Message(double seconds, bool fixed = true) {
  EpochMessage m;
  m.seconds_of_day = seconds;
  m.day = 2;
  m.month = 4;
  m.year = 2005;
  // The quality follows the flag, so a message does not contradict itself.
  m.quality = fixed ? 1 : 2;
  m.fixed = fixed;
  m.vector = {-2022.77, 468.628, -2610.29};
  // The matrix can be inverted, so the epoch has a weight; with all zeros the router would drop
  // it.
  m.covariance = {1e-6, 2e-7, -1e-7, 2e-6, 3e-7, 4e-6};  // xx, xy, xz, yy, yz, zz
  // The engine's base antenna sits exactly at the header position, so any shift of the base mark
  // in a test comes from antenna offsets alone.
  m.base_antenna = kHeader0759;
  return m;
}

// Sends the message through its byte form and the session's own reader, so the routing tests start
// from what the engine would send. A rejected message fails the test here, but the epoch is still
// returned, since a function with a result cannot use ASSERT.
TRTKEpoch Epoch(const EpochMessage& m) {
  const auto bytes = kv::rtkeng::EncodeEpochMessage(m);
  TRTKEpoch epoch;
  EXPECT_EQ(ReadRTKEpoch(bytes, &epoch), TRTKMessageKind::kEpoch);
  return epoch;
}

TEST(RtkMessages, OnlyWholeMessagesOfARealDateCarryAnEpoch) {
  struct Case {
    const char* what;
    EpochMessage message;
    // How many of the encoded bytes the reader is given: 240 is the whole message, 184 ends right
    // after the base position.
    size_t size;
    TRTKMessageKind kind;
  };
  // Starts from a good message and changes only the fields in question, so nothing else can be the
  // cause of a rejection.
  auto with = [](auto change) {
    EpochMessage m = Message(30);
    change(m);
    return m;
  };
  // 29 February appears in 2005 and in 2004, so that the leap year alone decides between malformed
  // and accepted.
  const Case cases[] = {
      {"a whole message", Message(30), 240, TRTKMessageKind::kEpoch},
      {"up to the base position", Message(30), 184, TRTKMessageKind::kEpoch},
      {"cut before the base position's end", Message(30), 183, TRTKMessageKind::kMalformed},
      {"marked skip", with([](EpochMessage& m) { m.skip = true; }), 240, TRTKMessageKind::kSkipped},
      {"month 13", with([](EpochMessage& m) { m.month = 13; }), 240, TRTKMessageKind::kMalformed},
      {"month 0", with([](EpochMessage& m) { m.month = 0; }), 240, TRTKMessageKind::kMalformed},
      {"29 February 2005", with([](EpochMessage& m) { m.month = 2, m.day = 29; }), 240, TRTKMessageKind::kMalformed},
      {"29 February 2004", with([](EpochMessage& m) { m.year = 2004, m.month = 2, m.day = 29; }), 240,
       TRTKMessageKind::kEpoch},
      {"day 0", with([](EpochMessage& m) { m.day = 0; }), 240, TRTKMessageKind::kMalformed},
      {"before GPS time", with([](EpochMessage& m) { m.year = 1970; }), 240, TRTKMessageKind::kMalformed},
      {"a time that is no number", with([](EpochMessage& m) { m.seconds_of_day = std::nan(""); }), 240,
       TRTKMessageKind::kMalformed},
      {"a negative time", with([](EpochMessage& m) { m.seconds_of_day = -1; }), 240, TRTKMessageKind::kMalformed},
  };
  for (const Case& c : cases) {
    const auto bytes = kv::rtkeng::EncodeEpochMessage(c.message);
    TRTKEpoch epoch;
    EXPECT_EQ(ReadRTKEpoch(std::span<const uint8_t>(bytes.data(), c.size), &epoch), c.kind) << c.what;
  }
}

TEST(RtkMessages, TheEpochTimeIsTheDateAndTheSecondsToTheNearestMillisecond) {
  // The tail of 0.0000001 ms must vanish, leaving 996 ms. Below, 29.9995 s is 29999.5 ms, which
  // rounds to 30000 and has to carry into the next second: 30 s and 0 ms.
  TRTKEpoch epoch = Epoch(Message(3359.9960000001));
  EXPECT_EQ(epoch.time, TGPSTimeMS(kSampleDay + 3359, 996));
  epoch = Epoch(Message(29.9995));
  EXPECT_EQ(epoch.time, TGPSTimeMS(kSampleDay + 30, 0)) << "rounded, not cut";
  // The covariance comes as xx, xy, xz, yy, yz, zz and is kept as covar keeps it.
  EXPECT_DOUBLE_EQ(epoch.covariance(0, 2), -1e-7);
  // The message has xz third and yy fourth, while covar's constructor takes yy third. Copying the
  // six values straight across would put -1e-7 here.
  EXPECT_DOUBLE_EQ(epoch.covariance(1, 1), 2e-6);
  EXPECT_DOUBLE_EQ(epoch.covariance(1, 2), 3e-7);
}

TEST(RtkAccuracy, NeverHoldsNaN) {
  // The arguments are xx, xy, yy, xz, yz, zz. The Y variance of 4e-6 gives a sigma of 2e-3; the
  // negative X and the zero Z variance give sigma 0, so correlations with them would divide by
  // zero.
  const TRTKAccuracy a = AccuracyOf(covar(-1e-6, 1e-7, 4e-6, 2e-7, 0.0, 0.0));
  EXPECT_EQ(a.values[0], 0.0) << "a negative variance gives sigma 0";
  EXPECT_DOUBLE_EQ(a.values[1], 2e-3);
  EXPECT_EQ(a.values[2], 0.0);
  for (double v : a.values) EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(a.values[3], 0.0) << "a correlation over a negative variance";
}

// Feeds epochs to a router without an engine. A test calls Prepare, picks a job of the run or
// builds one around the run's interval and fan, constructs the router on it, calls StartReading,
// adds epochs in time order and then commits.
class RtkRouting : public RtkTest {
 protected:
  // The static pair (both points known) and a kinematic rover file of its
  // own with rays at the given seconds of the day.
  void Prepare(const std::vector<uint32_t>& ray_seconds) {
    StaticPair(kHeader0759, kHeader3040);
    auto kin_source = Source("kin.05o");
    auto rover = Occupation(
        {.name = "kin.05o", .source = kin_source.Get(), .start = 0, .end = 3600, .kind = 4, .receiver = "RK"});
    kinematic_ = KinematicRun("kin", 5, o0759_.Get(), rover.Get());
    // The same index leads to a ray, its point and its time: rays_[i], ray_points_[i] and
    // ray_seconds[i]. The tests rely on this when they check single rays.
    for (size_t i = 0; i < ray_seconds.size(); ++i) {
      ray_points_.push_back(Point(("K" + std::to_string(i)).c_str()));
      rays_.push_back(Ray(kinematic_.Get(), static_cast<uint32_t>(i), p0759_.Get(), ray_points_.back().Get(),
                          TGPSTimeNS(kSampleDay + ray_seconds[i], 0)));
    }
    // The run comes last because it takes up the project as it stands; a test that changes a
    // point's flags afterwards has to make the run again.
    MakeRun();
  }
  // Prepare leaves the static pair as job 0 and the fan as job 1.
  TRTKJob& StaticJob() { return run_->Job().rtk_jobs.Jobs()[0]; }
  TProcFan& Fan() { return run_->Job().kinematic_fans.begin()->second; }

  // Writes what the router gathered, as the session's commit does.
  void Commit(TRTKEpochRouter& router, TRTKJob& job) {
    POExecutionContext& ctx = run_->Context();
    // Close does not finish the run's undo step: the undo test still calls Release on the same
    // context afterwards.
    ctx.Open(true);
    WriteRTKRayEpochs(router.RayWrites(), &ctx);
    CommitRTKResults({&run_->Job(), &job, &ctx, run_.get()});
    ctx.Close();
  }
};

TEST_F(RtkRouting, AnIntervalsSolutionTypeFollowsItsShareOfFixedEpochs) {
  struct Case {
    int fixed;
    int32_t solution_mode;
    uint16_t type;
  };
  Prepare({});
  TRTKJob& job = StaticJob();
  // 9 fixed of 10 is exactly 90 percent, which is not above 90, so the type is float (4); 10 of 10
  // gives fixed (12). In mode 0 the share does not matter and the type is code (96), even with all
  // epochs fixed.
  for (const Case& c : {Case{9, 3, 4}, Case{10, 3, 12}, Case{10, 0, 96}, Case{0, 2, 4}}) {
    SCOPED_TRACE(std::to_string(c.fixed) + " fixed of 10, mode " + std::to_string(c.solution_mode));
    job.solution_mode = c.solution_mode;
    // The cases share one job, so the expected counts hold only if the averaging starts from zero
    // again for each router.
    TRTKEpochRouter router(run_->Job(), job);
    router.StartReading();
    for (int i = 0; i < 10; ++i) router.AddEpochSolution(Epoch(Message(30.0 * i, i < c.fixed)));
    EXPECT_EQ(job.intervals[0].fixed_epochs, c.fixed);
    EXPECT_EQ(job.intervals[0].float_epochs, 10 - c.fixed);
    Commit(router, job);
    EXPECT_EQ(StatusAt(vector_.Get()), c.type);
  }
}

TEST_F(RtkRouting, TheAveragedVectorIsTheWeightedMeanAndTheRoverIsBasePlusVector) {
  Prepare({});
  TRTKJob& job = StaticJob();
  TRTKEpochRouter router(run_->Job(), job);
  router.StartReading();
  // Epochs of different weight and one the engine could not weigh.
  const std::vector<std::pair<std::array<double, 3>, std::array<double, 6>>> epochs = {
      {{-2022.770, 468.628, -2610.290}, {1e-6, 2e-7, -1e-7, 2e-6, 3e-7, 4e-6}},
      {{-2022.780, 468.640, -2610.270}, {4e-6, 0, 0, 4e-6, 0, 9e-6}},
      {{-2022.760, 468.620, -2610.300}, {1e-6, -3e-7, 0, 1e-6, 1e-7, 2e-6}},
      {{-1000.000, 1000.000, -1000.000}, {0, 0, 0, 0, 0, 0}},  // singular: dropped
  };
  // The expected mean is built here independently of the router: the sum of the weights and the
  // sum of weight times vector. Both must start at zero.
  matr3_3 weight_sum;
  triad weighted;
  for (size_t i = 0; i < epochs.size(); ++i) {
    EpochMessage m = Message(30.0 * static_cast<double>(i));
    m.vector = epochs[i].first;
    m.covariance = epochs[i].second;
    router.AddEpochSolution(Epoch(m));
    // The router gets the singular epoch, the expected mean does not. Its vector lies about a
    // kilometre off, so counting it with any real weight would show at once.
    if (i == 3) continue;
    const auto& v = epochs[i].second;
    matr3_3 c;
    // Spreads the six message values over both halves of the symmetric matrix, which has to be
    // full before it is inverted.
    c(0, 0) = v[0], c(0, 1) = c(1, 0) = v[1], c(0, 2) = c(2, 0) = v[2];
    c(1, 1) = v[3], c(1, 2) = c(2, 1) = v[4], c(2, 2) = v[5];
    // The weight of an epoch is the inverse of its covariance.
    const matr3_3 w(c, -1);
    const triad x(epochs[i].first[0], epochs[i].first[1], epochs[i].first[2]);
    weighted = weighted + w * x;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) weight_sum(r, k) += w(r, k);
  }
  const triad mean = matr3_3(weight_sum, -1) * weighted;
  EXPECT_EQ(job.intervals[0].fixed_epochs, 3) << "the epoch without weight is not counted";
  Commit(router, job);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(DoubleAt(vector_.Get(), 19 + k), mean[k], 1e-9) << k;
  // The inverse of the weight sum is also the covariance of the mean, so the root of its first
  // element is the sigma of X, the first accuracy value.
  EXPECT_NEAR(FloatAt(vector_.Get(), 90), std::sqrt(matr3_3(weight_sum, -1)(0, 0)), 1e-7);

  const TProcPoint* rover = run_->Job().FindPoint(p3040_.Get());
  ASSERT_NE(rover, nullptr);
  EXPECT_EQ(rover->processed, 1);
  EXPECT_EQ(rover->type, 1);
  // There are no antenna offsets here, so the rover is simply the base's header position plus the
  // mean.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rover->position[k], kHeader0759[k] + mean[k], 1e-6);
  EXPECT_GT(FloatAt(p3040_.Get(), 53), 0.0f) << "the rover's precision comes from the mean's covariance";
  EXPECT_EQ(run_->Job().static_vectors.begin()->second.processed, 1);
}

TEST_F(RtkRouting, EachEpochLandsInOnePlaceAndTheCursorOnlyMovesOn) {
  // Rays before, inside and after the interval [300, 600), and one whose
  // time no epoch has.
  Prepare({60, 120, 420, 900, 1005});
  SetTime(vector_.Get(), 7, TGPSTimeNS(kSampleDay + 300, 0));
  // Property 8 is a length, not an end: 300 s from second 300 ends the interval at 600.
  SetTime(vector_.Get(), 8, TGPSTimeNS(300, 0));
  TRTKJob job;  // a stop-and-go job: the static pair's interval and the fan
  job.kind = TRTKJobKind::kStopGo;
  // The interval is copied, but it still points to the run's own vector, and the fan is the run's
  // own. The counts therefore gather in this local job, while the results reach the observations
  // the test checks.
  job.intervals = StaticJob().intervals;
  job.fan = &Fan();
  job.solution_mode = 3;
  TRTKEpochRouter router(run_->Job(), job);
  router.StartReading();
  router.AddEpochSolution(Epoch(Message(30)));  // before the first ray: it waits
  // Lands on the first ray as a float epoch.
  router.AddEpochSolution(Epoch(Message(60, false)));
  // No epoch of second 120 follows, so the second ray must stay unsolved; an epoch near a ray's
  // time is not enough.
  router.AddEpochSolution(Epoch(Message(90)));  // between rays
  // Ten epochs, 300 to 570. The one at 420 has the time of the third ray too, but the interval
  // takes it and the ray gets nothing.
  for (int t = 300; t < 600; t += 30) router.AddEpochSolution(Epoch(Message(t)));
  // 600 is already outside the interval. 900 meets the fourth ray; the fifth, at 1005, falls
  // between 990 and 1020.
  for (int t = 600; t <= 1020; t += 30) router.AddEpochSolution(Epoch(Message(t)));
  EXPECT_EQ(job.intervals[0].fixed_epochs, 10);
  ASSERT_EQ(router.RayWrites().size(), 2u);
  EXPECT_EQ(router.RayWrites()[0].solution_type, 4) << "a float epoch";
  EXPECT_EQ(router.RayWrites()[1].solution_type, 12);

  Commit(router, job);
  const bool solved[] = {true, false, false, true, false};
  for (size_t i = 0; i < rays_.size(); ++i) {
    SCOPED_TRACE("ray " + std::to_string(i));
    if (solved[i]) {
      EXPECT_NEAR(DoubleAt(rays_[i].Get(), 19), -2022.77, 1e-9);
      EXPECT_NE(StatusAt(rays_[i].Get()), 240);
    } else {
      EXPECT_TRUE(IsEmpty(rays_[i].Get(), 19));
      EXPECT_EQ(StatusAt(rays_[i].Get()), 240);
    }
  }
  EXPECT_EQ(StatusAt(vector_.Get()), 12);
}

// Answers scripted antenna offsets: the base occupation's mark to its
// reference point 1.5 m up and its phase centre 0.1 m above that.
bool ScriptedBaseOffsets(IPropertyObject*, int32_t kind, std::array<double, 3>* neu);
// The one occupation that gets offsets. A test must set it before it installs the reader.
IPropertyObject* scripted_base = nullptr;
bool ScriptedBaseOffsets(IPropertyObject* occupation, int32_t kind, std::array<double, 3>* neu) {
  // The rover's occupation ends here without offsets, so whatever shift the tests see belongs to
  // the base.
  if (occupation != scripted_base) return false;
  *neu = kind == 8 ? std::array<double, 3>{0.0, 0.0, 1.5} : std::array<double, 3>{0.0, 0.0, 0.1};
  return true;
}

TEST_F(RtkRouting, ABaseWithoutCoordinatesTakesTheEnginesMarkAndIsNeverWritten) {
  KinematicFixture({TGPSTimeNS(kSampleDay + 30, 0), TGPSTimeNS(kSampleDay + 60, 0)});
  MakeRun();
  scripted_base = o0759_.Get();
  // The scripted reader is in place only while the router is constructed, which is when the base's
  // offsets are read. The previous reader returns before any epoch is added, so it does not leak
  // into other tests.
  const OccupationOffsetReader previous = SetOccupationOffsetReader(&ScriptedBaseOffsets);
  TRTKJob& job = run_->Job().rtk_jobs.Jobs()[0];
  job.solution_mode = 3;
  TRTKEpochRouter router(run_->Job(), job);
  SetOccupationOffsetReader(previous);
  router.StartReading();
  router.AddEpochSolution(Epoch(Message(30)));
  router.AddEpochSolution(Epoch(Message(60)));

  triad blh(kHeader0759[0], kHeader0759[1], kHeader0759[2]);
  Ellipsoid().XYZ_to_BLH(blh);
  // 1.5 m to the reference point plus 0.1 m to the phase centre makes 1.6 m of local up. The
  // transposed matrix turns it from north, east, up into X, Y, Z.
  const triad up = matr3_3(DneuDxyz(blh), 't') * triad(0, 0, 1.6);
  const TProcPoint* base = run_->Job().FindPoint(p0759_.Get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->type, -1) << "it stays a point without coordinates";
  EXPECT_EQ(base->processed, 1);
  // The mark lies below the antenna, so the offset is subtracted from the engine's base position.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(base->position[k], kHeader0759[k] - up[k], 1e-9);
  // Mark to mark: the base's antenna offset goes into the vector, and the
  // rover point is where the engine's rover antenna is (no rover offset).
  const TProcRay& ray = run_->Job().kinematic_fans.begin()->second.rays.begin()->second;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(ray.vector[k], Message(30).vector[k] + up[k], 1e-9);
    // The offset cancels out: the mark is the header position less `up`, and the vector from the
    // mark is longer by `up`.
    EXPECT_NEAR(ray.position[k], kHeader0759[k] + Message(30).vector[k], 1e-6);
  }

  ASSERT_NO_FATAL_FAILURE(Commit(router, job));
  // The base point is checked after this step too, so neither the commit nor the results step may
  // have given it coordinates.
  run_->ResultsStep();
  EXPECT_FALSE(ObjectAt(p0759_.Get(), 74)) << "the base point takes no coordinates";
  EXPECT_EQ(StatusAt(rays_[1].Get()), 12);
}

TEST_F(RtkRouting, TheRunsRtkResultsAreOneUndoStepThatRedoBringsBack) {
  Prepare({60, 90});
  TRTKJob job;
  job.kind = TRTKJobKind::kStopGo;
  job.intervals = StaticJob().intervals;
  SetTime(vector_.Get(), 7, TGPSTimeNS(kSampleDay + 300, 0));
  SetTime(vector_.Get(), 8, TGPSTimeNS(300, 0));
  job.fan = &Fan();
  job.solution_mode = 3;
  // Held to compare the object itself: the run must put another record in its place, and undo must
  // bring back this very one.
  const ComPtr<IPropertyObject> rover_coordinates = ObjectAt(p3040_.Get(), 74);
  const uint32_t steps = Manager()->GetStepCount(false);
  TRTKEpochRouter router(run_->Job(), job);
  router.StartReading();
  router.AddEpochSolution(Epoch(Message(60)));
  for (int t = 300; t < 600; t += 30) router.AddEpochSolution(Epoch(Message(t)));
  Commit(router, job);
  run_->ResultsStep();
  // Released after both the commit and the results step, so that the writes of both fall into one
  // undo step.
  ASSERT_EQ(run_->Context().Release(true, false), S_OK);
  EXPECT_EQ(Manager()->GetStepCount(false), steps + 1) << "one step for the whole run";
  const double vector_x = DoubleAt(vector_.Get(), 19);
  const double ray_x = DoubleAt(rays_[0].Get(), 19);
  EXPECT_FALSE(std::isnan(vector_x));
  EXPECT_FALSE(std::isnan(ray_x));
  // No epoch of second 90 was added, so the second ray carries the status of an empty result.
  EXPECT_EQ(StatusAt(rays_[1].Get()), 240);
  EXPECT_NE(ObjectAt(p3040_.Get(), 74).Get(), rover_coordinates.Get());

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(IsEmpty(vector_.Get(), 19));
  EXPECT_TRUE(IsEmpty(rays_[0].Get(), 19));
  // Undo also takes back the status of the unsolved ray: 0 is what it had before the run, not 240.
  EXPECT_EQ(StatusAt(rays_[1].Get()), 0);
  EXPECT_EQ(ObjectAt(p3040_.Get(), 74).Get(), rover_coordinates.Get());

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  // Compared exactly, because redo has to restore the stored values rather than compute them anew.
  EXPECT_EQ(DoubleAt(vector_.Get(), 19), vector_x);
  EXPECT_EQ(DoubleAt(rays_[0].Get(), 19), ray_x);
  EXPECT_EQ(StatusAt(rays_[1].Get()), 240);
}

TEST_F(RtkRouting, EventMarksTakeNoEpochAndKeepTheirFansVectorsAntennaToAntenna) {
  Prepare({60, 90});
  SetU32(ray_points_[0].Get(), 14, 0x4000000);  // the first ray's point is an event mark
  // The flag was set after Prepare had made the run, so the old run goes and a new one takes up
  // the event mark.
  run_.reset();
  MakeRun();
  TProcFan& fan = Fan();
  ASSERT_EQ(fan.has_event_rays, 1);
  scripted_base = o0759_.Get();
  const OccupationOffsetReader previous = SetOccupationOffsetReader(&ScriptedBaseOffsets);
  // Job 0 is the static pair; the check below makes sure that this one is the fan's.
  TRTKJob& job = run_->Job().rtk_jobs.Jobs()[1];
  ASSERT_EQ(job.fan, &fan);
  TRTKEpochRouter router(run_->Job(), job);
  SetOccupationOffsetReader(previous);
  router.StartReading();
  // This epoch has exactly the time of the event ray and must still pass it by, so just one ray
  // write remains for the two epochs.
  router.AddEpochSolution(Epoch(Message(60)));
  router.AddEpochSolution(Epoch(Message(90)));
  ASSERT_EQ(router.RayWrites().size(), 1u);
  // The rays are ordered by time, so the first is the event at 60 s and the next the ordinary ray
  // at 90 s.
  const TProcRay& event = fan.rays.begin()->second;
  const TProcRay& ray = std::next(fan.rays.begin())->second;
  EXPECT_FALSE(event.solved);
  ASSERT_TRUE(ray.solved);
  // The base has 1.6 m of scripted offset, yet the vector stays as the engine gave it. In a fan
  // without event rays the same offset goes into the vector.
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(ray.vector[k], Message(90).vector[k]);
}

}  // namespace
