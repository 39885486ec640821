// Result files written with the writer and read into a prepared job over
// host objects: vectors (inverted, solution status by quality, failures,
// unknown numbers), fans and the ray cursor, residuals (queued, stale,
// capped, cleared), precision without NaN and the run's one undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "framework/parser/parser_log.h"
#include "platform/framework/posts.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/host/objects/tests/residual_records.h"
#include "platform/rxd/rxd_writer.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/results/log_line.h"
#include "processing/engine/results/point_precision.h"
#include "processing/engine/results/processed_positions.h"
#include "processing/engine/results/processing_result_reader.h"
#include "processing/engine/undo/processing_undo_action.h"

namespace {

constexpr uint32_t kSolved = 0x80000000u;
const std::array<double, 3> kBaseXyz{4027894.0, 307045.0, 4919474.0};

double DoubleAt(IPropertyObject* o, int32_t id) {
  double d = -999;
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : -999;
}
float FloatAt(IPropertyObject* o, int32_t id) {
  float f = -999;
  return o->get_Value_raw(id, &f, 0) == S_OK ? f : -999;
}
uint16_t UShortAt(IPropertyObject* o, int32_t id) {
  uint16_t v = 0xFFFF;
  return o->get_Value_raw(id, &v, 0) == S_OK ? v : 0xFFFF;
}
bool IsEmpty(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  return o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone;
}
uint32_t EpochsOf(IPropertyObject* observation) {
  ComPtr<IResidualStore> store;
  if (observation->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()) != S_OK) return 0xFFFFFFFF;
  uint32_t count = 0;
  store->GetEpochCount(&count);
  return count;
}
void AddEpoch(IPropertyObject* observation, int32_t seconds) {
  ComPtr<IResidualStore> store;
  ASSERT_EQ(observation->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()), S_OK);
  std::vector<uint8_t> record(kResidualEpochHeadBytes + kResidualEntryBytes, 0);
  std::memcpy(record.data(), &seconds, 4);
  record[8] = 1;
  ASSERT_EQ(store->AddEpoch(record.data(), static_cast<uint32_t>(record.size())), S_OK);
}

TRXDResidual Residual(uint16_t vector, int32_t days, int32_t ms, size_t first, size_t second) {
  TRXDResidual r;
  r.vector = vector;
  r.days = days;
  r.milliseconds_of_day = ms;
  for (size_t i = 0; i < first + second; ++i) {
    TRXDResidualEntry e;
    e.flags = i < first ? 0 : 0x10;
    e.satellite = static_cast<uint8_t>(i + 1);
    e.residual = 0.001f * static_cast<float>(i);
    r.entries.push_back(e);
  }
  return r;
}

class ResultReaderTest : public JobTest {
 protected:
  ResultReaderTest() {
    file_ = (std::filesystem::temp_directory_path() /
             ("result_reader_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rxd"))
                .string();
  }
  ~ResultReaderTest() override { std::remove(file_.c_str()); }

  // A point of the job with its type.
  ComPtr<IPropertyObject> JobPoint(const char* name, int32_t type, int32_t id, uint32_t flags = 0) {
    auto point = Point(name, std::nullopt, flags);
    job_.AddPoint(point.Get());
    TProcPoint* record = job_.FindPoint(point.Get());
    record->type = type;
    record->id = id;
    record->position = {1, 2, 3};
    return point;
  }
  // A static vector of the session's list between the points.
  ComPtr<IPropertyObject> JobVector(const char* name, IPropertyObject* base, IPropertyObject* rover) {
    auto observation = New(CLSID_HostStaticVector);
    observation->set_Value(1, Text(name), 0, 0, nullptr);
    observation->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
    observation->set_Object(3, base, 0, nullptr, -1);
    observation->set_Object(4, rover, 0, nullptr, -1);
    auto& record = vectors_.emplace_back(std::make_unique<TProcVector>());
    record->id = static_cast<int32_t>(vectors_.size());
    record->observation = observation.Get();
    vector_list_.push_back(record.get());
    return observation;
  }

