// The occupation filter judged from outside: the sample RINEX files
// imported into a project environment through the host's import filter are
// filtered by the real rnx2rtkp, one session per file, with the position
// of each occupation near the station coordinates of its file's header;
// a fixed point keeps its coordinates.
#include <gtest/gtest.h>

#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"
#include "platform/proccore/proccore.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/engine/core/tests/session_strings.h"
#include "processing/engine/filter/occup_filter.h"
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

  SessionStrings strings;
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

}  // namespace
}  // namespace kvprocessing::testing
