// The occupation filter's parts on host objects: what one raw-filter
// result writes into its occupation (no accuracy, the RMS, a fixed point,
// the antenna height), the agent's pending set, and a session whose export
// cannot run starts nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "framework/coords/coordinate_helpers.h"
#include "platform/framework/log_stream.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/host/trash.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/engine/options/tests/options_fixture.h"
#include "processing/engine/filter/occup_filter.h"
#include "processing/engine/filter/occup_filter_session.h"
#include "processing/engine/filter/occupation_filter_result.h"
#include "processing/results/index/occup_index.h"

namespace {

namespace fs = std::filesystem;
using kvprocessing::testing::CartesianOf;
using kvprocessing::testing::FloatAt;
// Earth-centred coordinates in metres, about 6371 km from the centre, so the conversion to
// geodetic form works on a realistic place. The log text expected for a fixed point shows them
// rounded to three decimals: 3652512.9849 becomes 3652512.985.
constexpr double kX = -3976219.5082, kY = 3382372.5671, kZ = 3652512.9849;

// A failed read and a value of type none both count as empty.
bool IsEmpty(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  return o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone;
}
// The three correlations differ from each other, so a swapped order would show in properties 93 to
// 95. Without a position the record keeps its default coordinates, which the code under test must
// take as no position.
TRXDOccupation Record(float sx, float sy, float sz, bool with_position = true) {
  TRXDOccupation r;
  r.number = 1;
  r.sigma[0] = sx;
  r.sigma[1] = sy;
  r.sigma[2] = sz;
  r.rho[0] = 0.1f;
  r.rho[1] = 0.2f;
  r.rho[2] = 0.3f;
  if (with_position) {
    r.position[0] = kX;
    r.position[1] = kY;
    r.position[2] = kZ;
  }
  return r;
}

struct OccupationFilterResultTest : HostModelTest {
  // Builds the smallest pair the result code needs: a point with a name and an occupation that
  // refers to it. The point gets no coordinates, and with flags of 0 its property 14 is not set at
  // all.
  ComPtr<IPropertyObject> Occupation(uint32_t point_flags = 0, double antenna_height = 0.0) {
    auto point = New(CLSID_HostPoint);
    point->set_Value(1, Text("0759"), 0, 0, nullptr);
    if (point_flags != 0) point->set_Value(14, Of(kBinUnsigned, point_flags), 0, 0, nullptr);
    auto occupation = New(CLSID_HostGpsOccupation);
    occupation->set_Value(1, Text("07590920.05o"), 0, 0, nullptr);
    // Property 2 is where the result code looks for the point; without this link it would return
    // before writing any position.
    occupation->set_Object(2, point.Get(), 0, nullptr, -1);
    // The antenna height set here is what the result code later reads back as the up offset.
    occupation->set_Value(4, Of(kBinFloat, antenna_height), 0, 0, nullptr);
    return occupation;
  }
};

TEST_F(OccupationFilterResultTest, AnAccuracyWithAZeroMarksTheOccupationFailedAndLeavesItsAccuracyAlone) {
  auto occupation = Occupation();
  // The recorder has to be attached before the call, or the two writes of property 78 would go
  // uncounted.
  kvprocessing::testing::PostRecorder posts(occupation.Get());
  const YString line = ApplyOccupationFilterResult(occupation.Get(), Record(0.0f, 0.02f, 0.03f), nullptr);
  EXPECT_EQ(FloatAt(occupation.Get(), 78), -1.0f);
  EXPECT_EQ(std::count(posts.actions.begin(), posts.actions.end(), 78), 2) << "1.0, then -1.0";
  for (int32_t id = 90; id <= 95; ++id) EXPECT_TRUE(IsEmpty(occupation.Get(), id)) << id;
  // Only the start of the line is compared, because the record also has a position and its text
  // follows the failure message.
  EXPECT_EQ(line.rfind("07590920.05o - failed to filtering", 0), 0u) << line;
}

TEST_F(OccupationFilterResultTest, TheRmsOfTheAccuracyIsProperty78AndTheLogSaysIt) {
  auto occupation = Occupation();
  const YString line = ApplyOccupationFilterResult(occupation.Get(), Record(0.01f, 0.02f, 0.02f, false), nullptr);
  // Compared with a tolerance, since the value comes out of a float square root; the six accuracy
  // values below are only stored and read back, so they must match exactly.
  EXPECT_FLOAT_EQ(FloatAt(occupation.Get(), 78), 0.03f);
  // With no position in the record the line ends after the RMS text.
  EXPECT_EQ(line, "07590920.05o RMS=0.030 ");
  const float expected[6] = {0.01f, 0.02f, 0.02f, 0.1f, 0.2f, 0.3f};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(FloatAt(occupation.Get(), 90 + i), expected[i]) << 90 + i;
  EXPECT_FALSE(CartesianOf(occupation.Get()).has_value()) << "a record without position writes none";
}

TEST_F(OccupationFilterResultTest, AFixedPointsOccupationGetsNoPosition) {
  // Both bits of the fixed-point mask are tried alone, so dropping either one from the mask fails
  // the test.
  for (uint32_t flags : {0x10000u, 0x20000u}) {
    auto occupation = Occupation(flags);
    const YString line = ApplyOccupationFilterResult(occupation.Get(), Record(0.01f, 0.02f, 0.02f), nullptr);
    EXPECT_NE(line.find(" x=-3976219.508 y=3382372.567 z=3652512.985"), YString::npos) << line;
    // 26 is the length of the expected suffix, leading space included. Being last, it also shows
    // that nothing is appended after the fixed-point exit.
    EXPECT_EQ(line.substr(line.size() - 26), " (Ignored for fixed point)");
    EXPECT_FALSE(CartesianOf(occupation.Get()).has_value());
  }
}

TEST_F(OccupationFilterResultTest, TheMarkLiesTheAntennaHeightBelowThePositionTheCoreSolved) {
  auto occupation = Occupation(0, 1.5);
  ApplyOccupationFilterResult(occupation.Get(), Record(0.01f, 0.02f, 0.02f), nullptr);
  const auto mark = CartesianOf(occupation.Get());
  ASSERT_TRUE(mark.has_value());
  const double distance = std::hypot((*mark)[0] - kX, (*mark)[1] - kY, (*mark)[2] - kZ);
  // The mark moves along the local vertical, so its straight-line distance from the solution
  // equals the antenna height. The tolerance of 0.1 mm leaves room for converting to geodetic form
  // and back.
  EXPECT_NEAR(distance, 1.5, 1e-4);
  // Below: nearer the Earth's centre.
  EXPECT_LT(std::hypot((*mark)[0], (*mark)[1], (*mark)[2]), std::hypot(kX, kY, kZ));
}

// The agent in a project environment of the host.
struct OccupationFilterAgentTest : ::testing::Test {
  // The order matters: the object model is registered before any host object is made, the project
  // needs the root environment, the project environment needs both, and the agent is registered
  // last, in the environment whose changes it is to follow.
  OccupationFilterAgentTest() {
    RegisterHostObjectModel();
    KVCoCreateLog("Host", &log);
    EXPECT_EQ(KVCoCreateHostEnvironment(log.Get(), nullptr, &root), S_OK);
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
    fixture.Adopt(project.Get());
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
    EXPECT_EQ(CreateOccupFilter(project.Get(), nullptr, env.Get(), &index, &agent), S_OK);
    EXPECT_EQ(KVCoRegisterAgent(env.Get(), agent.Get()), S_OK);
  }
  ~OccupationFilterAgentTest() override {
    // The environment is closed before the trash is emptied, because sessions put their run
    // folders into the trash as soon as they create them.
    if (TEnvironment* framework = TEnvironment::From(env.Get())) framework->Close();
    kv::EmptyTrash();
  }
  uint32_t Pending() const { return static_cast<TOccupFilter*>(agent.Get())->Pending().count(); }
  // Counts the sessions in the environment's runner; zero means the agent has launched none.
  size_t Running() const { return THostEnvironment::From(env.Get())->Runner().RunningCount(); }
  // One closed step of the environment doing `change`.
  void Step(const std::function<void(POExecutionContext*)>& change) {
    // The tests look at the agent only after this context has been released, when the step is
    // complete. A failed ASSERT in here or in the passed lambda leaves only that function, not the
    // calling test.
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Change", env.Get(), true), S_OK);
    change(&ctx);
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project;
  TOccupIndex index;
  ComPtr<IEnvironmentAgent> agent;
  THostFixture fixture;
};

TEST_F(OccupationFilterAgentTest, ClearingAndSettingTheFilterMarkOnlyMovesTheOccupationInAndOutOfThePendingSet) {
  ComPtr<IPropertyObject> occupation;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostGpsOccupation, env.Get(), &occupation), S_OK);
  fixture.Adopt(occupation.Get());
  const float rms = 0.5f;
  // The mark is first set outside any context, so the occupation starts as a filtered one and the
  // step below is the first to clear it.
  occupation->set_Value_raw(78, &rms, 0, 0, nullptr);

