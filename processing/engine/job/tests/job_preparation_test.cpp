// Job preparation turns the project's GPS observations into the run's job:
// vectors with their occupations, points and file groups, fans with their
// rays, and the RTK jobs of RTK modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/host/common_object_filter.h"
#include "processing/engine/job/tests/job_fixture.h"

namespace {

class JobPreparation : public JobTest {
 protected:
  // The sample pair: two stations, one file each, one static occupation
  // each, and the static vector the vector creator makes of them.
  void SamplePair() {
    p0759_ = Point("0759", kXyz0759);
    p3040_ = Point("3040", kXyz3040);
    s0759_ = Source("07590920.05o");
    s3040_ = Source("30400920.05o");
    o0759_ = Occupation({.name = "07590920.05o", .point = p0759_.Get(), .source = s0759_.Get(), .start = 0,
                         .end = 3600, .receiver = "R0759", .epochs = 120});
    o3040_ = Occupation({.name = "30400920.05o", .point = p3040_.Get(), .source = s3040_.Get(), .start = 0,
                         .end = 3600, .receiver = "R3040", .epochs = 118});
    vector_ = Observation("0759-3040", 1, {o0759_.Get()}, {o3040_.Get()}, p0759_.Get(), p3040_.Get());
  }

  ComPtr<IPropertyObject> p0759_, p3040_, s0759_, s3040_, o0759_, o3040_, vector_;
  TProcJob job_;
};

TEST_F(JobPreparation, AStaticVectorBringsItsFilesOccupationsAndPoints) {
  SamplePair();
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);

  ASSERT_EQ(job_.static_vectors.size(), 1u);
  EXPECT_TRUE(job_.stop_go_vectors.empty());
  const TProcVector& v = job_.static_vectors.begin()->second;
  EXPECT_EQ(v.id, 1);
  EXPECT_EQ(v.stop_go, 0);
  EXPECT_EQ(v.usable, 1);
  EXPECT_EQ(v.common_epochs, 118) << "the smaller of the two sides' epochs";
  EXPECT_EQ(v.observation.get(), vector_.Get());
  EXPECT_EQ(v.base_point.get(), p0759_.Get());
  EXPECT_EQ(v.rover_point.get(), p3040_.Get());
  ASSERT_EQ(v.base_occupations.size(), 1u);
  EXPECT_EQ(v.base_occupations[0].get(), o0759_.Get());
  EXPECT_EQ(v.base_group.Get(), index_.GetGroup(o0759_.Get()));
  EXPECT_EQ(v.rover_group.Get(), index_.GetGroup(o3040_.Get()));
  EXPECT_EQ(v.dop[0], std::numeric_limits<double>::max());

  ASSERT_EQ(job_.files.size(), 2u);
  const TProcFile* base_file = job_.FindFile(index_.GetGroup(o0759_.Get()));
  ASSERT_NE(base_file, nullptr);
  EXPECT_GE(base_file->id, 1);
  ASSERT_EQ(base_file->sources.size(), 1u);
  EXPECT_EQ(base_file->sources.begin()->first, s0759_.Get());

  ASSERT_EQ(job_.occupations.size(), 2u);
  const TProcOccup* base = job_.FindOccupation(o0759_.Get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->id, 1) << "occupations are numbered in name order";
  EXPECT_EQ(job_.FindOccupation(o3040_.Get())->id, 2);
  EXPECT_EQ(base->epoch_count, 120);
  EXPECT_EQ(base->first_epoch_flag, 1);
  EXPECT_EQ(base->point.get(), p0759_.Get());

  ASSERT_EQ(job_.points.size(), 2u);
  const TProcPoint* point = job_.FindPoint(p3040_.Get());
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->id, 2);
  EXPECT_EQ(point->type, 2);
  EXPECT_EQ(point->rms, 10);
  EXPECT_NEAR(point->position[0], kXyz3040[0], 1e-6);
  EXPECT_NEAR(point->position[1], kXyz3040[1], 1e-6);
  EXPECT_NEAR(point->position[2], kXyz3040[2], 1e-6);

  const std::vector<YString> log = LogTexts();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Create temporary processing files in /tmp/SOL1A2F.tmp/");
  EXPECT_EQ(log[1], "0759-3040  BaseOccups: 0759,  RoverOccups: 3040, ");
  EXPECT_EQ(log[2], "Add Static vector 0759->3040 to processing");
  EXPECT_EQ(LogLines()[0].kind, 6);
  EXPECT_EQ(LogLines()[2].kind, 1);
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  EXPECT_EQ(section.stream_code, 14);
}