  bool Read(const std::function<void(CRXDWriter&)>& write, POExecutionContext* ctx = nullptr,
            TProcessingUndoAction* undo = nullptr) {
    CRXDWriter writer;
    EXPECT_TRUE(writer.Create(file_));
    write(writer);
    EXPECT_TRUE(writer.Commit()) << writer.error();
    TResultReaderInputs inputs;
    inputs.job = &job_;
    inputs.vectors = &vector_list_;
    inputs.fans = &fan_list_;
    inputs.context = ctx;
    inputs.undo = undo;
    inputs.log = log_.Get();
    inputs.save_residuals = save_residuals_;
    TProcessingResultReader reader(inputs);
    TParserLog parser_log;
    parser_log = TComLogStream(log_.Get());
    EXPECT_TRUE(reader.Open(&parser_log, file_.c_str()));
    fan_base_ = reader.CurrentFanBase();
    const bool parsed = reader.Parse();
    fan_base_ = reader.CurrentFanBase();
    return parsed;
  }

  bool Logged(const YString& text) const {
    for (const YString& line : LogTexts()) {
      if (line.find(text) != YString::npos) return true;
    }
    return false;
  }

  TProcJob job_;
  std::vector<std::unique_ptr<TProcVector>> vectors_;
  std::vector<TProcVector*> vector_list_;
  std::vector<TProcFan*> fan_list_;
  bool save_residuals_ = true;
  triad fan_base_;
  std::string file_;
};

TRXDVector SolvedVector(int32_t number, uint32_t status, float quality = 95.0f) {
  TRXDVector v;
  v.number = number;
  v.status = kSolved | status;
  v.base[0] = kBaseXyz[0];
  v.base[1] = kBaseXyz[1];
  v.base[2] = kBaseXyz[2];
  v.quality = quality;
  v.delta[0] = 100.0;
  v.delta[1] = -20.0;
  v.delta[2] = 3.5;
  v.sigma[0] = 0.003f;
  v.sigma[1] = 0.002f;
  v.sigma[2] = 0.004f;
  v.rho[0] = 0.1f;
  v.rho[1] = -0.2f;
  v.rho[2] = 0.3f;
  return v;
}

TEST_F(ResultReaderTest, AnInvertedVectorWritesTheNegatedVectorAndStillPlacesTheRoverAtBasePlusVector) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) { w.WriteVector(SolvedVector(1, 0x800 | 0x8)); }));

  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 19), -100.0);
  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 20), 20.0);
  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 21), -3.5);
  EXPECT_TRUE(Logged("Vector[A-B:1]: dx=-100.000 dy=20.000 dz=-3.500 inverted"));
  // Inverted: the base is the observation's rover point B.
  const TProcPoint* base = job_.FindPoint(b.Get());
  const TProcPoint* rover = job_.FindPoint(a.Get());
  EXPECT_EQ(base->position, kBaseXyz);
  EXPECT_DOUBLE_EQ(rover->position[0], kBaseXyz[0] + 100.0);
  EXPECT_DOUBLE_EQ(rover->position[1], kBaseXyz[1] - 20.0);
  EXPECT_EQ(rover->type, 1);
  EXPECT_EQ(rover->rms, 1);
  EXPECT_TRUE(base->processed && rover->processed && vectors_[0]->processed);
  EXPECT_TRUE(Logged("Base[B:2]: x=4027894.000 y=307045.000 z=4919474.000 Rover[A:1]: x=4027994.000"));
}

