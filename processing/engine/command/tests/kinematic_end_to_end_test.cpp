// A kinematic rover from the user's side: 3040's hour of data relabelled as
// moving (a "start moving antenna" record before its first epoch and one
// external event in the middle) imported beside station 0759 into a job
// whose environment the engine knows. The vector creator builds the
// kinematic observation, the command runs on the whole job with the real
// rnx2rtkp, and every ray must land where the tool puts the same epochs of
// the original files in kinematic mode; the event gets the position fitted
// from its neighbours and the DOPs of the latest ray before it that has
// them; one undo step takes the whole run back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/gps_time.h"
#include "platform/proccore/proccore.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/command/tests/command_run.h"
#include "processing/engine/core/tests/direct_tool.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/results/agents/tests/agent_test_support.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;
using kvresults::testing::MembersOf;

constexpr int32_t kPropTime = 7, kPropRoverPoint = 4, kPropDelta = 19, kPropStatus = 60, kPropHdop = 68,
                  kPropRunLinks = 57, kPropOccupationKind = 15, kPropEventOccupation = 41;
// rnx2rtkp prints positions to 0.1 mm; another path of the same data
// (the run's exported files) could at most turn that last digit.
constexpr double kPrintedResolution = 1e-4;
constexpr uint32_t kSecondsPerWeek = 604800;
// The rover's first epoch, and the event: 2005-04-02 (the last day of GPS
// week 1316) 00:30:15, between the rover's epochs 00:29:59.998 and
// 00:30:29.998.
constexpr const char* kFirstEpoch = " 05  4  2  0  0  0.0000000";
constexpr const char* kEpochAfterTheEvent = " 05  4  2  0 30 29";
constexpr const char* kEventRecord = " 05  4  2  0 30 15.0000000  5  0";
constexpr double kEventTimeOfWeek = 6 * 86400 + 30 * 60 + 15;

// 3040's observation file with its whole hour made kinematic and one event,
// beside a copy of its navigation file (the import reads it by name).
fs::path WriteKinematicRover(const fs::path& folder) {
  fs::create_directories(folder);
  std::ifstream in(SamplePath("30400920.05o"));
  std::ofstream out(folder / "30400920.05o");
  bool in_header = true;
  for (std::string line; std::getline(in, line);) {
    if (!in_header && line.rfind(kFirstEpoch, 0) == 0) out << kFirstEpoch << "  2  0\n";
    if (!in_header && line.rfind(kEpochAfterTheEvent, 0) == 0) out << kEventRecord << "\n";
    out << line << "\n";
    in_header = in_header && line.find("END OF HEADER") == std::string::npos;
  }
  fs::copy_file(SamplePath("30400920.05n"), folder / "30400920.05n", fs::copy_options::overwrite_existing);
  return folder / "30400920.05o";
}

bool KeptLine(const fs::path& file, const std::string& wanted) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line == wanted) return true;
  return false;
}

double TimeOfWeek(const TGPSTimeNS& t) {
  return double(t.Seconds() % kSecondsPerWeek) + double(t.Nanoseconds()) * 1e-9;
}

// One ray of the run as the job holds it.
struct RayValues {
  double time_of_week = 0;
  std::array<double, 3> vector{};
  bool has_vector = false;
  uint16_t status = 0;
  std::array<float, 2> dops{};
  bool has_dops = false;
  std::array<double, 3> point{};  // its rover point's current position
  bool operator==(const RayValues&) const = default;
};

