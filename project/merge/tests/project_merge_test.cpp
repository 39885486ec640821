#include <gtest/gtest.h>

#include "project/merge/insert_steps.h"
#include "project/merge/project_merge.h"
#include "project/merge/tests/merge_test_support.h"

namespace {

// The project (100) and a job (1) with the same configuration: grid "UTM",
// metres, mode 1 of the modes 1 and 2, a grid-to-ground object not in use
// and a localization each. The job brings two points on its layers "0" and
// "Fences" and a localization pair from the project's P1 to its own Q1.
const char kTwoJobs[] = R"(<objects>
  <obj class="GridSystem" h="300"><p id="1">UTM</p></obj>
  <obj class="Project" h="100">
    <p id="1">/jobs/main.kvp</p><p id="20">3</p><p id="39">1</p><p id="28">UTM</p><p id="31">Meters</p>
    <ref id="30" h="110"/><ref id="25" h="111"/>
  </obj>
  <obj class="GridToGround" h="110"><p id="17">0</p><ref id="50" h="100"/></obj>
  <obj class="Localization" h="111"><p id="1">Localization</p><p id="14">1</p><ref id="50" h="100"/></obj>
  <obj class="Layer" h="101"><p id="1">0</p><ref id="50" h="100"/></obj>
  <obj class="Point" h="102"><p id="1">P1</p><ref id="50" h="100"/><ref id="64" h="101"/></obj>
  <obj class="Job" h="1">
    <p id="1">/jobs/east.job</p><p id="20">3</p><p id="39">1</p><p id="28">UTM</p><p id="31">Meters</p>
    <ref id="30" h="10"/><ref id="25" h="11"/>
  </obj>
  <obj class="GridToGround" h="10"><p id="17">0</p><ref id="50" h="1"/></obj>
  <obj class="Localization" h="11"><p id="1">East</p><p id="14">1</p><p id="17">1</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Fences</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">Q1</p><ref id="50" h="1"/><ref id="64" h="2"/></obj>
  <obj class="Point" h="5"><p id="1">Q2</p><ref id="50" h="1"/><ref id="64" h="3"/></obj>
  <obj class="LocalizationPair" h="6"><p id="3">P1</p><ref id="4" h="4"/><p id="5">0.25</p><ref id="50" h="1"/></obj>
</objects>
)";

class ProjectMergeTest : public MergeHostTest {
 protected:
  void SetUp() override {
    MergeHostTest::SetUp();
    ASSERT_EQ(fixture.Load(kTwoJobs, env.Get()), S_OK) << fixture.Error();
    project = fixture.Object(100);
    job = fixture.Object(1);
    ASSERT_EQ(ctx.Init("Insert", env.Get(), true), S_OK);
  }
  void TearDown() override {
    ctx.Release(true, false);
    MergeHostTest::TearDown();
  }
  HRESULT Merge(uint32_t flags = 6) { return merge.Insert(project, job, flags, &ctx); }
  void SetU32(IPropertyObject* o, int32_t id, uint32_t v) {
    ASSERT_EQ(o->set_Value(id, TStoredBinValue::Of(kBinUnsigned, v), 0, 0, nullptr), S_OK);
  }
  ComPtr<IPropertyObject> Right(IPropertyObject* owner, const char* name, uint32_t bits) {
    ComPtr<IPropertyObject> right = New(CLSID_RemoteUsersRights);
    EXPECT_EQ(right->set_Value(kRemoteName, TStoredBinValue::Text(name), 0, 0, nullptr), S_OK);
    EXPECT_EQ(right->set_Value(kRemoteRights, TStoredBinValue::Of(kBinUnsigned, bits), 0, 0, nullptr), S_OK);
    EXPECT_EQ(right->set_Object(kPropOwner, owner, 0, nullptr, -1), S_OK);
    return right;
  }

  TProjectMerge merge;
  IPropertyObject* project = nullptr;
  IPropertyObject* job = nullptr;
  POExecutionContext ctx;
};