TEST_F(ResultReaderTest, AVectorWritesItsQualityStatusAndSolutionAndAFixedBaseKeepsItsPosition) {
  struct Case {
    uint32_t status;
    float quality;
    uint16_t expected_status;
    uint8_t expected_solution;
  };
  const Case cases[] = {{0x8, 95.0f, 0x0C, 1}, {0x8, 90.0f, 0x0C, 1}, {0x8, 80.0f, 0x04, 1},
                        {0x4, 99.0f, 0x04, 1}, {0x60, 0.0f, 0x60, 1}, {0x400 | 0x8, 95.0f, 0x0C, 2}};
  for (const Case& c : cases) {
    job_.points.clear();
    vectors_.clear();
    vector_list_.clear();
    auto a = JobPoint("A", 0, 1);  // fixed
    auto b = JobPoint("B", 2, 2);
    auto observation = JobVector("A-B", a.Get(), b.Get());
    ASSERT_TRUE(Read([&](CRXDWriter& w) { w.WriteVector(SolvedVector(1, c.status, c.quality)); }));
    EXPECT_EQ(UShortAt(observation.Get(), 60), c.expected_status) << std::hex << c.status << " " << c.quality;
    uint8_t solution = 0;
    observation->get_Value_raw(96, &solution, 0);
    EXPECT_EQ(solution, c.expected_solution);
    EXPECT_FLOAT_EQ(FloatAt(observation.Get(), 90), 0.003f);
    EXPECT_FLOAT_EQ(FloatAt(observation.Get(), 92), 0.004f);
    EXPECT_FLOAT_EQ(FloatAt(observation.Get(), 93), 0.1f);
    EXPECT_FLOAT_EQ(FloatAt(observation.Get(), 95), 0.3f);
    const TProcPoint* base = job_.FindPoint(a.Get());
    EXPECT_EQ(base->type, 0);
    EXPECT_EQ(base->position, (std::array<double, 3>{1, 2, 3})) << "a fixed point keeps its position";
    EXPECT_DOUBLE_EQ(job_.FindPoint(b.Get())->position[2], kBaseXyz[2] + 3.5);
  }
}

TEST_F(ResultReaderTest, AnUnsolvedVectorKeepsItsFailureCodeAndLogsItsReasons) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    TRXDVector v;
    v.number = 1;
    v.status = 0x4000000 | 0x8000000;
    w.WriteVector(v);
  }));
  EXPECT_EQ(vectors_[0]->processed, 0);
  EXPECT_EQ(vectors_[0]->failure, 12);  // bit 27 >> 16 is bit 11: the 12th
  EXPECT_TRUE(Logged("A-B NO_SATELLITES NO_EPHEMERIS"));
  EXPECT_FALSE(Logged("EXCEPTION"));
  EXPECT_TRUE(IsEmpty(observation.Get(), 19));
  EXPECT_EQ(job_.FindPoint(b.Get())->processed, 0);
}

TEST_F(ResultReaderTest, RecordsOfUnknownNumbersAreAnsweredFalseLoggedAndParsingGoesOn) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteVector(SolvedVector(0, 0x8));
    w.WriteVector(SolvedVector(-1, 0x8));
    w.WriteVector(SolvedVector(2, 0x8));
    TRXDFan fan;
    fan.number = 1;  // the session has no fans
    fan.status = kSolved;
    w.WriteFan(fan);
    TRXDRay ray;
    ray.fan = -1;
    w.WriteRay(ray);
    w.WriteVector(SolvedVector(1, 0x8));
  }));
  size_t problems = 0;
  for (const TLogLine& line : LogLines()) problems += line.kind == 4;
  EXPECT_EQ(problems, 5u);
  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 19), 100.0) << "the record after them is read";
}

// A kinematic fan of three rays a second apart (and an event ray between
// the second and third) on the session's fan list.
class FanTest : public ResultReaderTest {
 protected:
  FanTest() {
    base_ = JobPoint("BASE", 2, 1);
    auto run = KinematicRun("run", 0, nullptr, nullptr);
    fan_.id = 7;
    fan_.base_point = base_.Get();
    for (uint32_t i = 0; i < 3; ++i) {
      const TGPSTimeNS time(kDay + 10 + i, 0);
      points_.push_back(Point(("R" + std::to_string(i)).c_str()));
      auto ray = Ray(run.Get(), i, base_.Get(), points_.back().Get(), time);
      rays_.push_back(ray);
      TProcRay record;
      record.index = static_cast<int32_t>(i);
      record.observation = ray.Get();
      fan_.rays.emplace(time, record);
    }
    TProcRay event;
    event.event_ray = 1;
    event.observation = Ray(run.Get(), 9, base_.Get(), nullptr, TGPSTimeNS(kDay + 11, 500000000)).Get();
    fan_.rays.emplace(TGPSTimeNS(kDay + 11, 500000000), event);
    fan_list_.push_back(&fan_);
  }