TEST_F(JobPreparation, NothingToProcessIsReportedAndAnsweredWithItsCode) {
  SamplePair();
  SetU8(vector_.Get(), 46, 8);  // stop-and-go without the processing bit
  EXPECT_EQ(job_.PrepareProcessingJob(Inputs()), KV_S_NO_VECTORS);
  EXPECT_TRUE(job_.static_vectors.empty());
  EXPECT_TRUE(job_.stop_go_vectors.empty());
  const std::vector<TLogLine> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], (TLogLine{50, "There are no vectors for processing", 0}));
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  EXPECT_EQ(section.stream_code, 4);

  TProcJob empty_project;
  EXPECT_EQ(empty_project.PrepareProcessingJob(Inputs()), KV_S_NO_VECTORS);
}

TEST_F(JobPreparation, DisabledOccupationsAreLoggedAndLeftOutOfTheVector) {
  SamplePair();
  auto again = Occupation({.name = "30400920.05o 2", .point = p3040_.Get(), .source = s3040_.Get(), .start = 3600,
                           .end = 7200, .enabled = 0, .receiver = "R3040"});
  Join(vector_.Get(), 56, again.Get());
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  EXPECT_EQ(LogTexts()[1], "0759-3040  BaseOccups: 0759,  RoverOccups: 3040, 3040(disabled), ");
  const TProcVector& v = job_.static_vectors.begin()->second;
  EXPECT_EQ(v.rover_occupations.size(), 1u);
  EXPECT_EQ(job_.FindOccupation(again.Get()), nullptr) << "a disabled occupation of the file stays out";
}

TEST_F(JobPreparation, EveryEnabledOccupationOfAFileTakesPart) {
  SamplePair();
  auto second = Occupation({.name = "30400920.05o 2", .point = p0759_.Get(), .source = s3040_.Get(),
                            .start = 3600, .end = 7200, .receiver = "R3040", .epochs = 40});
  auto off = Occupation({.name = "30400920.05o 3", .point = p0759_.Get(), .source = s3040_.Get(),
                         .start = 7200, .end = 9000, .enabled = 0, .receiver = "R3040"});
  auto no_raw_source = Occupation({.name = "typed in", .point = p3040_.Get(), .start = 0, .end = 3600});
  Join(vector_.Get(), 56, no_raw_source.Get());
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  EXPECT_EQ(job_.occupations.size(), 3u);
  ASSERT_NE(job_.FindOccupation(second.Get()), nullptr);
  EXPECT_EQ(job_.FindOccupation(second.Get())->file_group.Get(), index_.GetGroup(o3040_.Get()));
  EXPECT_EQ(job_.FindOccupation(off.Get()), nullptr);
  EXPECT_EQ(job_.FindOccupation(no_raw_source.Get()), nullptr) << "no raw-data file, not in the job";
  EXPECT_EQ(job_.static_vectors.begin()->second.rover_occupations.size(), 1u);
  EXPECT_EQ(job_.files.size(), 2u);
}

TEST_F(JobPreparation, AVectorWithoutRawDataOnASideIsLeftOut) {
  auto a = Point("A", kXyz0759), b = Point("B", kXyz3040);
  auto oa = Occupation({.name = "a", .point = a.Get(), .source = Source("a.05o").Get(), .end = 600});
  auto ob = Occupation({.name = "b", .point = b.Get(), .end = 600});
  Observation("a-b", 1, {oa.Get()}, {ob.Get()}, a.Get(), b.Get());
  EXPECT_EQ(job_.PrepareProcessingJob(Inputs()), KV_S_NO_VECTORS);
}

TEST_F(JobPreparation, ObservationsTheRunsFilterRejectsAreLoggedAsDisabled) {
  SamplePair();
  auto c = Point("C", kXyz3040);
  auto oc = Occupation({.name = "c", .point = c.Get(), .source = Source("c.05o").Get(), .end = 3600,
                        .receiver = "RC"});
  auto other = Observation("0759-C", 1, {o0759_.Get()}, {oc.Get()}, p0759_.Get(), c.Get());
  ComPtr<IPropertyObjectSet> selection;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &selection), S_OK);
  selection->insert(vector_.Get(), 0, nullptr, -1);
  ComPtr<IObjectFilter> filter;
  ASSERT_EQ(KVCoCreateCommonObjectFilter(&filter, selection.Get(), true, true, false, env.Get()), S_OK);
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs(filter.Get(), false)), S_OK);
  EXPECT_EQ(job_.static_vectors.size(), 1u);
  EXPECT_EQ(job_.static_vectors.begin()->second.observation.get(), vector_.Get());
  const std::vector<YString> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "0759-C - disable"), log.end());
}