TEST_F(ProjectMergeTest, EqualConfigurationsMergeTheObjectsWithoutAsking) {
  ASSERT_EQ(Merge(), S_OK);
  EXPECT_EQ(DialogPrompts(), 0u);
  IPropertyObject *q1 = fixture.Object(4), *q2 = fixture.Object(5);
  EXPECT_EQ(Object(q1, kPropOwner).Get(), project);
  EXPECT_EQ(Object(q2, kPropOwner).Get(), project);
  EXPECT_EQ(Object(q1, 64).Get(), fixture.Object(101)) << "the job's layer 0 is the project's";
  EXPECT_EQ(Text(q2, 64), "Fences");
  EXPECT_EQ(Text(q1, 51), "/jobs/east.job") << "the imported-job record is the source";
  auto records = Members(project, CLSID_HostSourceRecord);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Object(q1, 51).Get(), records[0].Get());
  EXPECT_TRUE(Destroyed(job));
  EXPECT_FALSE(Object(fixture.Object(10), kPropOwner)) << "the job's grid-to-ground object is dropped";
  EXPECT_EQ(U32(project, 39), 1u);
}

TEST_F(ProjectMergeTest, LocalizationPairsMoveInPointingAtTheProjectsPoints) {
  ASSERT_EQ(Merge(), S_OK);
  IPropertyObject* pair = fixture.Object(6);
  EXPECT_EQ(Object(pair, kPropOwner).Get(), project);
  EXPECT_EQ(Object(pair, 3).Get(), fixture.Object(102)) << "P1 found among the project's points";
  EXPECT_EQ(Object(pair, 4).Get(), fixture.Object(4));
  // The project had no pairs: it takes the job's localization settings, not its name.
  IPropertyObject* localization = fixture.Object(111);
  EXPECT_EQ(Text(localization, 1), "Localization");
  uint8_t in_use = 0;
  localization->get_Value_raw(17, &in_use, 0);
  EXPECT_EQ(in_use, 1);
}

TEST_F(ProjectMergeTest, WithoutConfigurationMergeThePairsStillMoveIn) {
  ASSERT_EQ(Merge(2), S_OK);
  EXPECT_EQ(Object(fixture.Object(6), kPropOwner).Get(), project);
}

TEST_F(ProjectMergeTest, RightsOfOneNameAreOrEdAndTheSourceRightEndsInNeitherProject) {
  ComPtr<IPropertyObject> mine = Right(project, "N", 1);
  ComPtr<IPropertyObject> theirs = Right(job, "N", 4);
  ComPtr<IPropertyObject> other = Right(job, "M", 2);
  ASSERT_EQ(Merge(), S_OK);
  EXPECT_EQ(U32(mine.Get(), kRemoteRights), 5u);
  EXPECT_FALSE(Object(theirs.Get(), kPropOwner));
  auto rights = Members(project, CLSID_RemoteUsersRights);
  ASSERT_EQ(rights.size(), 2u);
  EXPECT_EQ(rights[0].Get(), mine.Get());
  EXPECT_EQ(rights[1].Get(), other.Get());
}

struct DialogCase {
  const char* what;
  std::vector<const char*> answers;
  uint32_t flags;
  HRESULT result;
  uint32_t mode_after;
  size_t prompts;  // one per answer the dialog took
  bool job_merged;
};

