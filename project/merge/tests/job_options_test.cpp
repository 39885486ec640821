#include <gtest/gtest.h>

#include "project/merge/location_adjust.h"
#include "project/merge/job_options.h"
#include "project/merge/project_merge.h"
#include "project/merge/tests/merge_test_support.h"

namespace {

// A project with a grid system, a grid-to-ground object, a localization and
// mode 2; a located object whose record the cases fill.
const char kProject[] = R"(<objects>
  <obj class="GridSystem" h="300"><p id="1">UTM</p></obj>
  <obj class="Datum" h="301"><p id="1">NAD83</p></obj>
  <obj class="GroundSystem" h="302"><p id="1">Site</p></obj>
  <obj class="Localization" h="303"><p id="1">Other</p></obj>
  <obj class="Project" h="100">
    <p id="39">2</p><p id="28">UTM</p><p id="29">WGS84</p><p id="31">Meters</p>
    <ref id="30" h="110"/><ref id="25" h="111"/>
  </obj>
  <obj class="GridToGround" h="110"><p id="17">1</p><ref id="50" h="100"/></obj>
  <obj class="Localization" h="111"><p id="1">Localization</p><ref id="50" h="100"/></obj>
  <obj class="LocationRecord" h="200"/>
  <obj class="LocatedObject" h="201"><ref id="27" h="200"/></obj>
</objects>
)";

class JobOptionsTest : public MergeHostTest {
 protected:
  void SetUp() override {
    MergeHostTest::SetUp();
    ASSERT_EQ(fixture.Load(kProject, env.Get()), S_OK) << fixture.Error();
    project = fixture.Object(100);
  }
  IPropertyObject* project = nullptr;
};

struct LocationCase {
  const char* what;
  uint32_t system;  // handle, 0 for none
  uint32_t kind;
  uint32_t project_mode;
  uint32_t expected;  // handle
};

TEST_F(JobOptionsTest, BeforeInsertObjectFitsTheLocationRecordToTheProject) {
  const LocationCase cases[] = {
      {"ground system, mode 2: the grid-to-ground object", 302, 2, 2, 110},
      {"ground system, mode 1, not in use: the grid system", 302, 2, 1, 300},
      {"a localization of another job: the project's", 303, 2, 1, 111},
      {"a datum location keeps its own", 301, 0, 1, 301},
      {"no system, datum kind: the project's datum", 0, 0, 1, 0},
      {"no system, mode 2: the grid-to-ground object", 0, 2, 2, 110},
  };
  IPropertyObject* record = fixture.Object(200);
  IPropertyObject* located = fixture.Object(201);
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(project->set_Value(39, TStoredBinValue::Of(kBinUnsigned, c.project_mode), 0, 0, nullptr), S_OK);
    ASSERT_EQ(record->set_Object(27, c.system ? fixture.Object(c.system) : nullptr, 0, nullptr, -1), S_OK);
    ASSERT_EQ(record->SetEmpty(31, -1, 0, nullptr), S_OK);
    ASSERT_EQ(record->set_Value(71, TStoredBinValue::Of(kBinUnsigned, c.kind), 0, 0, nullptr), S_OK);
    TProjectMerge merge;
    // A merge of an object that is no file sets the merge state only.
    ASSERT_EQ(merge.Insert(project, located, 0, nullptr), S_OK);
    ASSERT_EQ(merge.BeforeInsertObject(project, located), S_OK);
    ComPtr<IPropertyObject> expected = c.expected ? ComPtr<IPropertyObject>(fixture.Object(c.expected)) : nullptr;
    if (c.expected == 0) expected = Object(project, 29);
    EXPECT_EQ(Object(record, 27).Get(), expected.Get());
    EXPECT_EQ(Text(record, 31), "Meters") << "the record had no units";
  }
}

TEST_F(JobOptionsTest, CoordinateModeFollowsTheJobsSettings) {
  EXPECT_EQ(ComputeCoordinateMode(project), 2);
  ASSERT_EQ(project->set_Value(39, TStoredBinValue::Of(kBinUnsigned, 7u), 0, 0, nullptr), S_OK);
  EXPECT_EQ(ComputeCoordinateMode(project), 2) << "grid-to-ground in use";
  ASSERT_EQ(fixture.Object(110)->set_Value(17, TStoredBinValue::Of(kBinUnsigned, false), 0, 0, nullptr), S_OK);
  EXPECT_EQ(ComputeCoordinateMode(project), 1);
  ASSERT_EQ(project->SetEmpty(28, -1, 0, nullptr), S_OK);
  EXPECT_EQ(ComputeCoordinateMode(project), 2) << "no coordinate system";
}

TEST_F(JobOptionsTest, OptionOutcomes) {
  ComPtr<IPropertyObject> other = New(CLSID_HostJob);
  TOptionTexts texts;
  EXPECT_EQ(CompareJobOption(project, other.Get(), 31, nullptr, &texts), -1) << "the job lacks the units";
  EXPECT_EQ(texts.project, "Meters");
  EXPECT_EQ(texts.inserted, "");
  EXPECT_EQ(CompareJobOption(other.Get(), project, 31, nullptr, &texts), 1);
  ASSERT_EQ(other->set_Value(31, TStoredBinValue::Text("Meters"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(CompareJobOption(project, other.Get(), 31, nullptr, &texts), 0);
  // Integers of either kind and one width are one value.
  ASSERT_EQ(other->set_Value(39, TStoredBinValue::Of(kBinSigned, int32_t{2}), 0, 0, nullptr), S_OK);
  EXPECT_EQ(CompareJobOption(project, other.Get(), 39, nullptr, &texts), 0);
}

TEST_F(JobOptionsTest, GridToGroundSummaryIsEmptyWhenNotInUse) {
  IPropertyObject* g2g = fixture.Object(110);
  ASSERT_EQ(g2g->set_Value(4, TStoredBinValue::Of(kBinFloat, 0.5), 0, 0, nullptr), S_OK);
  EXPECT_EQ(GridToGroundSummary(g2g, nullptr), "Parameter 4 = 0.5");
  ASSERT_EQ(g2g->set_Value(17, TStoredBinValue::Of(kBinUnsigned, false), 0, 0, nullptr), S_OK);
  EXPECT_EQ(GridToGroundSummary(g2g, nullptr), "");
  EXPECT_EQ(GridToGroundSummary(nullptr, nullptr), "");
}

}  // namespace