TEST_F(JobPreparation, PointsShareOneRecordByNameAndTakeTheirTypeFromTheirFlags) {
  SamplePair();
  // A second point object of the same name stands for the same point.
  auto twin = Point("3040", kXyz0759);
  auto fixed = Point("FIX", kXyz0759, 0x20000);
  auto known = Point("KNOWN", kXyz3040, 0x2000);
  auto bare = Point("BARE");
  auto ot = Occupation({.name = "t", .point = twin.Get(), .source = Source("t.05o").Get(), .end = 3600, .receiver = "T"});
  auto of = Occupation({.name = "f", .point = fixed.Get(), .source = Source("f.05o").Get(), .end = 3600, .receiver = "F"});
  auto ok = Occupation({.name = "k", .point = known.Get(), .source = Source("k.05o").Get(), .end = 3600, .receiver = "K"});
  auto ob = Occupation({.name = "b", .point = bare.Get(), .source = Source("b.05o").Get(), .end = 3600, .receiver = "B"});
  Observation("f-t", 1, {of.Get()}, {ot.Get()}, fixed.Get(), twin.Get());
  Observation("k-b", 1, {ok.Get()}, {ob.Get()}, known.Get(), bare.Get());

  for (bool whole : {true, false}) {
    TProcJob job;
    ASSERT_EQ(job.PrepareProcessingJob(Inputs(nullptr, whole)), S_OK);
    EXPECT_EQ(job.points.size(), 5u);
    EXPECT_EQ(job.FindPoint(twin.Get()), job.FindPoint(p3040_.Get()));
    EXPECT_EQ(job.FindPoint(fixed.Get())->type, 0);
    EXPECT_EQ(job.FindPoint(fixed.Get())->rms, 0);
    EXPECT_EQ(job.FindPoint(known.Get())->type, whole ? 2 : 1);
    EXPECT_EQ(job.FindPoint(known.Get())->rms, whole ? 10 : 1);
    EXPECT_EQ(job.FindPoint(bare.Get())->type, -1);
    std::vector<YString> names;
    std::vector<int32_t> ids;
    for (const auto& [key, point] : job.points) {
      names.push_back(key.name);
      ids.push_back(point.id);
    }
    EXPECT_EQ(names, (std::vector<YString>{"0759", "3040", "BARE", "FIX", "KNOWN"}));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(JobPreparation, ASecondStopAndGoVisitOfAPointIsAReoccupation) {
  auto base = Point("BASE", kXyz0759), rover = Point("ROV", kXyz3040);
  auto base_source = Source("base.05o"), rover_source = Source("rov.05o");
  auto ob = Occupation({.name = "base", .point = base.Get(), .source = base_source.Get(), .end = 3600,
                        .kind = 5, .receiver = "B"});
  auto first = Occupation({.name = "rov", .point = rover.Get(), .source = rover_source.Get(), .start = 0,
                           .end = 300, .kind = 5, .receiver = "V"});
  auto second = Occupation({.name = "rov 2", .point = rover.Get(), .source = rover_source.Get(), .start = 900,
                            .end = 1200, .kind = 5, .receiver = "V"});
  Observation("sg1", 9, {ob.Get()}, {first.Get()}, base.Get(), rover.Get(), 0);
  Observation("sg2", 9, {ob.Get()}, {second.Get()}, base.Get(), rover.Get(), 900);
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);

  ASSERT_EQ(job_.stop_go_vectors.size(), 2u);
  EXPECT_EQ(job_.extra_point_ids, 1);
  const TProcPoint* r = job_.FindPoint(rover.Get());
  EXPECT_EQ(r->reoccupation_count, 1);
  EXPECT_EQ(job_.FindOccupation(first.Get())->reoccupation, 0);
  EXPECT_EQ(job_.FindOccupation(second.Get())->reoccupation, 1);
  auto it = job_.stop_go_vectors.begin();
  EXPECT_EQ(it->second.reoccupation, 0);
  EXPECT_EQ(std::next(it)->second.reoccupation, 1);
  EXPECT_EQ(it->second.stop_go, 1);
  EXPECT_EQ(it->second.id, 1);
  EXPECT_EQ(std::next(it)->second.id, 2);
  // BASE 1, ROV 2 and its re-occupation number 3.
  EXPECT_EQ(job_.FindPoint(base.Get())->id, 1);
  EXPECT_EQ(r->id, 2);
  const double d = std::hypot(kXyz0759[0] - kXyz3040[0], kXyz0759[1] - kXyz3040[1], kXyz0759[2] - kXyz3040[2]);
  EXPECT_NEAR(job_.longest_stop_go_vector, d, 1.0) << "distance without heights, about the chord";
  EXPECT_LT(job_.longest_stop_go_vector, 10000.0);
  const std::vector<YString> log = LogTexts();
  EXPECT_EQ(log.back(), "Add Stop&Go vector BASE->ROV to processing");
}

TEST_F(JobPreparation, UnnamedVectorsOfOneSessionAreAllKept) {
  SamplePair();
  vector_->set_Value(1, Text(""), 0, 0, nullptr);
  auto c = Point("C", kXyz3040);
  auto oc = Occupation({.name = "c.05o", .point = c.Get(), .source = Source("c.05o").Get(), .end = 3600,
                        .receiver = "RC"});
  // The same name (none), time and duration as the first vector.
  Observation("", 1, {o0759_.Get()}, {oc.Get()}, p0759_.Get(), c.Get());
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  EXPECT_EQ(job_.static_vectors.size(), 2u);
  int32_t ids = 0;
  for (const auto& [key, vector] : job_.static_vectors) ids += vector.id;
  EXPECT_EQ(ids, 3) << "numbered 1 and 2";
}

TEST_F(JobPreparation, AStopAndGoVectorBetweenPointsWithoutPositionsIsTheLongest) {
  auto base = Point("BASE"), rover = Point("ROV");
  auto ob = Occupation({.name = "base", .point = base.Get(), .source = Source("b.05o").Get(), .end = 3600,
                        .kind = 5, .receiver = "B"});
  auto orv = Occupation({.name = "rov", .point = rover.Get(), .source = Source("r.05o").Get(), .end = 300,
                         .kind = 5, .receiver = "V"});
  Observation("sg", 9, {ob.Get()}, {orv.Get()}, base.Get(), rover.Get());
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  EXPECT_EQ(job_.longest_stop_go_vector, std::numeric_limits<double>::max());
}

TEST_F(JobPreparation, AVectorIsUnusableWhenAnOccupationStartsWithoutPhase) {
  SamplePair();
  auto base = Point("B2", kXyz0759);
  auto o = Occupation({.name = "b2", .point = base.Get(), .source = Source("b2.05o").Get(), .end = 3600,
                       .receiver = "B2", .epochs = 50, .phase_first = false});
  Observation("b2-3040", 1, {o.Get()}, {o3040_.Get()}, base.Get(), p3040_.Get());
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  ASSERT_EQ(job_.static_vectors.size(), 2u);
  const TProcVector& first = job_.static_vectors.begin()->second;
  const TProcVector& second = std::next(job_.static_vectors.begin())->second;
  EXPECT_EQ(first.observation.get(), vector_.Get());
  EXPECT_EQ(first.usable, 1);
  EXPECT_EQ(second.usable, 0);
  EXPECT_EQ(second.common_epochs, 50);
}

class KinematicFans : public JobPreparation {
 protected:
  void Runs() {
    SamplePair();
    auto rover_source = Source("kin.05o");
    rover_ = Occupation({.name = "kin.05o", .source = rover_source.Get(), .start = 0, .end = 600, .kind = 4,
                         .receiver = "RK"});
    run_ = KinematicRun("kinematic", 5, o0759_.Get(), rover_.Get());
    // With a base point of its own it would pass for a ray if it were taken
    // for one.
    run_->set_Object(3, p0759_.Get(), 0, nullptr, -1);
    for (uint32_t i = 0; i < 3; ++i) {
      points_.push_back(Point(("K" + std::to_string(i)).c_str(), std::nullopt, i == 2 ? 0x4000000 : 0));
      rays_.push_back(Ray(run_.Get(), i, p0759_.Get(), points_.back().Get(), TGPSTimeNS(kDay + 30 * i, 0)));
    }
  }
  ComPtr<IPropertyObject> rover_, run_;
  std::vector<ComPtr<IPropertyObject>> points_, rays_;
};

TEST_F(KinematicFans, RaysOfAKinematicObservationMakeOneFanWithARayPerTime) {
  Runs();
  // A second ray at a time the fan has already is not added.
  auto late_point = Point("K9");
  Ray(run_.Get(), 3, p0759_.Get(), late_point.Get(), TGPSTimeNS(kDay + 30, 0));
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);

  EXPECT_TRUE(job_.stop_go_fans.empty());
  ASSERT_EQ(job_.kinematic_fans.size(), 1u) << "the kinematic observation is no ray of its own";
  const TProcFan& fan = job_.kinematic_fans.begin()->second;
  EXPECT_EQ(fan.id, 1);
  EXPECT_EQ(fan.stop_go, 0);
  EXPECT_EQ(fan.base_point.get(), p0759_.Get());
  EXPECT_EQ(fan.base_group.Get(), index_.GetGroup(o0759_.Get()));
  EXPECT_EQ(fan.rover_group.Get(), index_.GetGroup(rover_.Get()));
  ASSERT_EQ(fan.rays.size(), 3u);
  EXPECT_EQ(fan.rays.begin()->second.observation.get(), rays_[0].Get());
  EXPECT_EQ(std::next(fan.rays.begin())->second.observation.get(), rays_[1].Get());
  ASSERT_EQ(fan.kinematic_objects.size(), 1u);
  EXPECT_EQ(fan.kinematic_objects.begin()->first, run_.Get());
  EXPECT_EQ(fan.has_event_rays, 1);
  ASSERT_EQ(fan.event_rays.size(), 1u);
  EXPECT_EQ(fan.event_rays[0]->observation.get(), rays_[2].Get());
  EXPECT_EQ(job_.total_rays, 3);
  EXPECT_NE(job_.FindOccupation(rover_.Get()), nullptr);
  EXPECT_EQ(job_.FindOccupation(rover_.Get())->point.get(), nullptr) << "a moving rover has no point";
  const std::vector<YString> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Add Kinematic fan 0759->kin.05o to processing"), log.end());
  EXPECT_EQ(job_.static_vectors.size(), 1u);
}

