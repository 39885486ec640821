/*
 * Builds small processing jobs by hand for the DOP tests and runs a session over them.
 * Observations join imported occupations; points, vectors and rays then go into the tables of the
 * run's job, under the keys made by the engine's own key functions or, for rays, the start time.
 * The helpers return references to the stored records, through which a test adjusts the input
 * before the run and reads the DOPs after it. The job has to be complete before RunSession starts
 * the session, waits for its end and hands back the log lines.
 */
#include "processing/results/dops/tests/dop_run_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/propobj/property_access.h"
#include "processing/engine/job/object_order.h"
#include "processing/engine/options/processing_options.h"

namespace kvresults::testing {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kOptElevationMask = 8;
constexpr int32_t kPropOccupationPoint = 2;
constexpr int32_t kPropObservationStartPoint = 3;
// Ids belong to a class of object: 7 is the start of an observation, while an occupation has its
// start at 6.
constexpr int32_t kPropObservationTime = 7, kPropObservationDuration = 8;
constexpr int32_t kPropOccupationStart = 6;

// Splits a time that is not negative into seconds and nanoseconds: 120500 ms gives 120 s and
// 500000000 ns.
TGPSTimeNS TimeOfMilliseconds(int64_t ms) {
  return TGPSTimeNS(static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000 * 1000000));
}

}  // namespace

TDopRun::TDopRun(int32_t awaited) : TStandInRun(nullptr, awaited) {
  EXPECT_EQ(CreateProcessingOptions(&options_), S_OK);
}

void TDopRun::SetElevationMask(int32_t degrees) {
  EXPECT_EQ(SetPropertyRaw(options_.Get(), kOptElevationMask, &degrees, false), S_OK);
}

std::array<double, 3> ApproxPosition(const fs::path& observation) {
  std::ifstream in(observation);
  std::string line;
  while (std::getline(in, line)) {
    // A RINEX header line has its values in the first 60 columns and its label right after them,
    // so asking for position 60 passes over a comment that merely mentions the label.
    if (line.find("APPROX POSITION XYZ") == 60) {
      std::array<double, 3> xyz{};
      std::istringstream(line.substr(0, 60)) >> xyz[0] >> xyz[1] >> xyz[2];
      return xyz;
    }
  }
  // Marks the test as failed without stopping it; the caller goes on with zeros.
  ADD_FAILURE() << observation << " has no APPROX POSITION XYZ";
  return {};
}

fs::path SampleFile(const std::string& name) { return fs::path(KV_SAMPLES_DIR) / "gnss" / name; }

DopRunTest::DopRunTest() = default;
DopRunTest::~DopRunTest() = default;

ComPtr<IPropertyObject> DopRunTest::Observation(const std::vector<IPropertyObject*>& bases,
                                                const std::vector<IPropertyObject*>& rovers) {
  auto observation = New(CLSID_HostGpsObservation);
  for (IPropertyObject* base : bases) TComPropertyObjectSet(observation.Get(), 55, nullptr).insert_ex(base, false, nullptr, -1);
  for (IPropertyObject* rover : rovers)
    TComPropertyObjectSet(observation.Get(), 56, nullptr).insert_ex(rover, false, nullptr, -1);
  return observation;
}

void DopRunTest::TablePoint(IPropertyObject* occupation, const std::array<double, 3>& xyz, int32_t type) {
  const auto point = ObjectAt(occupation, kPropOccupationPoint);
  ASSERT_TRUE(point);
  TProcPoint record;
  record.position = xyz;
  record.type = type;
  // The table is keyed by the point and not by the occupation, so a second call for the same point
  // replaces the first record.
  run.Job().points.insert_or_assign(PointOrderKey(point.Get()), record);
}

TProcVector& DopRunTest::StaticVector(IPropertyObject* observation, bool solved) {
  TProcVector record;
  record.observation = observation;
  record.processed = solved ? 1 : 0;
  // If the key is already in the table, emplace adds nothing and the reference is to the older
  // record, so each vector needs an observation of its own.
  return run.Job().static_vectors.emplace(OccupationOrderKey(observation), std::move(record)).first->second;
}

TProcVector& DopRunTest::StopGoVector(IPropertyObject* observation, bool solved) {
  TProcVector record;
  record.observation = observation;
  record.processed = solved ? 1 : 0;
  record.stop_go = 1;
  return run.Job().stop_go_vectors.emplace(OccupationOrderKey(observation), std::move(record)).first->second;
}

TProcRay& DopRunTest::Ray(TProcFan& fan, IPropertyObject* base, IPropertyObject* rover, int64_t start_ms,
                          int64_t duration_ms, const std::array<double, 3>& xyz) {
  auto observation = Observation({base}, {rover});
  // The ray's start is given relative to the rover's start, and becomes an absolute time here.
  const int64_t first = TGPSTimeMS(IPropertyObject_GetTime(rover, kPropOccupationStart)).TotalMilliseconds();
  const TGPSTimeNS start = TimeOfMilliseconds(first + start_ms), duration = TimeOfMilliseconds(duration_ms);
  EXPECT_EQ(SetPropertyRaw(observation.Get(), kPropObservationTime, &start, false), S_OK);
  EXPECT_EQ(SetPropertyRaw(observation.Get(), kPropObservationDuration, &duration, false), S_OK);
  const auto point = ObjectAt(base, kPropOccupationPoint);
  TComPropertyObject(observation.Get()).set_object(kPropObservationStartPoint, point.Get(), false, nullptr);
  EXPECT_EQ(ObjectAt(observation.Get(), kPropObservationStartPoint).Get(), point.Get());
  TProcRay ray;
  ray.observation = observation.Get();
  ray.position = xyz;
  ray.solved = 1;
  // The job's count of rays is kept by hand and must grow with each ray added.
  ++run.Job().total_rays;
  // Rays are keyed by their start, so two rays of one fan need different starts.
  return fan.rays.emplace(start, std::move(ray)).first->second;
}

std::vector<TLogLine> DopRunTest::RunSession(TCountDOPsSession* session, const std::function<void()>& meanwhile) {
  ComPtr<ILogStream> log;
  EXPECT_EQ(KVCoCreateLog("DOPs", &log), S_OK);
  EXPECT_EQ(session->StartSession(nullptr, log.Get()), S_OK);
  // Runs on the calling thread while the session may still be working.
  if (meanwhile) meanwhile();
  // Polls every millisecond, up to 60000 times, so a stuck session fails the check below instead
  // of blocking the tests.
  for (int i = 0; i < 60000 && session->IsFinished() != S_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(session->IsFinished(), S_OK) << "the session did not finish within a minute";
  EXPECT_EQ(session->EndSession(true), S_OK);
  TLogSection section;
  KVCoGetLogSection(log.Get(), &section);
  return section.lines;
}

}  // namespace kvresults::testing
