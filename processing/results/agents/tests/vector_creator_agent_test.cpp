// The vector creator registered in a job's environment, driven the way the
// host drives it: imports, deletions, occupation events and option changes
// in committed contexts. Its changes join the context that caused them and
// undo with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_rinex_import.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/options/processing_options.h"
#include "processing/results/agents/tests/agent_test_support.h"
#include "processing/results/agents/vector_creator.h"
#include "processing/results/dops/tests/imported_occupations.h"

namespace {

using kvresults::testing::Epochs;
using kvresults::testing::ImportedOccupationTest;
using kvresults::testing::MembersOf;
using kvresults::testing::ObservationRinex;
using kvresults::testing::SegmentedRinex;
namespace fs = std::filesystem;

// Seconds since the GPS epoch of 1980-01-06, without leap seconds: 9218 days of 86400 s. It is day
// 92 of 2005, the day that the sample file names carry (0759 092 0 .05o).
constexpr uint32_t kDayStart = 796'435'200;  // 2005-04-02 00:00:00 GPS
// What an id means depends on the class that holds it: 10 is the end of an occupation here, while
// the kinematic import test writes the time of an event under the same number.
constexpr int32_t kPropName = 1, kPropPoint = 2, kPropEndPoint = 4, kPropStart = 9, kPropEnd = 10,
                  kPropPointFlags = 14, kPropKind = 15, kPropFlags = 46, kPropSource = 51, kPropReceiver = 53,
                  kPropEnabled = 99;
// Ids on the options object, numbered apart from the property ids above. The minimum time is in
// seconds, the maximum length in kilometres.
constexpr int32_t kOptMinTimeType = 10, kOptMinTime = 11, kOptEnableKinematic = 12, kOptMaxBLLen = 42,
                  kOptEnableGo = 45;


// Each test gets a fresh job with one registered creator. A test changes something through
// InContext, which lets the agent react at the commit, and then looks at the job's observations.
// Undo and Redo move over whole commits, so they carry the agent's work along with its cause.
class VectorCreatorAgentTest : public ImportedOccupationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateProcessingOptions(&options), S_OK);
    // These four settings are made without a context and before the agent exists, so they are the
    // starting state and not a step that a test could undo.
    SetOption<uint8_t>(kOptMinTimeType, 1, nullptr);  // a fixed minimum time
    SetOption<unsigned long>(kOptMinTime, 60, nullptr);
    SetOption<uint8_t>(kOptEnableKinematic, 1, nullptr);
    SetOption<uint8_t>(kOptEnableGo, 1, nullptr);
    // Init is called through the class pointer, while registering and unregistering take the
    // interface kept in creator.
    auto* made = new CComObject<TVectorCreator>();
    creator = ComPtr<IEnvironmentAgent>(static_cast<IEnvironmentAgent*>(made));
    // Init comes before registration so that the agent has its job and options when the first
    // context closes. It gets the same index object that the tests later query or hand to a
    // processing run.
    ASSERT_EQ(made->Init(job.Get(), options.Get(), env.Get(), index.get()), S_OK);
    ASSERT_EQ(KVCoRegisterAgent(env.Get(), creator.Get()), S_OK);
  }
  void TearDown() override { KVCoUnregisterAgent(env.Get(), creator.Get()); }

  template <class V>
  void SetOption(int32_t id, V value, POExecutionContext* ctx) {
    // V has to be named by the caller, since a bare literal would make it an int: uint8_t serves
    // the switches, unsigned long the times and lengths. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(TComPropertyObject(options.Get()).set_value(id, TBinValue<V>(value), 0, ctx != nullptr, ctx), S_OK);
  }
  // A change of the user's, committed: the agents run as it closes.
  template <class F>
  void InContext(F change) {
    // One call makes one undo step. The agent's results exist only after Release, so expectations
    // about them belong after InContext and not inside the change.
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", env.Get(), true), S_OK);
    change(&ctx);
    ctx.Release(true, false);
  }
  // A null target moves by one committed step, so a test calls this once for each InContext or
  // import it wants to take back.
  void Undo() { ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK); }
  void Redo() { ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK); }

  ComPtr<IPropertyObject> Sample(const char* file) { return Import(fs::path(KV_SAMPLES_DIR) / "gnss" / file); }
  // Filters the job's members by class. CLSID_HostGpsObservation matches static vectors and
  // kinematic observations alike, which lets a test count both or show that neither exists.
  std::vector<ComPtr<IPropertyObject>> Observations(const GUID& clsid) {
    return MembersOf(job.Get(), kPropOwner, &clsid);
  }
  // Made without a context, so a point is part of the setting: no agent runs for it and a later
  // Undo leaves it in place.
  ComPtr<IPropertyObject> JobPoint(const char* name) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(kPropName, Text(name), 0, 0, nullptr);
    p->set_Object(kPropOwner, job.Get(), 0, nullptr, -1);
    return p;
  }
  // An occupation without raw data, of one receiver and source (so of one
  // file group), spanning two hours, made in the context.
  ComPtr<IPropertyObject> Occupation(IPropertyObject* point, POExecutionContext* ctx, const char* source = "S") {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    const TGPSTimeNS from(kDayStart, 0), to(kDayStart + 7200, 0);
    const uint8_t enabled = 1;
    // The values up to the owner are written without a context, so they make no undo steps of
    // their own.
    o->set_Value_raw(kPropStart, &from, 0, 0, nullptr);
    o->set_Value_raw(kPropEnd, &to, 0, 0, nullptr);
    o->set_Value_raw(6, &from, 0, 0, nullptr);
    o->set_Value_raw(kPropEnabled, &enabled, 0, 0, nullptr);
    o->set_Value(kPropReceiver, Text("R1"), 0, 0, nullptr);
    o->set_Value(kPropSource, Text(source), 0, 0, nullptr);
    // Without a point the occupation counts as kinematic when its group is classified.
    if (point != nullptr) o->set_Object(kPropPoint, point, 0, nullptr, -1);
    // The owner comes last and is the only change made in the context. The occupation thus enters
    // the job complete, and undoing the context takes it out again.
    o->set_Object(kPropOwner, job.Get(), 1, ctx, -1);
    return o;
  }
  // The kinds in the order of the list given. As the tests use them, 3 is static and 4 kinematic
  // in an ordinary group, while 5 is a stop and 6 a move in a stop-and-go group.
  static std::vector<int> Kinds(const std::vector<ComPtr<IPropertyObject>>& occupations) {
    std::vector<int> kinds;
    for (const auto& o : occupations) kinds.push_back(GetPropertyByte(o.Get(), kPropKind));
    return kinds;
  }

  ComPtr<IPropertyObject> options;
  // Shared ownership keeps the index alive after the agent is gone, which the last test relies on.
  std::shared_ptr<TOccupIndex> index = TOccupIndex::Create();
  ComPtr<IEnvironmentAgent> creator;
};