TEST_F(KinematicFans, ARayThatIsAlsoAMemberOfTheProjectIsTakenOnce) {
  Runs();
  rays_[1]->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  ASSERT_EQ(job_.kinematic_fans.size(), 1u);
  EXPECT_EQ(job_.kinematic_fans.begin()->second.rays.size(), 3u);
  EXPECT_EQ(job_.total_rays, 3);
}

TEST_F(KinematicFans, ARejectedKinematicObservationTakesItsRaysWithIt) {
  Runs();
  ComPtr<IPropertyObjectSet> selection;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &selection), S_OK);
  selection->insert(vector_.Get(), 0, nullptr, -1);
  ComPtr<IObjectFilter> filter;
  ASSERT_EQ(KVCoCreateCommonObjectFilter(&filter, selection.Get(), true, true, false, env.Get()), S_OK);
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs(filter.Get(), false)), S_OK);
  EXPECT_TRUE(job_.kinematic_fans.empty());
  const std::vector<YString> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "kinematic - disable"), log.end());

  // Selecting one ray takes that ray alone.
  selection->flush(0, nullptr);
  selection->insert(rays_[1].Get(), 0, nullptr, -1);
  TProcJob one_ray;
  ASSERT_EQ(one_ray.PrepareProcessingJob(Inputs(filter.Get(), false)), S_OK);
  ASSERT_EQ(one_ray.kinematic_fans.size(), 1u);
  ASSERT_EQ(one_ray.kinematic_fans.begin()->second.rays.size(), 1u);
  EXPECT_EQ(one_ray.kinematic_fans.begin()->second.rays.begin()->second.observation.get(), rays_[1].Get());
}