  static TRXDFan Fan(uint32_t status = kSolved) {
    TRXDFan f;
    f.number = 1;
    f.status = status;
    f.base[0] = kBaseXyz[0];
    f.base[1] = kBaseXyz[1];
    f.base[2] = kBaseXyz[2];
    return f;
  }
  // The ray record at `seconds` after the fixture's first ray.
  static TRXDRay RayAt(uint32_t seconds, uint32_t status = kSolved, double dx = 5.0) {
    TRXDRay r;
    r.fan = 1;
    r.status = status;
    const uint32_t t = kDay + 10 + seconds;
    r.days = static_cast<int32_t>(t / 86400);
    r.milliseconds_of_day = static_cast<int32_t>((t % 86400) * 1000);
    r.delta[0] = dx;
    r.delta[1] = 1.0;
    r.delta[2] = -1.0;
    r.sigma[0] = 0.01f;
    r.sigma[1] = 0.02f;
    r.sigma[2] = 0.03f;
    return r;
  }
  const TProcRay& RayRecord(uint32_t i) const { return fan_.rays.at(TGPSTimeNS(kDay + 10 + i, 0)); }

  ComPtr<IPropertyObject> base_;
  std::vector<ComPtr<IPropertyObject>> points_, rays_;
  TProcFan fan_;
};

TEST_F(FanTest, AFanPlacesItsBaseAndRaysWriteTheirVectorsQualityAndStatus) {
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteFan(Fan(kSolved | 0x400));
    w.WriteRay(RayAt(0, kSolved));                // neither bit: fixed
    w.WriteRay(RayAt(1, kSolved | 0x2));          // float
    w.WriteRay(RayAt(2, kSolved | 0x1 | 0x2 | 0x4));  // code, no covariance
  }));
  EXPECT_TRUE(Logged("Fan[7]: BasePoint[BASE]: x=4027894.000 y=307045.000 z=4919474.000"));
  EXPECT_EQ(job_.FindPoint(base_.Get())->position, kBaseXyz);
  EXPECT_TRUE(job_.FindPoint(base_.Get())->processed);
  EXPECT_NE(fan_.dneu_dxyz[2][2], 0.0) << "the local axes at the base are kept";

  EXPECT_EQ(UShortAt(rays_[0].Get(), 60), 0x0C);
  EXPECT_EQ(UShortAt(rays_[1].Get(), 60), 0x04);
  EXPECT_EQ(UShortAt(rays_[2].Get(), 60), 0x60);
  uint8_t solution = 0;
  rays_[0]->get_Value_raw(96, &solution, 0);
  EXPECT_EQ(solution, 2);
  EXPECT_DOUBLE_EQ(DoubleAt(rays_[0].Get(), 19), 5.0);
  EXPECT_FLOAT_EQ(FloatAt(rays_[0].Get(), 91), 0.02f);
  EXPECT_FLOAT_EQ(FloatAt(rays_[0].Get(), 94), 0.0f);
  EXPECT_TRUE(IsEmpty(rays_[2].Get(), 90));
  EXPECT_TRUE(RayRecord(0).covariance_valid);
  EXPECT_FALSE(RayRecord(2).covariance_valid);
  EXPECT_DOUBLE_EQ(RayRecord(0).covariance[0], std::pow(double{0.01f}, 2));
  EXPECT_DOUBLE_EQ(RayRecord(1).position[0], kBaseXyz[0] + 5.0);
  EXPECT_TRUE(RayRecord(0).solved && RayRecord(1).solved && RayRecord(2).solved);
}