TEST_F(VectorCreatorAgentTest, TheSamplePairBecomesOneStaticVectorInPointNameOrderWithTheImport) {
  // The point that sorts last is imported first, so a vector that simply followed the import order
  // would run the wrong way and fail below.
  auto a3040 = Sample("30400920.05o");
  auto a0759 = Sample("07590920.05o");
  ASSERT_TRUE(a3040 && a0759);
  const auto vectors = Observations(CLSID_HostStaticVector);
  ASSERT_EQ(vectors.size(), 1u);
  IPropertyObject* v = vectors[0].Get();
  EXPECT_EQ(GetPropertyByte(v, kPropFlags), 1);
  EXPECT_EQ(TextAt(ObjectAt(v, 3).Get(), kPropName), "0759") << "the vector runs from the point that sorts first";
  EXPECT_EQ(TextAt(ObjectAt(v, 4).Get(), kPropName), "3040");
  EXPECT_EQ(MembersOf(v, 55).at(0).Get(), a0759.Get());
  // Read back instead of assumed, because the division below truncates: 3600 / 30 gives 120, but a
  // span of 3599 s gives 119.
  const uint32_t common_seconds = IPropertyObject_GetTime(v, 8).Seconds();
  EXPECT_NEAR(common_seconds, 3600, 1) << "the receivers' clocks drift by milliseconds";
  EXPECT_EQ(GetPropertyULong(v, 62), common_seconds / 30) << "the common seconds at 30 s";
  EXPECT_GE(GetPropertyByte(v, 63), 4);

  // Takes back only the second import. The first occupation stays, but with no partner there is no
  // vector.
  Undo();
  EXPECT_TRUE(Observations(CLSID_HostStaticVector).empty()) << "the vector went with the import that made it";
  Redo();
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

TEST_F(VectorCreatorAgentTest, AnOccupationWhoseTimesChangeRefreshesAndRetestsItsVectors) {
  auto a0759 = Sample("07590920.05o");
  auto a3040 = Sample("30400920.05o");
  ASSERT_TRUE(a0759 && a3040);
  const auto v = Observations(CLSID_HostStaticVector).at(0);
  const TGPSTimeNS start = IPropertyObject_GetTime(a3040.Get(), kPropStart);
  auto shorten = [&](uint32_t seconds, POExecutionContext* ctx) {
    // Counted from the occupation's own start, nanoseconds included, so the span is exactly the
    // given number of seconds.
    const TGPSTimeNS end(start.Seconds() + seconds, start.Nanoseconds());
    a3040->set_Value_raw(kPropEnd, &end, 0, 1, ctx);
    a3040->set_Value_raw(7, &end, 0, 1, ctx);
  };
  InContext([&](POExecutionContext* ctx) { shorten(600, ctx); });
  ASSERT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
  // Read through the handle taken before the change: 600 s still exceeds the minimum of 60 s, so
  // the existing vector is updated in place.
  EXPECT_NEAR(IPropertyObject_GetTime(v.Get(), 8).Seconds(), 600, 1) << "the common span follows the times";
  EXPECT_EQ(GetPropertyULong(v.Get(), 62), IPropertyObject_GetTime(v.Get(), 8).Seconds() / 30);

  InContext([&](POExecutionContext* ctx) { SetOption<unsigned long>(kOptMinTime, 900, ctx); });
  EXPECT_TRUE(Observations(CLSID_HostStaticVector).empty()) << "ten minutes are below the minimum now";
  InContext([&](POExecutionContext* ctx) { shorten(1200, ctx); });
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u) << "twenty minutes pair again";
  // Three undos for three commits: the 1200 s span, the 900 s minimum and the 600 s span. The
  // first handle then shows the full hour again, so undo brings back the same object with its old
  // values.
  Undo();
  Undo();
  Undo();
  EXPECT_NEAR(IPropertyObject_GetTime(v.Get(), 8).Seconds(), 3600, 1);
}

