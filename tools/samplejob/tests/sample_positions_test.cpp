// The positioned copy's made-up points: placed from 3040 by the set-up's
// angles and distances (checked with GeographicLib's GeodSolve, an outside
// program, solving the inverse problem) and at the heights the level
// readings carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/framework/environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "tools/samplejob/sample_positions.h"

namespace {

// The sample's set-up with its backsight and one shot, and its level run.
const char kSetUp[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">positions.kvp</p></obj>
  <obj class="Point" h="11"><p id="1">3040</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">STN1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="13"><p id="1">T1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="16"><p id="1">BM1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="17"><p id="1">TP1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="18"><p id="1">BM2</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="40"><p id="3">1.562</p><ref id="2" h="12"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="41">
    <p id="73">1</p><p id="5">1.8</p><p id="7">0</p><p id="10">1.5712326591078953</p><p id="11">142.318</p>
    <ref id="2" h="11"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="42">
    <p id="73">0</p><p id="5">1.5</p><p id="7">0.8726646259971648</p><p id="10">1.563291411011321</p><p id="11">23.417</p>
    <ref id="2" h="13"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelRun" h="50"><p id="1">Run 1</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="51"><p id="63">1</p><p id="10">1.4325</p><p id="11">32.1</p><p id="102">68.512</p><ref id="2" h="16"/><ref id="23" h="50"/><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="52"><p id="63">2</p><p id="10">1.1873</p><p id="11">30.8</p><ref id="2" h="17"/><ref id="23" h="50"/><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="53"><p id="63">1</p><p id="10">1.5502</p><p id="11">28.4</p><ref id="2" h="17"/><ref id="23" h="50"/><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="54"><p id="63">2</p><p id="10">0.9821</p><p id="11">29.9</p><ref id="2" h="18"/><ref id="23" h="50"/><ref id="50" h="1"/></obj>
</objects>)";

// Latitude and longitude in degrees, then height in metres.
constexpr double k3040[3] = {35.13206614047, 139.62430213017, 75.8027};

// GeodSolve's inverse answer: azimuth at the first point and distance.
bool Inverse(double lat1, double lon1, double lat2, double lon2, double* azimuth, double* distance) {
  char command[256];
  // Fifteen decimals keep rounding of the degrees far below the tolerances used here. Four such
  // numbers and the command take about 110 characters, well within the buffer.
  std::snprintf(command, sizeof command, "echo '%.15f %.15f %.15f %.15f' | GeodSolve -i -p 9", lat1, lon1, lat2,
                lon2);
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return false;
  double azi2 = 0;
  // The tool prints the azimuth at the first point, the azimuth at the second and then the
  // distance; the middle one is read only to get past it.
  const int read = std::fscanf(pipe, "%lf %lf %lf", azimuth, &azi2, distance);
  // pclose comes first in the condition so that the pipe is closed even when too little was read.
  // A tool that exits with an error counts as a failure too.
  return pclose(pipe) == 0 && read == 3;
}

// Each test gets its own environment and freshly loaded objects, so one that empties a value
// doesn't disturb the others. The load is checked with EXPECT because ASSERT can't return from a
// constructor.
struct SamplePositionsTest : ::testing::Test {
  SamplePositionsTest() {
    RegisterHostObjectModel();
    KVCoCreateEnvironment(true, &env);
    EXPECT_EQ(fixture.Load(kSetUp, env.Get()), S_OK) << fixture.Error();
  }
  // Reads the objects anew on each call, so a test may change one first. The numbers are the `h`
  // handles in kSetUp. A full result holds STN1, T1, BM1, TP1 and BM2 in that order, which the
  // tests index by position.
  std::vector<SamplePosition> Positions(std::string& error) {
    return SamplePositionsFrom(k3040[0], k3040[1], k3040[2], fixture.Object(40),
                               {fixture.Object(41), fixture.Object(42)},
                               {fixture.Object(51), fixture.Object(52), fixture.Object(53), fixture.Object(54)}, error);
  }
  // Declared before the fixture, so it is destroyed after it and outlives the objects loaded into
  // it.
  ComPtr<IUnknown> env;
  THostFixture fixture;
};

TEST_F(SamplePositionsTest, TheSetUpAndItsShotsFollowTheAnglesAndDistances) {
  // Checked first because Inverse only answers false when the tool can't be run, which would not
  // say why.
  ASSERT_EQ(std::system("GeodSolve --version > /dev/null"), 0) << "GeographicLib's GeodSolve (geographiclib-tools) is missing";
  std::string error;
  const std::vector<SamplePosition> p = Positions(error);
  ASSERT_EQ(p.size(), 5u) << error;
  EXPECT_EQ(p[0].name, "STN1");
  EXPECT_EQ(p[1].name, "T1");
  double azimuth = 0, distance = 0;
  // 3040 lies due north of STN1, the backsight's horizontal distance away.
  ASSERT_TRUE(Inverse(p[0].latitude, p[0].longitude, k3040[0], k3040[1], &azimuth, &distance));
  // North may come out just under a full turn; remainder folds 359.99999999 to about -0.00000001,
  // so both sides of zero pass.
  EXPECT_NEAR(std::remainder(azimuth, 360.0), 0.0, 1e-7);
  // The tolerance is tight enough to tell horizontal from slope distance: they differ here by
  // about 0.0000135 m.
  EXPECT_NEAR(distance, 142.318 * std::sin(1.5712326591078953), 1e-6);
  EXPECT_NEAR(p[0].height, 75.8027 + 1.8 - 142.318 * std::cos(1.5712326591078953) - 1.562, 1e-9);
  // T1 at the shot's horizontal angle (50 degrees) from STN1.
  ASSERT_TRUE(Inverse(p[0].latitude, p[0].longitude, p[1].latitude, p[1].longitude, &azimuth, &distance));
  // The shot's 0.8726646259971648 radians are 50 degrees.
  EXPECT_NEAR(azimuth, 50.0, 1e-7);
  EXPECT_NEAR(distance, 23.417 * std::sin(1.563291411011321), 1e-6);
  // The target stands about 0.1757 m above the instrument's axis, which puts T1 at about 76.3405
  // m.
  EXPECT_NEAR(p[1].height, p[0].height + 1.562 + 23.417 * std::cos(1.563291411011321) - 1.5, 1e-9);
}

TEST_F(SamplePositionsTest, TheLevelRunCarriesItsHeightsEastward) {
  std::string error;
  const std::vector<SamplePosition> p = Positions(error);
  ASSERT_EQ(p.size(), 5u) << error;
  // Written out as sums to show how each height follows from the one before: TP1 comes to 68.7572
  // m and BM2 to 69.3253 m.
  const struct {
    const char* name;
    double height;
  } expected[] = {{"BM1", 68.512}, {"TP1", 68.512 + 1.4325 - 1.1873}, {"BM2", 68.512 + 1.4325 - 1.1873 + 1.5502 - 0.9821}};
  for (size_t i = 0; i < 3; ++i) {
    // The offset of 2 skips STN1 and T1, which come before the level run's points.
    EXPECT_EQ(p[2 + i].name, expected[i].name);
    EXPECT_NEAR(p[2 + i].height, expected[i].height, 1e-9) << expected[i].name;
  }
  // Only the eastward order is checked here, not the length of the legs, 62.9 m and 58.3 m.
  EXPECT_GT(p[3].longitude, p[2].longitude);
  EXPECT_GT(p[4].longitude, p[3].longitude);
}

TEST_F(SamplePositionsTest, AMissingValueGivesNoPositionsAndSaysWhy) {
  // Empties the backsight's slope distance. The level run is still complete, yet no point of it
  // may come back: the result is all or nothing.
  fixture.Object(41)->SetEmpty(11, -1, 0, nullptr);
  std::string error;
  EXPECT_TRUE(Positions(error).empty());
  EXPECT_NE(error.find("backsight"), std::string::npos) << error;
}

}  // namespace