TEST_F(FanTest, TheRayCursorMatchesForwardOnlyAndNeverMovesBackOntoTheFirstRay) {
  struct Case {
    const char* what;
    std::vector<uint32_t> order;  // seconds of the ray records after the fan record
    std::vector<bool> solved;     // per fixture ray
  };
  const Case cases[] = {
      {"in time order", {0, 1, 2}, {true, true, true}},
      {"the first ray right after the fan record", {0}, {true, false, false}},
      {"the first ray after the cursor passed it", {1, 0}, {false, true, false}},
      {"a time no ray has", {5, 2}, {false, false, true}},
      {"a later ray skipped, then an earlier one found by stepping back", {2, 1}, {false, false, true}},
  };
  for (const Case& c : cases) {
    for (auto& [time, ray] : fan_.rays) ray.solved = 0;
    for (auto& ray : rays_) ray->set_Value(19, TStoredBinValue(), 0, 0, nullptr);
    ASSERT_TRUE(Read([&](CRXDWriter& w) {
      w.WriteFan(Fan());
      for (uint32_t s : c.order) w.WriteRay(RayAt(s));
    }));
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(RayRecord(i).solved != 0, c.solved[i]) << c.what << ", ray " << i;
      EXPECT_EQ(!IsEmpty(rays_[i].Get(), 19), c.solved[i]) << c.what << ", ray " << i;
    }
  }
}

TEST_F(FanTest, AnUnsolvedFanLeavesTheCursorAloneAndAnUnsolvedRayWritesItsFailure) {
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteFan(Fan(0));
    w.WriteRay(RayAt(0));
  }));
  EXPECT_FALSE(RayRecord(0).solved) << "no solved fan record put the cursor on these rays";
  EXPECT_FALSE(job_.FindPoint(base_.Get())->processed);
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteFan(Fan());
    w.WriteRay(RayAt(0, 0x8000000));
  }));
  EXPECT_FALSE(RayRecord(0).solved);
  EXPECT_EQ(RayRecord(0).failure, 12);
  EXPECT_EQ(UShortAt(rays_[0].Get(), 60), 12 | 0xF0);
}

TEST_F(ResultReaderTest, ResidualsGoToTheirVectorAndStaleOnesOfAVectorWithoutRecordAreDropped) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto c = JobPoint("C", 2, 3);
  auto first = JobVector("A-B", a.Get(), b.Get());
  auto second = JobVector("A-C", a.Get(), c.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteResidual(Residual(1, 9000, 1000, 2, 1));
    w.WriteResidual(Residual(1, 9000, 2000, 2, 1));
    // Vector 1's record never comes: its residuals are stale when 2's do.
    w.WriteResidual(Residual(2, 9000, 1000, 3, 2));
    w.WriteResidual(Residual(2, 9000, 1000, 1, 0));  // same epoch: joins it
    w.WriteVector(SolvedVector(2, 0x8));
  }));
  EXPECT_EQ(EpochsOf(first.Get()), 0u);
  const ResidualRecords records = AuxiliaryRecordsOf(second.Get());
  ASSERT_EQ(records.size(), 1u);
  const std::vector<uint8_t>& r = records[0];
  ASSERT_EQ(r.size(), kResidualEpochHeadBytes + 6 * kResidualEntryBytes);
  int32_t seconds = 0, ms = -1;
  std::memcpy(&seconds, r.data(), 4);
  std::memcpy(&ms, r.data() + 4, 4);
  EXPECT_EQ(seconds, 9000 * 86400 + 1);
  EXPECT_EQ(ms, 0);
  EXPECT_EQ(r[8], 4) << "first kind";
  EXPECT_EQ(r[9], 2) << "second kind";
  // First-kind entries before second-kind ones.
  EXPECT_EQ(r[kResidualEpochHeadBytes + 4 * 8] & 0x10, 0x10);
  EXPECT_EQ(r[kResidualEpochHeadBytes + 3 * 8] & 0x10, 0);
  EXPECT_TRUE(job_.residual_queue.empty());
}

TEST_F(ResultReaderTest, MoreThan255ResidualsOfOneKindAreCutWithALogLine) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteResidual(Residual(1, 9000, 0, 300, 255));
    w.WriteVector(SolvedVector(1, 0x8));
  }));
  const ResidualRecords records = AuxiliaryRecordsOf(observation.Get());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][8], 255);
  EXPECT_EQ(records[0][9], 255);
  EXPECT_EQ(records[0].size(), kResidualEpochHeadBytes + 510 * kResidualEntryBytes);
  EXPECT_TRUE(Logged("A-B: 300 residuals of one kind in the epoch of GPS second 777600000, the last 45 dropped"));
}