TEST_F(VectorCreatorAgentTest, AFileGroupIsReclassifiedWhenItsOccupationsComeAndGo) {
  auto p1 = JobPoint("P1"), p2 = JobPoint("P2");
  std::vector<ComPtr<IPropertyObject>> group;
  InContext([&](POExecutionContext* ctx) {
    group.push_back(Occupation(p1.Get(), ctx));
    group.push_back(Occupation(nullptr, ctx));
    group.push_back(Occupation(nullptr, ctx));
  });
  EXPECT_EQ(Kinds(group), (std::vector<int>{3, 4, 4})) << "one on a point: static and kinematic";
  // The new occupation changes the kind of the three already there, so classification covers the
  // whole group and not just the newcomer.
  InContext([&](POExecutionContext* ctx) { group.push_back(Occupation(p2.Get(), ctx)); });
  EXPECT_EQ(Kinds(group), (std::vector<int>{5, 6, 6, 5})) << "a second point makes it stop-and-go";
  EXPECT_TRUE(Observations(CLSID_HostGpsObservation).empty()) << "stops and moves never pair with each other";

  // With two points but only one occupation left without a point, the group stops being
  // stop-and-go. The kinds of the others change in the same commit, and the pairing follows from
  // the new kinds.
  InContext([&](POExecutionContext* ctx) { group[2]->DestroyObject(1, ctx); });
  EXPECT_EQ(Kinds({group[0], group[1], group[3]}), (std::vector<int>{3, 4, 3}));
  const auto vectors = Observations(CLSID_HostStaticVector);
  ASSERT_EQ(vectors.size(), 1u) << "the two static occupations pair now";
  EXPECT_EQ(TextAt(ObjectAt(vectors[0].Get(), 3).Get(), kPropName), "P1");

  Undo();
  EXPECT_EQ(Kinds({group[0], group[1], group[3]}), (std::vector<int>{5, 6, 5}));
  EXPECT_TRUE(Observations(CLSID_HostGpsObservation).empty());
  // This takes back the occupation on P2, so the list below has the restored group[2] in place of
  // group[3].
  Undo();
  EXPECT_EQ(Kinds({group[0], group[1], group[2]}), (std::vector<int>{3, 4, 4}));
}