class KinematicEndToEnd : public ::testing::Test {
 protected:
  KinematicEndToEnd() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(command_->NotifyEnvironment(job_.env.Get(), 0), S_OK);
  }
  ~KinematicEndToEnd() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The kinematic observation against the base (the one with links).
  ComPtr<IPropertyObject> RunAgainstBase() const {
    ComPtr<IPropertyObjectSet> members;
    job_.project->get_Members(kPropOwner, &CLSID_HostKinematicObservation, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> run;
      members->get_at(i, &run);
      if (!MembersOf(run.Get(), kPropRunLinks).empty()) return run;
    }
    return {};
  }

  // The rays of that run in time order.
  std::vector<RayValues> Rays() const {
    std::vector<RayValues> rays;
    const ComPtr<IPropertyObject> run = RunAgainstBase();
    if (!run) return rays;
    for (const auto& link : MembersOf(run.Get(), kPropRunLinks)) {
      RayValues r;
      TGPSTimeNS t;
      link->get_Value_raw(kPropTime, &t, 0);
      r.time_of_week = TimeOfWeek(t);
      for (int k = 0; k < 3; ++k) r.has_vector = link->get_Value_raw(kPropDelta + k, &r.vector[k], 0) == S_OK;
      link->get_Value_raw(kPropStatus, &r.status, 0);
      for (int k = 0; k < 2; ++k) r.has_dops = link->get_Value_raw(kPropHdop + k, &r.dops[k], 0) == S_OK;
      ComPtr<IPropertyObject> point;
      link->get_Object(kPropRoverPoint, &point, 0);
      if (point)
        if (auto xyz = CartesianOf(point.Get())) r.point = *xyz;
      rays.push_back(r);
    }
    std::stable_sort(rays.begin(), rays.end(),
                     [](const RayValues& a, const RayValues& b) { return a.time_of_week < b.time_of_week; });
    return rays;
  }

  IOleUndoManager* Manager() const { return TEnvironment::From(job_.env.Get())->GetUndoManager(); }
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
  fs::path folder_ = fs::temp_directory_path() / ("kv-kinematic-" + std::to_string(::getpid()));
};