  // An empty stored value removes the mark; it is not the same as writing 0 or -1.
  Step([&](POExecutionContext* ctx) { ASSERT_EQ(occupation->set_Value(78, TStoredBinValue(), 0, 1, ctx), S_OK); });
  EXPECT_EQ(Pending(), 1u) << "an occupation without its mark waits to be filtered";
  EXPECT_EQ(Running(), 0u) << "a changed mark alone starts nothing";

  // Setting the mark again must take the occupation out of the pending set without a filter run.
  Step([&](POExecutionContext* ctx) { occupation->set_Value_raw(78, &rms, 0, 1, ctx); });
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Running(), 0u);
}

TEST_F(OccupationFilterAgentTest, ANewOccupationThatCarriesItsMarkIsNotCollected) {
  Step([&](POExecutionContext* ctx) {
    ComPtr<IPropertyObject> occupation;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostGpsOccupation, env.Get(), &occupation), S_OK);
    fixture.Adopt(occupation.Get());
    const float rms = 0.5f;
    // The mark and the link to the project are made in the same step, so when it closes the new
    // occupation already counts as filtered and has nothing to wait for.
    occupation->set_Value_raw(78, &rms, 0, 1, ctx);
    occupation->set_Object(50, project.Get(), 1, ctx, -1);
  });
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Running(), 0u);
}

