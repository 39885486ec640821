// The processing command from the user's side: the sample RINEX pair
// imported into a job whose environment the engine knows, the command run
// on the whole job by the host's runner with the real rnx2rtkp, and the one
// undo step of the run taken back and done again.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/framework/commands/command.h"
#include "platform/framework/environment.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/command/tests/command_run.h"
#include "processing/engine/core/tests/direct_tool.h"
#include "processing/engine/core/tests/sample_project.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;

// What the run changes and undo must give back.
struct RunOutcome {
  std::array<double, 3> vector{};
  bool has_vector = false;
  uint16_t status = 0;
  std::array<double, 3> rover{};
  std::array<float, 2> dops{};  // HDOP and VDOP (68, 69)
  bool has_dops = false;
  bool operator==(const RunOutcome&) const = default;
};

class ProcessingEndToEnd : public ::testing::Test {
 protected:
  ProcessingEndToEnd() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(command_->NotifyEnvironment(job_.env.Get(), 0), S_OK);
  }

  HRESULT RunCommand() { return RunProcessingCommand(command_.Get(), job_); }

  RunOutcome Outcome() const {
    RunOutcome o;
    const ComPtr<IPropertyObject> vector = FirstVector();
    for (int k = 0; k < 3; ++k) o.has_vector = vector->get_Value_raw(19 + k, &o.vector[k], 0) == S_OK;
    vector->get_Value_raw(60, &o.status, 0);
    for (int k = 0; k < 2; ++k) o.has_dops = vector->get_Value_raw(68 + k, &o.dops[k], 0) == S_OK;
    if (auto rover = CartesianOf(job_.Member(CLSID_HostPoint, "3040").Get())) o.rover = *rover;
    return o;
  }
  ComPtr<IPropertyObject> FirstVector() const;

  IOleUndoManager* Manager() const { return TEnvironment::From(job_.env.Get())->GetUndoManager(); }
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
};

// The job's one vector (the import made it; it has no name).
ComPtr<IPropertyObject> ProcessingEndToEnd::FirstVector() const {
  ComPtr<IPropertyObjectSet> members;
  job_.project->get_Members(kPropOwner, &CLSID_HostStaticVector, &members);
  ComPtr<IPropertyObject> found;
  if (members && members->count() > 0) members->get_at(0, &found);
  return found;
}

TEST_F(ProcessingEndToEnd, TheSamplePairIsSolvedAsTheToolSolvesItAndUndoRedoTakeTheWholeRun) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  ASSERT_TRUE(job_.Import({"07590920.05o", "30400920.05o"}));
  const RunOutcome before = Outcome();
  ASSERT_FALSE(before.has_vector) << "the import made the vector unprocessed";
  const auto base = CartesianOf(job_.Member(CLSID_HostPoint, "0759").Get());
  ASSERT_TRUE(base.has_value());
  const uint32_t steps = Manager()->GetStepCount(false);

  ASSERT_EQ(RunCommand(), S_OK);
  const RunOutcome after = Outcome();
  ASSERT_TRUE(after.has_vector);
  EXPECT_EQ(after.status, 12) << "fixed";
  EXPECT_EQ(LoggedWithKind(job_, "Processed 1 vectors from 1", 3), 1);
  EXPECT_EQ(Manager()->GetStepCount(false), steps + 1) << "the run is one undo step";
  // "Compute DOPs" is on by default: the mean DOPs of the 12 common epochs
  // at mask 15, which numpy confirms in the DOP session's judged tests.
  ASSERT_TRUE(after.has_dops);
  EXPECT_NEAR(after.dops[0], 1.156223, 2e-6);
  EXPECT_NEAR(after.dops[1], 1.985952, 2e-6);

  // The judge: rnx2rtkp on the original files with the core's configuration.
  const fs::path folder = LastRunFolder(job_);
  ASSERT_FALSE(folder.empty());
  const auto direct = RunToolAsTheCoreDid(folder, {{"vector-1-base.obs", SamplePath("07590920.05o")},
                                                   {"vector-1-rover.obs", SamplePath("30400920.05o")},
                                                   {"1.nav", SamplePath("07590920.05n")},
                                                   {"2.nav", SamplePath("30400920.05n")}});
  ASSERT_TRUE(direct.has_value()) << folder;
  EXPECT_EQ(direct->quality, 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(after.vector[k], direct->delta[k], 0.001) << k;
    EXPECT_NEAR(after.rover[k], (*base)[k] + after.vector[k], 0.001) << "the rover is base + vector, " << k;
  }
  const auto unchanged_base = CartesianOf(job_.Member(CLSID_HostPoint, "0759").Get());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((*unchanged_base)[k], (*base)[k], 1e-6);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Outcome(), before) << "undo gives back every value the run changed";
  EXPECT_EQ(Manager()->GetStepCount(true), 1u);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Outcome(), after) << "redo brings the run back";

  // Processing the processed job again comes to the same vector.
  ASSERT_EQ(RunCommand(), S_OK);
  const RunOutcome again = Outcome();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(again.vector[k], after.vector[k], 1e-6) << k;
  EXPECT_EQ(again.status, 12);
}

}  // namespace
}  // namespace kvprocessing::testing
