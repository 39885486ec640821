// The occupation filter judged from outside: the sample RINEX files
// imported into a project environment through the host's import filter are
// filtered by the real rnx2rtkp, one session per file, with the position
// of each occupation near the station coordinates of its file's header;
// a fixed point keeps its coordinates; the host's two steps of a session.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "platform/proccore/proccore.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/engine/filter/occup_filter.h"
#include "processing/engine/filter/occup_filter_session.h"
#include "processing/results/index/occup_index.h"

namespace kvprocessing::testing {
namespace {

struct OccupationFilterImportTest : ::testing::Test {
  OccupationFilterImportTest() {
    if (kvproccore::FindTool().empty())
      ADD_FAILURE() << "rnx2rtkp (Debian package rtklib) must be on PATH for the occupation filter tests";
    EXPECT_TRUE(RegisterControlWindowClass());
    EXPECT_EQ(CreateOccupFilter(job.project.Get(), nullptr, job.env.Get(), &index, &agent), S_OK);
    EXPECT_EQ(job.Register(agent.Get()), S_OK);
  }
  SampleProject job;
  TOccupIndex index;
  ComPtr<IEnvironmentAgent> agent;
};

TEST_F(OccupationFilterImportTest, EachImportedFileIsFilteredToAPositionNearItsHeaderStation) {
  ASSERT_TRUE(job.Import({"07590920.05o", "30400920.05o"}));
  for (const char* name : {"07590920.05o", "30400920.05o"}) {
    SCOPED_TRACE(name);
    auto occupation = job.Member(CLSID_HostGpsOccupation, name);
    ASSERT_TRUE(occupation);
    const float rms = FloatAt(occupation.Get(), 78);
    EXPECT_GT(rms, 0.0f) << "property 78 holds the RMS of the filtered position";
    EXPECT_LT(rms, 20.0f);
    const auto position = CartesianOf(occupation.Get());
    ASSERT_TRUE(position.has_value()) << "the occupation holds its filtered position";
    EXPECT_LT(Distance(*position, HeaderPosition(SamplePath(name))), 2.0);
  }
  EXPECT_EQ(static_cast<TOccupFilter*>(agent.Get())->Pending().count(), 0u);
  int sessions = 0;
  for (const YString& text : job.LogTexts())
    sessions += text.rfind("Create temporary processing files in ", 0) == 0 && text.find("RWF") != YString::npos;
  EXPECT_EQ(sessions, 2) << "one filter session per imported file";
}

TEST_F(OccupationFilterImportTest, AnOccupationOnAFixedPointIsFilteredButThePointKeepsItsCoordinates) {
  auto fixed = job.New(CLSID_HostPoint);
  fixed->set_Value(1, TStoredBinValue::Text("3040"), 0, 0, nullptr);
  fixed->set_Object(50, job.project.Get(), 0, nullptr, -1);
  fixed->set_Value(14, TStoredBinValue::Of(kBinUnsigned, uint32_t{0x10000}), 0, 0, nullptr);
  const auto before = CartesianOf(fixed.Get());

  ASSERT_TRUE(job.Import({"30400920.05o"}));
  auto occupation = job.Member(CLSID_HostGpsOccupation, "30400920.05o");
  ASSERT_TRUE(occupation);
  EXPECT_GT(FloatAt(occupation.Get(), 78), 0.0f);
  ComPtr<IPropertyObject> point;
  occupation->get_Object(2, &point, 0);
  EXPECT_EQ(point.Get(), fixed.Get()) << "the import reuses the point of that name";
  EXPECT_FALSE(CartesianOf(occupation.Get()).has_value()) << "no position is written for a fixed point";
  EXPECT_EQ(CartesianOf(fixed.Get()), before);
  bool ignored = false;
  for (const YString& text : job.LogTexts()) ignored |= text.find(" (Ignored for fixed point)") != YString::npos;
  EXPECT_TRUE(ignored);
}

// The host's two steps, driven by hand: the export first (0 to 50), then,
// after the first EndSession, the core (50 to 100), then the commit.
TEST(OccupationFilterSessionTest, TheHostEndsTheExportFirstAndOnlyThenTheCoreRuns) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  ASSERT_TRUE(RegisterControlWindowClass());
  SampleProject job;  // no agent: the test hands the session its group itself
  ASSERT_TRUE(job.Import({"07590920.05o"}));
  auto occupation = job.Member(CLSID_HostGpsOccupation, "07590920.05o");
  ASSERT_TRUE(occupation);
  TOccupIndex index;
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateOccupFilterSession(index.GetGroup(occupation.Get()), job.project.Get(), &session), S_OK);
  auto* filter = static_cast<TOccupFilterSession*>(session.Get());

  ASSERT_EQ(session->StartSession(job.env.Get(), job.log.Get()), S_OK);
  EXPECT_EQ(filter->GetState(), CThread::kNotStarted) << "the worker waits for the export";
  const auto poll = [&](HRESULT until, std::vector<uint8_t>& seen) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HRESULT state = kSessionWorking;
    while (std::chrono::steady_clock::now() < give_up) {
      // Finished first, then the state, as the host reads them: the other
      // way round a worker ending in between leaves a stale "working".
      const bool finished = session->IsFinished() == S_OK;
      uint8_t percent = 0;
      state = session->GetProgressState(&percent);
      seen.push_back(percent);
      if (state == until || (until == S_OK && finished)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return state;
  };
  std::vector<uint8_t> exporting, filtering;
  ASSERT_EQ(poll(kSessionGoesOn, exporting), kSessionGoesOn);
  for (uint8_t p : exporting) EXPECT_LE(p, 50);
  EXPECT_TRUE(std::isnan(FloatAt(occupation.Get(), 78))) << "nothing is written before the commit";

  EXPECT_EQ(session->EndSession(1), kSessionGoesOn) << "the host keeps the session running";
  ASSERT_EQ(poll(S_OK, filtering), S_OK);
  for (uint8_t p : filtering) EXPECT_GE(p, 50);
  EXPECT_EQ(filtering.back(), 100);
  EXPECT_EQ(session->EndSession(1), S_OK);
  EXPECT_GT(FloatAt(occupation.Get(), 78), 0.0f);
  EXPECT_TRUE(std::filesystem::exists(std::string(filter->RunFolder()) + "RawSieve.ini"));
}

}  // namespace
}  // namespace kvprocessing::testing