TEST_F(KinematicFans, AnotherRoverFileMakesAnotherFanAndStopAndGoRaysMakeStopAndGoFans) {
  Runs();
  auto other = Occupation({.name = "sg.05o", .source = Source("sg.05o").Get(), .start = 0, .end = 600, .kind = 6,
                           .receiver = "RS"});
  auto stop_go = KinematicRun("stop and go", 13, o0759_.Get(), other.Get());
  auto p = Point("S0");
  Ray(stop_go.Get(), 0, p0759_.Get(), p.Get(), TGPSTimeNS(kDay, 0));
  // Rays without a base point are left out (a ray reads its run's base
  // point: this run's base stands on none).
  auto q = Point("S1");
  auto no_base_point = KinematicRun("no base point", 13, New(CLSID_HostGpsOccupation).Get(), other.Get());
  Ray(no_base_point.Get(), 1, nullptr, q.Get(), TGPSTimeNS(kDay + 60, 0));
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  ASSERT_EQ(job_.kinematic_fans.size(), 1u);
  ASSERT_EQ(job_.stop_go_fans.size(), 1u);
  const TProcFan& sg = job_.stop_go_fans.begin()->second;
  EXPECT_EQ(sg.stop_go, 1);
  EXPECT_EQ(sg.id, 1) << "stop-and-go fans are numbered first";
  EXPECT_EQ(job_.kinematic_fans.begin()->second.id, 2);
  EXPECT_EQ(sg.rays.size(), 1u);
  EXPECT_TRUE(sg.event_rays.empty());
  EXPECT_EQ(job_.total_rays, 4);
  const std::vector<YString> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "Add Stop&Go fan 0759->sg.05o to processing"), log.end());
}