TEST_F(ResultReaderTest, WithoutSavingResidualsRecordsAreIgnoredAndOldResidualsCleared) {
  save_residuals_ = false;
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  AddEpoch(observation.Get(), 5);
  ASSERT_EQ(EpochsOf(observation.Get()), 1u);
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteResidual(Residual(1, 9000, 0, 3, 0));
    w.WriteVector(SolvedVector(1, 0x8));
  }));
  EXPECT_EQ(EpochsOf(observation.Get()), 0u);
  EXPECT_TRUE(job_.residual_queue.empty());
}

TEST(PointPrecision, NegativeOrZeroVariancesGiveZeroAccuracyAndCorrelationNeverNaN) {
  struct Case {
    covar c;
    float north, east, up, correlation;
  };
  const Case cases[] = {
      {covar(4e-6, 1e-6, 1e-6, 0, 0, 9e-6), 0.002f, 0.001f, 0.003f, 0.5f},
      {covar(-4e-6, 1e-6, 1e-6, 0, 0, -1e-6), 0.0f, 0.001f, 0.0f, 0.0f},
      {covar(0, 1e-6, 1e-6, 0, 0, 0), 0.0f, 0.001f, 0.0f, 0.0f},
  };
  RegisterHostObjectModel();
  ComPtr<IUnknown> env;
  KVCoCreateEnvironment(true, &env);
  for (const Case& c : cases) {
    ComPtr<IPropertyObject> point;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &point), S_OK);
    WritePointCovariance(point.Get(), c.c, nullptr, 0, false);
    EXPECT_FLOAT_EQ(FloatAt(point.Get(), 53), c.north);
    EXPECT_FLOAT_EQ(FloatAt(point.Get(), 54), c.east);
    EXPECT_FLOAT_EQ(FloatAt(point.Get(), 55), c.up);
    EXPECT_FLOAT_EQ(FloatAt(point.Get(), 56), c.correlation);
    EXPECT_FALSE(std::isnan(FloatAt(point.Get(), 56)));
    const triad accuracy = ReadPointAccuracy(point.Get());
    EXPECT_FLOAT_EQ(static_cast<float>(accuracy[0]), c.north);
  }
  EXPECT_EQ(ReadPointAccuracy(nullptr)[2], 0.0);
}

TEST(PointPrecision, KeptHorizontalOrHeightIsNotWritten) {
  RegisterHostObjectModel();
  ComPtr<IUnknown> env;
  KVCoCreateEnvironment(true, &env);
  ComPtr<IPropertyObject> point;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &point), S_OK);
  WritePointCovariance(point.Get(), covar(1, 0, 1, 0, 0, 1), nullptr, kPointKeepsHeight, false);
  EXPECT_FLOAT_EQ(FloatAt(point.Get(), 53), 1.0f);
  EXPECT_TRUE(IsEmpty(point.Get(), 55));
  WritePointCovariance(point.Get(), covar(4, 0, 4, 0, 0, 4), nullptr, kPointKeepsHorizontal, false);
  EXPECT_FLOAT_EQ(FloatAt(point.Get(), 53), 1.0f);
  EXPECT_FLOAT_EQ(FloatAt(point.Get(), 55), 2.0f);
}

TEST(LogLine, PlaceholdersTakeTheirArgumentsAsTheyAreWhateverThePatternSays) {
  EXPECT_EQ(FormatLogLine("V[%s:%d]: dx=%.3f %s", {YString("a"), int64_t{3}, 1.23456, YString()}),
            "V[a:3]: dx=1.235 ");
  EXPECT_EQ(FormatLogLine("%d %s %d", {YString("x")}), "x %s %d") << "missing arguments leave placeholders";
  EXPECT_EQ(FormatLogLine("100%% %.3f", {int64_t{2}}), "100% 2");
}

