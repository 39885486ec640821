// A kinematic rover whose fan cannot be processed, from the user's side:
// five minutes of 3040 made a moving rover beside station 0759, so the
// vector creator builds the rover's run against the base; then one side's
// raw data is taken from the job (as a job loses it when its occupations
// came without raw data). The processing command must not hand the core
// a fan whose file it never exports: the rays are left out with a line
// that names them, and with nothing else to do the run says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/command/tests/command_run.h"
#include "processing/engine/command/tests/sample_cuts.h"
#include "processing/engine/core/tests/sample_project.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPropSource = 51;
constexpr HRESULT kNothingToProcess = 0x00040104;

struct Case {
  const char* side;
  const char* without_raw_data;  // the occupation that loses its raw data
  const char* line;              // what the run says of the rays
};

class FanWithoutRawData : public ::testing::TestWithParam<Case> {
 protected:
  FanWithoutRawData() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(command_->NotifyEnvironment(job_.env.Get(), 0), S_OK);
  }
  ~FanWithoutRawData() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  bool Logged(const std::string& text) const {
    for (const YString& line : job_.LogTexts())
      if (line == text) return true;
    return false;
  }
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
  fs::path folder_ = fs::temp_directory_path() / ("kv-fan-" + std::to_string(::getpid()));
};

TEST_P(FanWithoutRawData, ItsRaysAreLeftOutWithALineNamingThem) {
  const fs::path rover = Write3040Cut(folder_, "30400920.05", 0, 5, "3040", {{0, EventLine(0, 2, 0)}});
  ASSERT_TRUE(job_.Import({"07590920.05o", rover.c_str()}));
  ComPtr<IPropertyObjectSet> runs;
  job_.project->get_Members(kPropOwner, &CLSID_HostKinematicObservation, &runs);
  ASSERT_TRUE(runs && runs->count() > 0) << "the vector creator builds the rover's run";

  const ComPtr<IPropertyObject> occupation = job_.Member(CLSID_HostGpsOccupation, GetParam().without_raw_data);
  ASSERT_TRUE(occupation);
  ASSERT_EQ(occupation->set_Object(kPropSource, nullptr, 0, nullptr, -1), S_OK);

  EXPECT_EQ(RunProcessingCommand(command_.Get(), job_), kNothingToProcess);
  EXPECT_TRUE(Logged(GetParam().line)) << "the rays are named";
  EXPECT_FALSE(Logged("Add Kinematic fan 0759->30400920.05o to processing"));
  EXPECT_EQ(LoggedWithKind(job_, "There are no vectors for processing", 50), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, FanWithoutRawData,
    ::testing::Values(Case{"Base", "07590920.05o",
                           "Rays 0759->30400920.05o left out of processing: their base occupation 07590920.05o "
                           "has no raw data in the job"},
                      Case{"Rover", "30400920.05o",
                           "Rays 0759->30400920.05o left out of processing: their rover occupation 30400920.05o "
                           "has no raw data in the job"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.side); });

}  // namespace
}  // namespace kvprocessing::testing
