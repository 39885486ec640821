// "Save Residuals" over a run with static and stop-and-go vectors, from the
// user's side: station 0759's hour beside three files cut from 3040's hour
// (the first and second twenty minutes as two stations of their own, the
// last twenty as one stop-and-go file: two set-ups, each followed by a
// move), so the vector creator builds two static vectors and two
// stop-and-go vectors. The command processes
// them with the real rnx2rtkp, each session reading its own result file:
// every solved vector must keep the residuals of its own file, whatever
// the numbers the other session gave its vectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/proccore/proccore.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/command/tests/command_run.h"
#include "processing/engine/command/tests/sample_cuts.h"
#include "processing/engine/core/tests/sample_project.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPropFlags = 46, kPropStatus = 60, kPropSaveResiduals = 20, kPropBasePoint = 3,
                  kPropRoverPoint = 4;

class ResidualsRun : public ::testing::Test {
 protected:
  ResidualsRun() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(command_->NotifyEnvironment(job_.env.Get(), 0), S_OK);
    fs::create_directories(folder_);
  }
  ~ResidualsRun() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::vector<ComPtr<IPropertyObject>> Vectors() const {
    std::vector<ComPtr<IPropertyObject>> vectors;
    ComPtr<IPropertyObjectSet> members;
    job_.project->get_Members(kPropOwner, &CLSID_HostGpsObservation, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> o;
      members->get_at(i, &o);
      vectors.push_back(o);
    }
    return vectors;
  }
  static std::string Ends(IPropertyObject* vector) {
    const TComPropertyObject o(vector);
    const TComPropertyObject base = o.get_object(kPropBasePoint), rover = o.get_object(kPropRoverPoint);
    return (base ? GetPropertyString(base.get(), 1) : YString("?")) + "->" +
           (rover ? GetPropertyString(rover.get(), 1) : YString("?"));
  }
  static uint32_t ResidualEpochs(IPropertyObject* vector) {
    TPropertyObjectInterface<IResidualStore> store(vector);
    uint32_t count = 0;
    if (store) store->GetEpochCount(&count);
    return count;
  }
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
  fs::path folder_ = fs::temp_directory_path() / ("kv-residuals-" + std::to_string(::getpid()));
};

TEST_F(ResidualsRun, EveryVectorKeepsTheResidualsOfItsOwnResultFile) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  const fs::path first = Write3040Cut(folder_, "30400920.05", 0, 20, "3040");
  const fs::path second = Write3040Cut(folder_, "30410920.05", 20, 40, "3041");
  // Stop and go: a set-up, a move, a second set-up and a move.
  const fs::path set_ups = Write3040Cut(folder_, "30420920.05", 40, 60, "3042",
                                        {{48, EventLine(48, 2, 0)},
                                         {50, EventLine(50, 3, 1) + HeaderLine("3043", "MARKER NAME")},
                                         {58, EventLine(58, 2, 0)}});
  ASSERT_TRUE(job_.Import({"07590920.05o", first.c_str(), second.c_str(), set_ups.c_str()}));

  int static_vectors = 0, stop_go_vectors = 0;
  for (const auto& vector : Vectors()) {
    const uint8_t flags = GetPropertyByte(vector.Get(), kPropFlags);
    static_vectors += flags == 1;
    stop_go_vectors += flags == 9;
  }
  ASSERT_EQ(static_vectors, 2) << "0759 with each twenty-minute station";
  ASSERT_EQ(stop_go_vectors, 2) << "0759 with each set-up of the stop-and-go file";

  command_.As<IPropertyObject>()->set_Value(kPropSaveResiduals, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0,
                                            nullptr);
  ASSERT_EQ(RunProcessingCommand(command_.Get(), job_), S_OK);
  EXPECT_EQ(LoggedWithKind(job_, "Processed 4 vectors from 4", 3), 1);
  for (const auto& vector : Vectors()) {
    const uint16_t status = GetPropertyUShort(vector.Get(), kPropStatus);
    EXPECT_NE(status & 0xF0, 0xF0) << Ends(vector.Get()) << " is solved";
    EXPECT_GT(ResidualEpochs(vector.Get()), 0u)
        << Ends(vector.Get()) << " (flags " << int(GetPropertyByte(vector.Get(), kPropFlags)) << ") keeps its residuals";
  }
}

}  // namespace
}  // namespace kvprocessing::testing