TEST_F(ResultReaderTest, TheRunsWritesAndResidualsAreOneUndoStep) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  AddEpoch(observation.Get(), 5);
  const ResidualRecords before = AuxiliaryRecordsOf(observation.Get());
  const uint32_t steps = Manager()->GetStepCount(false);
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
    auto* action = new TProcessingUndoAction(true);
    action->AddRefAction();
    ComPtr<IOleUndoUnit> unit;
    ASSERT_EQ(KVCoCreateUndoUnit("", ctx.GetUndoManager(), action, &unit), S_OK);
    ASSERT_EQ(ctx.GetUndoManager()->Add(unit.Get()), S_OK);
    ASSERT_TRUE(Read(
        [](CRXDWriter& w) {
          w.WriteResidual(Residual(1, 9000, 0, 2, 0));
          w.WriteResidual(Residual(1, 9000, 1000, 2, 0));
          w.WriteVector(SolvedVector(1, 0x8));
        },
        &ctx, action));
    action->ReleaseAction();
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }
  ASSERT_EQ(Manager()->GetStepCount(false), steps + 1);
  ASSERT_EQ(EpochsOf(observation.Get()), 2u);
  ASSERT_DOUBLE_EQ(DoubleAt(observation.Get(), 19), 100.0);
  const float rover_north = FloatAt(b.Get(), 53);
  EXPECT_GT(rover_north, 0.0f);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(IsEmpty(observation.Get(), 19));
  EXPECT_TRUE(IsEmpty(observation.Get(), 90));
  EXPECT_TRUE(IsEmpty(b.Get(), 53));
  EXPECT_EQ(AuxiliaryRecordsOf(observation.Get()), before);

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 19), 100.0);
  EXPECT_EQ(EpochsOf(observation.Get()), 2u);
  EXPECT_FLOAT_EQ(FloatAt(b.Get(), 53), rover_north);
}

TEST_F(ResultReaderTest, ASessionReadsItsKindsResultFileFromTheRunFolderAndFailsWithoutIt) {
  auto a = JobPoint("A", 2, 1);
  auto b = JobPoint("B", 2, 2);
  auto observation = JobVector("A-B", a.Get(), b.Get());
  const std::filesystem::path folder = std::filesystem::path(file_).replace_extension("");
  std::filesystem::create_directories(folder);
  const YString run_folder = folder.string() + "/";
  EXPECT_EQ(ResultFileName(run_folder, 2), run_folder + "res_stop_go.rxd");
  EXPECT_EQ(ResultFileName(run_folder, 3), run_folder + "res_kinematic.rxd");
  EXPECT_EQ(ResultFileName(run_folder, 4), "");

  TResultReaderInputs inputs;
  inputs.job = &job_;
  inputs.vectors = &vector_list_;
  inputs.log = log_.Get();
  TParserLog parser_log;
  parser_log = TComLogStream(log_.Get());
  {
    TProcessingResultReader reader(inputs);
    EXPECT_EQ(reader.ReadResults(run_folder, 1, &parser_log), 1);
    EXPECT_EQ(vectors_[0]->processed, 0);
  }
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(run_folder + "res_static.rxd"));
  writer.WriteVector(SolvedVector(1, 0x8));
  ASSERT_TRUE(writer.Commit());
  {
    TProcessingResultReader reader(inputs);
    EXPECT_EQ(reader.ReadResults(run_folder, 1, &parser_log), 0);
  }
  EXPECT_TRUE(Logged("Import processing result from " + run_folder + "res_static.rxd"));
  EXPECT_EQ(vectors_[0]->processed, 1);
  EXPECT_DOUBLE_EQ(DoubleAt(observation.Get(), 19), 100.0);
  std::filesystem::remove_all(folder);
}

std::array<double, 3> PositionOf(IPropertyObject* point) {
  ComPtr<IGeoCoordPoint> holder;
  point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  GeoCoordPoint p(holder.Get(), 0);
  return {p.GetCoord(0), p.GetCoord(1), p.GetCoord(2)};
}