TEST_F(VectorCreatorAgentTest, OptionChangesRecheckAndRebuildTheirObservations) {
  auto a0759 = Sample("07590920.05o");
  auto a3040 = Sample("30400920.05o");
  // Ten epochs 30 s apart, from 0 to 270 s; the last argument makes the file kinematic.
  auto roam = ImportText("ROAM.05o", ObservationRinex("ROAM", 30000, Epochs(0, 30000, 10), true));
  ASSERT_TRUE(a0759 && a3040 && roam);
  ASSERT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
  ASSERT_EQ(Observations(CLSID_HostKinematicObservation).size(), 3u) << "the rover alone and against each station";

  // A longer minimum time re-tests the static pairs only.
  InContext([&](POExecutionContext* ctx) { SetOption<unsigned long>(kOptMinTime, 7200, ctx); });
  // The stations share 3600 s, less than the 7200 s now asked for. The rover's 270 s is shorter
  // still, yet its observations stay, because the minimum time is not applied to them.
  EXPECT_TRUE(Observations(CLSID_HostStaticVector).empty());
  EXPECT_EQ(Observations(CLSID_HostKinematicObservation).size(), 3u);
  Undo();
  ASSERT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
  // MinTime belongs to the class and not to the interface, hence the cast. The 60 is the value
  // from SetUp.
  EXPECT_EQ(static_cast<TVectorCreator*>(creator.Get())->MinTime(), 60u) << "the agent's copy follows the undo";

  // A maximum length removes the plain kinematic observations too; the
  // vector the user excluded from processing stays.
  const auto vector = Observations(CLSID_HostStaticVector).at(0);
  // Both changes share one context, so the vector is already excluded when the agent applies the
  // length limit at the commit.
  InContext([&](POExecutionContext* ctx) {
    vector->set_Value(kPropFlags, Of(kBinUnsigned, uint8_t{0}), 0, 1, ctx);
    SetOption<unsigned long>(kOptMaxBLLen, 1, ctx);
  });
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
  // The observation of the rover alone goes as well, although it has no baseline that could be too
  // long.
  EXPECT_TRUE(Observations(CLSID_HostKinematicObservation).empty());
  Undo();
  EXPECT_EQ(Observations(CLSID_HostKinematicObservation).size(), 3u);
  InContext([&](POExecutionContext* ctx) { SetOption<unsigned long>(kOptMaxBLLen, 1, ctx); });
  EXPECT_TRUE(Observations(CLSID_HostGpsObservation).empty()) << "3.3 km is longer than 1 km";
  // The limit of 10 km admits the 3.3 km pair again. Raising the limit rebuilds static vectors
  // only, unlike the stop-and-go switch, which also brings its kinematic observations back.
  InContext([&](POExecutionContext* ctx) { SetOption<unsigned long>(kOptMaxBLLen, 10, ctx); });

  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u) << "the static pair is built again";
  EXPECT_TRUE(Observations(CLSID_HostKinematicObservation).empty()) << "the kinematic ones are not";
  Undo();
  Undo();
}