TEST_F(OccupationFilterAgentTest, ASessionWhoseExportCannotRunStartsNothing) {
  // An occupation without raw data: the export has nothing to write.
  auto occupation = ComPtr<IPropertyObject>();
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostGpsOccupation, env.Get(), &occupation), S_OK);
  fixture.Adopt(occupation.Get());
  // The occupation belongs to the project like an ordinary one; what it lacks is raw data, so the
  // failure comes from the export and not from the setup.
  occupation->set_Object(50, project.Get(), 0, nullptr, -1);
  ComPtr<IPropertyObjectSet> group;
  KVCoCreatePropertyObjectSet(nullptr, &group);
  group->insert(occupation.Get(), 0, nullptr, -1);

  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateOccupFilterSession(group.Get(), project.Get(), &session), S_OK);
  auto* filter = static_cast<TOccupFilterSession*>(session.Get());
  // FAILED is asked for rather than just a result other than S_OK, because S_FALSE is the separate
  // answer for an environment without the export filter, checked further down.
  EXPECT_TRUE(FAILED(session->StartSession(env.Get(), log.Get())));
  EXPECT_EQ(filter->GetState(), CThread::kNotStarted) << "no worker runs";
  // The task file exists because the base start, which prepares the task, runs before the export
  // is attempted.
  EXPECT_TRUE(fs::exists(std::string(filter->RunFolder()) + "RawSieve.ini")) << "the task was written";
  EXPECT_FALSE(fs::exists(std::string(filter->RunFolder()) + "result.rxd"));

  // Without the host's export filter at all, the session answers 1.
  ComPtr<IUnknown> plain;
  // A plain environment does not offer the host's export filter, so the lookup in StartExport
  // comes back without an object.
  KVCoCreateEnvironment(true, &plain);
  ComPtr<IEngineSession> second;
  ASSERT_EQ(CreateOccupFilterSession(group.Get(), project.Get(), &second), S_OK);
  EXPECT_EQ(second->StartSession(plain.Get(), log.Get()), S_FALSE);
  EXPECT_EQ(static_cast<TOccupFilterSession*>(second.Get())->GetState(), CThread::kNotStarted);
}

}  // namespace

namespace {

// The job's points go by name: two point objects of one name (a point
// imported twice) are one point of the raw-filter task, as they are one
// point of a processing task.
TEST_F(OccupationFilterAgentTest, TheTaskKnowsPointsByNameAsTheJobDoes) {
  ComPtr<IPropertyObjectSet> group;
  KVCoCreatePropertyObjectSet(nullptr, &group);
  const char* occupation_names[] = {"07590920.05o", "07590920.05o 2"};
  // Each pass makes its own point object, yet both points are named 0759; only the occupation
  // names differ. The task writer therefore has to merge by name, since comparing object identity
  // would give two points.
  for (int k = 0; k < 2; ++k) {
    ComPtr<IPropertyObject> point, occupation;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &point), S_OK);
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostGpsOccupation, env.Get(), &occupation), S_OK);
    fixture.Adopt(point.Get());
    fixture.Adopt(occupation.Get());
    point->set_Value(1, TStoredBinValue::Text("0759"), 0, 0, nullptr);
    point->set_Object(50, project.Get(), 0, nullptr, -1);
    occupation->set_Value(1, TStoredBinValue::Text(occupation_names[k]), 0, 0, nullptr);
    occupation->set_Object(2, point.Get(), 0, nullptr, -1);
    occupation->set_Object(50, project.Get(), 0, nullptr, -1);
    // Insertion order matters here: the sections OCCUP:1 and OCCUP:2 are expected in the order of
    // occupation_names.
    group->insert(occupation.Get(), 0, nullptr, -1);
  }
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateOccupFilterSession(group.Get(), project.Get(), &session), S_OK);
  session->StartSession(env.Get(), log.Get());  // no raw data to export: the task is written all the same
  // Opened in binary mode so that the line ends stay as \r\n, which the searches below contain
  // literally.
  std::ifstream in(std::string(static_cast<TOccupFilterSession*>(session.Get())->RunFolder()) + "RawSieve.ini",
                   std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream task;
  task << in.rdbuf();
  const std::string text = task.str();
  EXPECT_NE(text.find("NumPoints=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[POINT:1]\r\nName=0759\r\n"), std::string::npos) << text;
  // The count alone would not catch a stray second section, so its absence is checked as well.
  EXPECT_EQ(text.find("[POINT:2]"), std::string::npos) << text;
  // Both occupations must refer to Point=1; a writer that dropped the second point but kept its
  // number would leave the second occupation pointing at nothing.
  for (const char* occupation : {"[OCCUP:1]\r\nName=07590920.05o\r\nPoint=1\r\n",
                                 "[OCCUP:2]\r\nName=07590920.05o 2\r\nPoint=1\r\n"})
    EXPECT_NE(text.find(occupation), std::string::npos) << occupation << " in\n" << text;
}

}  // namespace