TEST_F(ResultReaderTest, ProcessedPointsTakeNewCoordinateObjectsExceptFixedOnesAndUndoTakesThemBack) {
  auto a = JobPoint("A", 2, 1);
  auto fixed = JobPoint("F", 0, 2);
  auto untouched = JobPoint("U", 2, 3);
  job_.FindPoint(a.Get())->position = kBaseXyz;
  job_.FindPoint(a.Get())->processed = 1;
  job_.FindPoint(fixed.Get())->processed = 1;
  const uint32_t steps = Manager()->GetStepCount(false);
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
    WriteProcessedPoints(job_, &ctx, TComLogStream(log_.Get()));
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }
  EXPECT_EQ(Manager()->GetStepCount(false), steps + 1);
  ComPtr<IPropertyObject> coordinates = ObjectAt(a.Get(), 74);
  ASSERT_TRUE(coordinates);
  EXPECT_EQ(ObjectAt(coordinates.Get(), 2).Get(), a.Get());
  uint32_t flags = 0;
  coordinates->get_Value_raw(14, &flags, 0);
  EXPECT_EQ(flags, 0x2000u);
  a->get_Value_raw(14, &flags, 0);
  EXPECT_EQ(flags & 0x2000, 0x2000u);
  const auto position = PositionOf(a.Get());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(position[i], kBaseXyz[i], 1e-6);
  EXPECT_FALSE(ObjectAt(fixed.Get(), 74));
  EXPECT_FALSE(ObjectAt(untouched.Get(), 74));
  EXPECT_TRUE(Logged("Point [A:1]: x=4027894.000 y=307045.000 z=4919474.000"));
  EXPECT_TRUE(Logged("Point [F:2]: x=1.000 y=2.000 z=3.000"));
  EXPECT_FALSE(Logged("Point [U:3]"));

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_FALSE(ObjectAt(a.Get(), 74));
  flags = 0;
  a->get_Value_raw(14, &flags, 0);
  EXPECT_EQ(flags & 0x2000, 0u);
}

TEST_F(FanTest, SolvedRaysGiveTheirRoverPointsPrecisionAndPositionAndUnsolvedOnesTheirFailure) {
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteFan(Fan());
    w.WriteRay(RayAt(0));
    w.WriteRay(RayAt(1, 0x20000000));
  }));
  ApplyFanRays(fan_, nullptr);
  const auto position = PositionOf(points_[0].Get());
  EXPECT_NEAR(position[0], kBaseXyz[0] + 5.0, 1e-6);
  EXPECT_NEAR(position[1], kBaseXyz[1] + 1.0, 1e-6);
  // Independent σ of 1, 2, 3 cm turned to north, east, up keep the trace.
  const double n = FloatAt(points_[0].Get(), 53), e = FloatAt(points_[0].Get(), 54), u = FloatAt(points_[0].Get(), 55);
  EXPECT_NEAR(n * n + e * e + u * u, 0.0001 + 0.0004 + 0.0009, 1e-7);
  EXPECT_FALSE(std::isnan(FloatAt(points_[0].Get(), 56)));
  EXPECT_FALSE(ObjectAt(points_[1].Get(), 74));
  EXPECT_EQ(UShortAt(rays_[1].Get(), 60), 14 | 0xF0);
  EXPECT_TRUE(IsEmpty(rays_[1].Get(), 19));
  EXPECT_FALSE(ObjectAt(points_[2].Get(), 74)) << "a ray without a result changes nothing";
}

struct EventCounter : TPOPostTarget {
  EventCounter() : events(this) {}
  HRESULT ReceivePostC(const TModifyPost& post) override {
    if (post.GetAction() == -1) ++heard;
    return S_OK;
  }
  TPropertyObjectEventsImpl events;
  int heard = 0;
};

TEST_F(FanTest, TheFansKinematicObjectsHearEventMinusOneNowAndOnUndoAndRedo) {
  auto run = KinematicRun("kinematic", 0, nullptr, nullptr);
  fan_.kinematic_objects[run.Get()] = run.Get();
  EventCounter counter;
  counter.events.Attach(run.Get());
  ASSERT_TRUE(Read([](CRXDWriter& w) {
    w.WriteFan(Fan());
    w.WriteRay(RayAt(0));
  }));
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
    ApplyFanRays(fan_, &ctx);
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }
  EXPECT_EQ(counter.heard, 1);
  EXPECT_TRUE(ObjectAt(points_[0].Get(), 74));
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(counter.heard, 2);
  EXPECT_FALSE(ObjectAt(points_[0].Get(), 74)) << "the ray's position goes with the run's step";
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(counter.heard, 3);
  EXPECT_TRUE(ObjectAt(points_[0].Get(), 74));
  counter.events.DetachAll();
}

}  // namespace