// What the agent builds of a kinematic file is what a processing run takes
// as a fan: one ray per element from the station to the element's point,
// the event among them.
TEST_F(VectorCreatorAgentTest, AnImportedKinematicFileBecomesAFanOfTheProcessingJob) {
  auto a0759 = Sample("07590920.05o");
  ASSERT_TRUE(a0759);
  const std::string roam_file = (folder / "ROAM.05o").string();
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before it is read back.
  std::ofstream(roam_file) << ObservationRinex("ROAM", 30000, Epochs(0, 30000, 6), true);
  kv::gnssraw::RinexSource source;
  std::string error;
  ASSERT_TRUE(ReadRinexFiles(roam_file, {}, &source, &error)) << error;
  // The import is spelled out here because the event has to be attached before the context closes;
  // the agent then finds the occupation and its event together.
  InContext([&](POExecutionContext* ctx) {
    RinexImportResult result;
    ASSERT_EQ(ImportRinexSource(job.Get(), env.Get(), source, ctx, &result), S_OK);
    ASSERT_EQ(result.occupations.size(), 1u);
    fixture.Adopt(result.occupations[0].Get());
    // The receiver's event mark, imported with its file.
    ComPtr<IPropertyObject> mark = New(CLSID_HostGpsEvent);
    mark->set_Value(kPropName, Text("hydrant"), 0, 0, nullptr);
    // 75 s falls between two epochs of the 30 s grid, so the event gives a ray of its own instead
    // of sharing one with an epoch.
    const TGPSTimeNS at(kDayStart + 75, 0);
    mark->set_Value_raw(10, &at, 0, 0, nullptr);
    mark->set_Object(41, result.occupations[0].Get(), 0, nullptr, -1);
  });

  TProcJob proc;
  TJobRunInputs run;
  run.project = job.Get();
  run.index = index.get();
  ASSERT_EQ(proc.CollectVectorsAndFans(run), S_OK);
  // The agent also makes an observation of the rover alone, but without a station that one yields
  // no fan.
  ASSERT_EQ(proc.kinematic_fans.size(), 1u);
  const TProcFan& fan = proc.kinematic_fans.begin()->second;
  EXPECT_EQ(fan.base_point.get(), ObjectAt(a0759.Get(), kPropPoint).Get());
  EXPECT_EQ(fan.rays.size(), 7u) << "six epochs and the event";
  // The event's ray is counted twice over: it is one of the seven in rays and is listed again in
  // event_rays.
  EXPECT_EQ(fan.has_event_rays, 1);
  EXPECT_EQ(fan.event_rays.size(), 1u);
}

// A file that stops on two points and moves in between is a stop-and-go
// group: its stops pair with a station as stop-and-go vectors, its moves
// as stop-and-go kinematic observations, and switching stop-and-go off
// takes the moves' observations and points away.
TEST_F(VectorCreatorAgentTest, AStopAndGoFileFollowsTheStopAndGoOption) {
  auto a0759 = Sample("07590920.05o");
  ASSERT_TRUE(a0759);
  // An empty name marks a move. In seconds the file stops at 0 to 90, moves at 120 to 180, stops
  // at 210 to 300 and moves at 330 to 390. Each stop lasts 90 s, enough for the 60 s minimum.
  const std::string text = SegmentedRinex("STA", 30000,
                                          {{"STA", Epochs(0, 30000, 4)},
                                           {"", Epochs(120000, 30000, 3)},
                                           {"STB", Epochs(210000, 30000, 4)},
                                           {"", Epochs(330000, 30000, 3)}});
  const std::string file = (folder / "SG.05o").string();
  std::ofstream(file) << text;
  kv::gnssraw::RinexSource source;
  std::string error;
  ASSERT_TRUE(ReadRinexFiles(file, {}, &source, &error)) << error;
  RinexImportResult result;
  InContext([&](POExecutionContext* ctx) {
    ASSERT_EQ(ImportRinexSource(job.Get(), env.Get(), source, ctx, &result), S_OK);
  });
  for (const auto& o : result.occupations) fixture.Adopt(o.Get());
  ASSERT_EQ(result.occupations.size(), 4u);
  EXPECT_EQ(Kinds(result.occupations), (std::vector<int>{5, 6, 5, 6}));
  std::vector<int> flags;
  for (const auto& o : Observations(CLSID_HostGpsObservation)) flags.push_back(GetPropertyByte(o.Get(), kPropFlags));
  // The order of the job's members is not part of what is tested, so the flags are sorted before
  // the comparison.
  std::sort(flags.begin(), flags.end());
  // 9 marks the vector of a stop and 13 the observation of a move. The count is 2 stops with one
  // vector each plus 2 moves with two observations each, six in all.
  EXPECT_EQ(flags, (std::vector<int>{9, 9, 13, 13, 13, 13})) << "two stops; two moves alone and on the station";
  size_t stop_and_go_points = 0;
  for (const auto& p : MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint))
    if (GetPropertyULong(p.Get(), kPropPointFlags) == 12) ++stop_and_go_points;
  // Two moves of three epochs make six points, not twelve: the observation of a move alone and the
  // one against the station share their points.
  EXPECT_EQ(stop_and_go_points, 6u) << "one point per epoch of the moves";

  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptEnableGo, 0, ctx); });
  flags.clear();
  for (const auto& o : Observations(CLSID_HostGpsObservation)) flags.push_back(GetPropertyByte(o.Get(), kPropFlags));
  EXPECT_EQ(flags, (std::vector<int>{9, 9})) << "the stops stay";
  for (const auto& p : MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint))
    EXPECT_NE(GetPropertyULong(p.Get(), kPropPointFlags), 12u) << TextAt(p.Get(), kPropName);
  Undo();
  EXPECT_EQ(Observations(CLSID_HostGpsObservation).size(), 6u);
  // Two separate commits, so the agent removes the moves' observations at the first and has to
  // build them anew at the second.
  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptEnableGo, 0, ctx); });
  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptEnableGo, 1, ctx); });
  EXPECT_EQ(Observations(CLSID_HostGpsObservation).size(), 6u) << "switched on again, the moves are built again";
}