// A fan needs its base's file: rays that name a base point but have no
// base occupation are left out, named once for the pair of groups.
TEST_F(KinematicFans, RaysWithoutABaseOccupationAreLeftOutWithOneLine) {
  SamplePair();
  auto rover = Occupation({.name = "kin.05o", .source = Source("kin.05o").Get(), .start = 0, .end = 600, .kind = 4,
                           .receiver = "RK"});
  auto run = KinematicRun("without base", 5, nullptr, rover.Get());
  for (uint32_t i = 0; i < 3; ++i) Ray(run.Get(), i, p0759_.Get(), Point("K").Get(), TGPSTimeNS(kDay + 30 * i, 0));
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK) << "the static vector is still there";
  EXPECT_TRUE(job_.kinematic_fans.empty());
  EXPECT_EQ(job_.files.size(), 2u) << "the rover's file is not exported";
  int lines = 0;
  for (const TLogLine& line : LogLines())
    lines += line.text == "Rays 0759->kin.05o left out of processing: they have no base occupation" && line.kind == 4;
  EXPECT_EQ(lines, 1);
}

TEST_F(KinematicFans, RtkModesHandTheWorkToRtkJobsByFileGroups) {
  Runs();
  auto b2 = Point("B2", kXyz0759);
  auto o = Occupation({.name = "0759 b", .point = b2.Get(), .source = s0759_.Get(), .start = 3600, .end = 7200,
                       .receiver = "R0759"});
  Observation("b2-3040", 1, {o.Get()}, {o3040_.Get()}, b2.Get(), p3040_.Get(), 3600);
  ASSERT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
  TEngineModes modes;
  modes.static_mode = 11;
  modes.kinematic_mode = EngineModeFromPosition(8);
  job_.DistributeByMode(modes);
  EXPECT_TRUE(job_.static_list.empty());
  EXPECT_TRUE(job_.kinematic_fan_list.empty());
  ASSERT_EQ(job_.rtk_jobs.size(), 2u);
  const TRTKJob& vectors = job_.rtk_jobs.Jobs()[0];
  EXPECT_EQ(vectors.kind, TRTKJobKind::kStaticVectors);
  ASSERT_EQ(vectors.intervals.size(), 2u) << "both vectors share their base and rover file";
  EXPECT_EQ(vectors.intervals[0].vector->observation.get(), vector_.Get());
  EXPECT_EQ(vectors.expected_epochs, 236);
  const TRTKJob& fan = job_.rtk_jobs.Jobs()[1];
  EXPECT_EQ(fan.kind, TRTKJobKind::kKinematicFan);
  EXPECT_EQ(fan.fan, &job_.kinematic_fans.begin()->second);
  EXPECT_EQ(fan.expected_epochs, 3);

  TProcJob post;
  ASSERT_EQ(post.PrepareProcessingJob(Inputs()), S_OK);
  post.DistributeByMode(TEngineModes{});
  EXPECT_EQ(post.static_list.size(), 2u);
  EXPECT_EQ(post.kinematic_fan_list.size(), 1u);
  EXPECT_TRUE(post.rtk_jobs.empty());
}

}  // namespace