class ConflictDialogTest : public ProjectMergeTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(ConflictDialogTest, TheUsersAnswerDecides) {
  const DialogCase& c = GetParam();
  SetU32(job, 39, 2);  // a value the project has differently: the row is not preselected
  for (const char* a : c.answers) Answer(a);
  EXPECT_EQ(Merge(c.flags), c.result);
  EXPECT_EQ(DialogPrompts(), c.prompts);
  EXPECT_EQ(U32(project, 39), c.mode_after);
  EXPECT_EQ(Destroyed(job), c.job_merged);
  EXPECT_EQ(Object(fixture.Object(4), kPropOwner).Get(), c.job_merged ? project : job);
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConflictDialogTest,
    ::testing::Values(DialogCase{"take the job's mode", {"Changes List=39", "OK"}, 6, S_OK, 2, 2, true},
                      DialogCase{"keep the project's mode", {"Changes List=", "OK"}, 6, S_OK, 1, 2, true},
                      DialogCase{"cancel", {"Cancel"}, 6, S_FALSE, 1, 1, false},
                      DialogCase{"silent keeps the project's", {}, 6 | 16, S_OK, 1, 0, true}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ProjectMergeTest, CancelChangesNothingInTheProject) {
  SetU32(job, 39, 2);
  Answer("Cancel");
  ASSERT_EQ(Merge(), S_FALSE);
  EXPECT_TRUE(Members(project, CLSID_HostSourceRecord).empty());
  EXPECT_EQ(Object(fixture.Object(6), kPropOwner).Get(), job);
  EXPECT_FALSE(Destroyed(fixture.Object(6)));
}

TEST_F(ProjectMergeTest, AModeTheProjectDoesNotAcceptIsNotTaken) {
  SetU32(project, 20, 1);
  SetU32(job, 39, 2);
  Answer("Changes List=39");
  Answer("OK");
  ASSERT_EQ(Merge(), S_OK);
  EXPECT_EQ(U32(project, 39), 1u);
}

TEST_F(ProjectMergeTest, MissingUnitsArePreselectedAndTakenWithoutAsking) {
  ASSERT_EQ(project->SetEmpty(31, -1, 0, nullptr), S_OK);
  ASSERT_EQ(Merge(), S_OK);
  EXPECT_EQ(DialogPrompts(), 0u);
  EXPECT_EQ(Text(project, 31), "Meters");
}

TEST_F(ProjectMergeTest, GridToGroundInUseInTheJobIsTakenWithItsOrigin) {
  IPropertyObject* theirs = fixture.Object(10);
  ASSERT_EQ(theirs->set_Value(17, TStoredBinValue::Of(kBinUnsigned, true), 0, 0, nullptr), S_OK);
  ASSERT_EQ(theirs->set_Value(2, TStoredBinValue::Text("P1"), 0, 0, nullptr), S_OK);
  ASSERT_EQ(theirs->set_Value(11, TStoredBinValue::Of(kBinFloat, 1.5), 0, 0, nullptr), S_OK);
  ASSERT_EQ(Merge(), S_OK);
  EXPECT_EQ(DialogPrompts(), 0u) << "the project's is not in use: preselected";
  IPropertyObject* mine = fixture.Object(110);
  EXPECT_EQ(Object(mine, 2).Get(), fixture.Object(102)) << "the origin named by the job, found in the project";
  double scale = 0;
  mine->get_Value_raw(11, &scale, 0);
  EXPECT_EQ(scale, 1.5);
}

TEST_F(ProjectMergeTest, WithoutACoordinateSystemGridToGroundIsSwitchedOff) {
  ASSERT_EQ(project->SetEmpty(28, -1, 0, nullptr), S_OK);
  ASSERT_EQ(job->SetEmpty(28, -1, 0, nullptr), S_OK);
  IPropertyObject* mine = fixture.Object(110);
  ASSERT_EQ(mine->set_Value(17, TStoredBinValue::Of(kBinUnsigned, true), 0, 0, nullptr), S_OK);
  ASSERT_EQ(fixture.Object(10)->set_Value(17, TStoredBinValue::Of(kBinUnsigned, true), 0, 0, nullptr), S_OK);
  ASSERT_EQ(Merge(), S_OK);
  uint8_t in_use = 1;
  mine->get_Value_raw(17, &in_use, 0);
  EXPECT_EQ(in_use, 0);
}

TEST_F(ProjectMergeTest, AnObjectThatIsNoFileOnlyRefreshesTheMergeState) {
  IPropertyObject* q1 = fixture.Object(4);
  ASSERT_EQ(merge.Insert(project, q1, 6, &ctx), S_OK);
  EXPECT_EQ(Object(q1, kPropOwner).Get(), job);
  EXPECT_FALSE(Destroyed(q1));
  EXPECT_EQ(merge.PointPreparationWord(), kPointPreparationWord);
  EXPECT_FALSE(merge.InsertingJob());
  EXPECT_EQ(merge.CoordinateMode(), 1);
  EXPECT_EQ(merge.Insert(project, project, 6, &ctx), E_INVALIDARG) << "a project never swallows itself";
  EXPECT_FALSE(Destroyed(project));
}

TEST_F(ProjectMergeTest, TheSameJobTwiceReusesItsRecord) {
  ASSERT_EQ(Merge(), S_OK);
  ComPtr<IPropertyObject> again = New(CLSID_HostJob);
  ASSERT_EQ(again->set_Value(1, TStoredBinValue::Text("/jobs/east.job"), 0, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ASSERT_EQ(point->set_Object(kPropOwner, again.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(merge.Insert(project, again.Get(), 2, &ctx), S_OK);
  auto records = Members(project, CLSID_HostSourceRecord);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Object(point.Get(), 51).Get(), records[0].Get());
}

TEST_F(ProjectMergeTest, AWholeMergeUndoesInOneStepAndRedoes) {
  // The project lacks units: the job's are taken (preselected, no dialog).
  ASSERT_EQ(project->SetEmpty(31, -1, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> theirs = Right(job, "N", 4);
  IPropertyObject *q1 = fixture.Object(4), *pair = fixture.Object(6);
  ASSERT_EQ(Merge(), S_OK);
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  ASSERT_EQ(Manager()->GetStepCount(false), 1u);
  YString name;
  Manager()->GetStepName(false, 0, &name);
  EXPECT_EQ(name, "Insert");

  auto names = [&](REFCLSID clsid) {
    std::vector<YString> keys;
    for (const auto& o : Members(project, clsid)) keys.push_back(Text(o.Get(), 1));
    return keys;
  };
  auto merged = [&](const char* when) {
    EXPECT_EQ(names(CLSID_HostPoint), (std::vector<YString>{"P1", "Q1", "Q2"})) << when;
    EXPECT_EQ(names(CLSID_HostLayer), (std::vector<YString>{"0", "Fences"})) << when;
    EXPECT_EQ(Object(q1, 64).Get(), fixture.Object(101)) << when;
    EXPECT_EQ(Object(pair, kPropOwner).Get(), project) << when;
    EXPECT_EQ(Object(pair, 3).Get(), fixture.Object(102)) << when;
    EXPECT_EQ(Members(project, CLSID_HostSourceRecord).size(), 1u) << when;
    EXPECT_EQ(Object(theirs.Get(), kPropOwner).Get(), project) << when;
    EXPECT_EQ(Text(project, 31), "Meters") << when;
  };
  merged("merged");

  // One undo leaves the project as it was before the merge.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(names(CLSID_HostPoint), std::vector<YString>{"P1"});
  EXPECT_EQ(names(CLSID_HostLayer), std::vector<YString>{"0"});
  EXPECT_EQ(Object(q1, 64).Get(), fixture.Object(2)) << "back on the job's own layer";
  EXPECT_TRUE(Members(project, CLSID_HostLocalizationPair).empty());
  EXPECT_TRUE(Members(project, CLSID_HostSourceRecord).empty());
  EXPECT_TRUE(Members(project, CLSID_RemoteUsersRights).empty());
  EXPECT_EQ(Text(project, 31), "");
  EXPECT_EQ(Manager()->GetStepCount(true), 1u);

  // And one redo merges the job again.
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  merged("redone");
  EXPECT_EQ(Manager()->GetStepCount(false), 1u);
  EXPECT_EQ(Manager()->GetStepCount(true), 0u);
}

TEST(InsertStepsTest, TheLibrariesAreCalledInTheirFixedOrderRightsLast) {
  std::vector<std::string> names;
  for (const TInsertStep& step : InsertSteps()) names.push_back(step.name);
  const std::vector<std::string> expected = {
      "InsertPPGPS",       "InsertRTKAndImportGPS", "InsertTSObs",        "InsertDLObs",
      "InsertTapeObs",     "InsertCodesAndAttributes", "InsertScanSessions", "InsertSurfaces",
      "InsertRoadHALs",    "InsertRoadVALs",        "InsertRoadXSects",   "InsertRoads",
      "InsertXSTemplates", "InsertLines",           "InsertPoints",       "InsertStakedPoints",
      "InsertCoGoObjects", "InsertLayers",          "InsertImages",       "InsertStereopairs",
      "InsertRightsOfUsers"};
  EXPECT_EQ(names, expected);
}

}  // namespace