TEST_F(VectorCreatorAgentTest, SwitchingKinematicOffRemovesItsObservationsAndPoints) {
  auto a0759 = Sample("07590920.05o");
  auto roam = ImportText("ROAM.05o", ObservationRinex("ROAM", 30000, Epochs(0, 30000, 4), true));
  ASSERT_TRUE(a0759 && roam);
  const auto runs = Observations(CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 2u) << "the rover alone and against the station";
  // Either run may come first. The one with a member under 55 has a station; the rover alone has
  // none.
  const auto& based = MembersOf(runs[0].Get(), 55).empty() ? runs[1] : runs[0];
  const auto rays = MembersOf(based.Get(), 61);
  ASSERT_EQ(rays.size(), 4u);
  const auto kept = ObjectAt(rays[0].Get(), 2);
  // 0x4 is the mark of a kinematic point and 0x100 stands for some other use. It is written
  // without a context, so the Undo below reverses only the option change and returns to this
  // value.
  const uint32_t surveyed = 0x4 | 0x100;
  kept->set_Value_raw(kPropPointFlags, &surveyed, 0, 0, nullptr);
  const size_t points = MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint).size();

  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptEnableKinematic, 0, ctx); });
  EXPECT_TRUE(Observations(CLSID_HostKinematicObservation).empty());
  // Four epochs gave four points and one of them has another use, so three are deleted. That one
  // goes from 0x104 to 0x100.
  EXPECT_EQ(MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint).size(), points - 3)
      << "points that were only kinematic points go";
  EXPECT_EQ(GetPropertyULong(kept.Get(), kPropPointFlags), 0x100u) << "a point with another use loses the mark";

  Undo();
  EXPECT_EQ(Observations(CLSID_HostKinematicObservation).size(), 2u);
  EXPECT_EQ(MembersOf(job.Get(), kPropOwner, &CLSID_HostPoint).size(), points);
  EXPECT_EQ(GetPropertyULong(kept.Get(), kPropPointFlags), surveyed);
}

TEST_F(VectorCreatorAgentTest, TheAutomaticRuleNeedsRawDataAndTheRuleSwitchRebuilds) {
  // 0 selects the automatic rule and 1 the fixed minimum time that SetUp chose.
  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptMinTimeType, 0, ctx); });
  auto p1 = JobPoint("P1"), p2 = JobPoint("P2");
  InContext([&](POExecutionContext* ctx) {
    Occupation(p1.Get(), ctx, "one");
    Occupation(p2.Get(), ctx, "two");
  });
  EXPECT_TRUE(Observations(CLSID_HostGpsObservation).empty())
      << "without raw data there is no satellite to count: two hours are not enough";
  // Changing the rule tests the pairs again without any change to the occupations: 7200 s against
  // the fixed 60 s is enough.
  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptMinTimeType, 1, ctx); });
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u) << "the fixed minimum time needs none";
  InContext([&](POExecutionContext* ctx) { SetOption<uint8_t>(kOptMinTimeType, 0, ctx); });
  EXPECT_TRUE(Observations(CLSID_HostGpsObservation).empty());
  Undo();
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