TEST_F(KinematicEndToEnd, RaysLandWhereTheToolPutsThemAndTheEventIsFittedBetweenThem) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  const fs::path rover_file = WriteKinematicRover(folder_);
  ASSERT_TRUE(job_.Import({"07590920.05o", rover_file.c_str()}));
  const ComPtr<IPropertyObject> rover = job_.Member(CLSID_HostGpsOccupation, "30400920.05o");
  ASSERT_TRUE(rover);
  EXPECT_EQ(GetPropertyByte(rover.Get(), kPropOccupationKind), 4) << "flag 2 makes the hour kinematic";
  ASSERT_EQ(MembersOf(rover.Get(), kPropEventOccupation).size(), 1u) << "the flag-5 record is the rover's event";
  const ComPtr<IPropertyObject> run = RunAgainstBase();
  ASSERT_TRUE(run) << "the vector creator builds the rover's run against 0759";
  const std::vector<RayValues> before = Rays();
  ASSERT_EQ(before.size(), 121u) << "a ray per epoch of the hour and one for the event";
  const auto base = CartesianOf(job_.Member(CLSID_HostPoint, "0759").Get());
  ASSERT_TRUE(base.has_value());
  const uint32_t steps = Manager()->GetStepCount(false);

  ASSERT_EQ(RunProcessingCommand(command_.Get(), job_), S_OK);
  const std::vector<RayValues> after = Rays();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Manager()->GetStepCount(false), steps + 1) << "the run is one undo step";

  // The judge: rnx2rtkp on the original files with the core's kinematic
  // configuration, each solution matched to the rover epoch it belongs to.
  const fs::path folder = LastRunFolder(job_);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(KeptLine(folder / "fan-1.conf", "pos1-posmode=kinematic")) << "the fan runs in kinematic mode";
  const auto direct = RunUnitAsTheCoreDid(folder, "fan-1",
                                          {{"fan-1-base.obs", SamplePath("07590920.05o")},
                                           {"fan-1-rover.obs", SamplePath("30400920.05o")},
                                           {"1.nav", SamplePath("07590920.05n")},
                                           {"2.nav", SamplePath("30400920.05n")}});
  ASSERT_TRUE(direct.has_value()) << folder;
  ASSERT_FALSE(direct->empty());
  size_t matched = 0, unsolved = 0;
  std::vector<size_t> events;
  double largest = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const RayValues& ray = after[i];
    if (std::abs(ray.time_of_week - kEventTimeOfWeek) < 1e-6) {
      events.push_back(i);
      continue;
    }
    const auto solution = std::find_if(direct->begin(), direct->end(), [&](const DirectEpoch& e) {
      return std::abs(e.time_of_week - ray.time_of_week) < 0.1;
    });
    if (solution == direct->end()) {
      // The tool leaves the last five epochs of the hour unsolved (their
      // GDOP, 31.7 to 47.5, is over its limit of 30); so must the run.
      ++unsolved;
      EXPECT_FALSE(ray.has_vector) << ray.time_of_week;
      EXPECT_EQ(ray.status, 240) << ray.time_of_week;
      continue;
    }
    ++matched;
    ASSERT_TRUE(ray.has_vector) << "the ray at " << ray.time_of_week << " is solved";
    for (int k = 0; k < 3; ++k) {
      largest = std::max(largest, std::abs(ray.vector[k] - solution->delta[k]));
      EXPECT_NEAR(ray.vector[k], solution->delta[k], kPrintedResolution) << ray.time_of_week << " axis " << k;
      EXPECT_NEAR(ray.point[k], (*base)[k] + ray.vector[k], 1e-6) << "the ray's point is base + vector";
    }
  }
  std::printf("kinematic rays: %zu of %zu solved as rnx2rtkp solves them (largest difference %.3g m), %zu unsolved by both\n",
              matched, after.size(), largest, unsolved);
  EXPECT_EQ(matched, direct->size()) << "every solution of the tool is a ray's";
  ASSERT_EQ(events.size(), 1u) << "the event mark is a ray of its own";

  // The event: the quadratic through the solved ray before it and the two
  // after it (three points, so the weighted fit goes through them whatever
  // the weights) and its status from the nearest of them.
  const size_t e = events[0];
  ASSERT_TRUE(e >= 1 && e + 2 < after.size());
  const RayValues& event = after[e];
  const RayValues* neighbours[] = {&after[e - 1], &after[e + 1], &after[e + 2]};
  ASSERT_TRUE(event.has_vector) << "the event is fitted";
  double fit_difference = 0;
  for (int k = 0; k < 3; ++k) {
    double value = 0;
    for (int i = 0; i < 3; ++i) {
      double weight = 1;
      for (int j = 0; j < 3; ++j)
        if (j != i)
          weight *= (kEventTimeOfWeek - neighbours[j]->time_of_week) /
                    (neighbours[i]->time_of_week - neighbours[j]->time_of_week);
      value += weight * neighbours[i]->vector[k];
    }
    fit_difference = std::max(fit_difference, std::abs(event.vector[k] - value));
    EXPECT_NEAR(event.vector[k], value, 1e-6) << "axis " << k;
  }
  std::printf("event vector against the interpolating quadratic: %.3g m\n", fit_difference);
  EXPECT_EQ(event.status, after[e + 1].status) << "from the nearest ray (14.998 s after it)";
  // Only epochs both receivers stamped with the same millisecond count for
  // DOPs, and the receivers' clocks drift apart by a few milliseconds: the
  // first 12 rays, as for the static vector of the pair.
  std::vector<size_t> with_dops;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i].has_dops && i != e) with_dops.push_back(i);
  ASSERT_EQ(with_dops.size(), 12u);
  EXPECT_EQ(with_dops.back(), 11u);
  ASSERT_TRUE(event.has_dops);
  EXPECT_EQ(event.dops, after[with_dops.back()].dops) << "the DOPs of the latest ray before the event that has them";
  // 3040's antenna has no offsets: the event's point is base + the fitted vector.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(event.point[k], (*base)[k] + event.vector[k], 1e-6) << k;

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Rays(), before) << "one undo step gives back every value the run changed";
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Rays(), after) << "redo brings the run back";
}

}  // namespace
}  // namespace kvprocessing::testing