TEST_F(VectorCreatorAgentTest, OccupationEventsDropAndRebuildItsObservations) {
  auto p1 = JobPoint("P1"), p2 = JobPoint("P2");
  ComPtr<IPropertyObject> a, b;
  InContext([&](POExecutionContext* ctx) {
    a = Occupation(p1.Get(), ctx, "one");
    b = Occupation(p2.Get(), ctx, "two");
  });
  // Holding the old vector keeps its address in use, so a different pointer after the event does
  // prove a new object.
  const auto before = Observations(CLSID_HostStaticVector);
  ASSERT_EQ(before.size(), 1u);
  for (int32_t code : {88, 17}) {
    // SendEvent is given no context, yet the agent's reaction belongs to the one that is open, as
    // the Undo below shows. Undo also returns the original vector, so both codes start from the
    // same state.
    InContext([&](POExecutionContext*) { b->SendEvent(code, 0, 0, nullptr, 0); });
    const auto after = Observations(CLSID_HostStaticVector);
    ASSERT_EQ(after.size(), 1u) << code;
    EXPECT_NE(after[0].Get(), before[0].Get()) << code << ": a new observation";
    Undo();
    ASSERT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
    EXPECT_EQ(Observations(CLSID_HostStaticVector)[0].Get(), before[0].Get()) << code;
  }
  // Switched off, then on again: the pair is made anew.
  InContext([&](POExecutionContext* ctx) { b->set_Value(kPropEnabled, Of(kBinUnsigned, uint8_t{0}), 0, 1, ctx); });
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u) << "switching off alone removes nothing";
  // Removed by hand because switching off leaves the vector in place; only with the pair missing
  // can switching on show that it is built again.
  InContext([&](POExecutionContext* ctx) { before[0]->DestroyObject(1, ctx); });
  InContext([&](POExecutionContext* ctx) { b->set_Value(kPropEnabled, Of(kBinUnsigned, uint8_t{1}), 0, 1, ctx); });
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

TEST_F(VectorCreatorAgentTest, AStaticVectorThatLosesAnEndIsRemoved) {
  auto p1 = JobPoint("P1"), p2 = JobPoint("P2");
  InContext([&](POExecutionContext* ctx) {
    Occupation(p1.Get(), ctx, "one");
    Occupation(p2.Get(), ctx, "two");
  });
  const auto v = Observations(CLSID_HostStaticVector).at(0);
  // The cleared end and the removal that follows from it are one step, so a single Undo brings
  // back both.
  InContext([&](POExecutionContext* ctx) { v->set_Object(kPropEndPoint, nullptr, 1, ctx, -1); });
  EXPECT_TRUE(Observations(CLSID_HostStaticVector).empty());
  Undo();
  EXPECT_EQ(Observations(CLSID_HostStaticVector).size(), 1u);
}

TEST_F(VectorCreatorAgentTest, TheIndexFollowsOwnersAndForgetsTheJobWithTheAgent) {
  auto p1 = JobPoint("P1");
  ComPtr<IPropertyObject> a;
  InContext([&](POExecutionContext* ctx) { a = Occupation(p1.Get(), ctx); });
  // The set is the index's own and is read through this one pointer to the end of the test. It
  // remains valid while empty, so the count can drop to 0 and rise again.
  IPropertyObjectSet* group = index->GetGroup(a.Get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->count(), 1u);
  InContext([&](POExecutionContext* ctx) { a->set_Object(kPropOwner, nullptr, 1, ctx, -1); });
  EXPECT_EQ(group->count(), 0u) << "an occupation that left the job left its group";
  Undo();
  // Undo runs no agent: the occupation is entered again when asked for.
  EXPECT_EQ(index->GetGroup(a.Get()), group);
  EXPECT_EQ(group->count(), 1u);

  KVCoUnregisterAgent(env.Get(), creator.Get());
  // Drops the fixture's reference after the agent has been unregistered. The index itself lives on
  // in the fixture, so the group can still be read.
  creator.Reset();
  EXPECT_EQ(group->count(), 0u) << "the agent's job is forgotten with the agent";
}

}  // namespace
