// The baseline report's own decisions on host GPS observations: the method
// and state filters, the state word, the name cell, the tolerance pair of a
// method, the "fail" status of a cell and the row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "reports/engines/BaselineReport/baseline_rules.h"

namespace {

using namespace baseline_report;

// Builds observations through the host's property objects, so the rules are tested on the reads
// they do in the report. The defaults of Vector describe an enabled observation without solution
// or adjustment, measured with method 1, and a test overrides just the values it is about.
struct BaselineRules : HostModelTest {
  ComPtr<IPropertyObject> Point(const char* name) {
    auto point = New(CLSID_HostPoint);
    point->set_Value(1, Text(name), 0, 0, nullptr);
    return point;
  }
  // An observation between two new points named from and to.
  ComPtr<IPropertyObject> Vector(const char* from, const char* to, uint8_t method = 1, uint16_t solution = 0,
                                 uint8_t enabled = 1, uint8_t adjustment = 0) {
    auto obs = New(CLSID_HostGpsObservation);
    // The end points are set as objects under the same ids that the rules read as strings, so a
    // name read from the observation is its point's name. The local pointer to the point ends with
    // this statement, and the tests rely on the observation to keep the point.
    obs->set_Object(kObsFromName, Point(from).Get(), 0, nullptr, -1);
    obs->set_Object(kObsToName, Point(to).Get(), 0, nullptr, -1);
    obs->set_Value(kObsMethod, Of(kBinUnsigned, method), 0, 0, nullptr);
    obs->set_Value(kObsSolution, Of(kBinUnsigned, solution), 0, 0, nullptr);
    obs->set_Value(kObsEnabled, Of(kBinUnsigned, enabled), 0, 0, nullptr);
    obs->set_Value(kObsAdjustment, Of(kBinUnsigned, adjustment), 0, 0, nullptr);
    return obs;
  }
};

// 48 is the only value that changes. Its neighbour 47 and the largest 16-bit value check that
// other ids pass through as they are, with no range test.
TEST(BaselineColumns, TheSolutionColumnsOldIdIsStoredAsTheSolutionColumn) {
  EXPECT_EQ(StoredColumn(48), 60);
  EXPECT_EQ(StoredColumn(60), 60);
  EXPECT_EQ(StoredColumn(47), 47);
  EXPECT_EQ(StoredColumn(0xFFFF), 0xFFFF);
  std::vector<uint16_t> ids(kSelectableColumns.begin(), kSelectableColumns.end());
  // Sorting brings equal ids next to each other, so adjacent_find reaches the end only when there
  // are no duplicates.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no column offered twice";
}

TEST_F(BaselineRules, TheNameCellJoinsTheEndPointsWithTheMinusEntity) {
  EXPECT_EQ(NameCellText(Vector("A", "B").Get()), "A&minus;B");
  // The leading zero must survive, which shows that names are joined as text and not as numbers.
  EXPECT_EQ(NameCellText(Vector("0759", "3040").Get()), "0759&minus;3040");
}

// Each known method is tried with its own bit alone and with the other five: method 13 is item 5,
// so 0x20 keeps it and 0x1F leaves it out. Methods 3 and 0 are not in the table and pass even an
// empty set. The default set 0xC holds items 2 and 3, which are methods 1 and 9, so method 2 is
// left out.
TEST_F(BaselineRules, TheMethodSetKeepsItsMethodsAndEveryUnknownMethod) {
  struct Case {
    uint8_t method;
    uint32_t set;
    bool excluded;
  } cases[] = {
      {2, 0x1, false}, {2, 0x3E, true}, {6, 0x2, false}, {6, 0x3D, true}, {1, 0x4, false}, {1, 0x3B, true},
      {9, 0x8, false}, {9, 0x37, true}, {5, 0x10, false}, {5, 0x2F, true}, {13, 0x20, false}, {13, 0x1F, true},
      {3, 0, false},   {0, 0, false},   {1, 0, true},     {1, kDefaultMethod, false}, {9, kDefaultMethod, false},
      {2, kDefaultMethod, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExcludedByMethod(Vector("A", "B", c.method).Get(), c.set), c.excluded)
        << "method " << int(c.method) << " set " << c.set;
}

// Most rows tick a single state, so a pass can come from that state alone. The adjustment rows
// have enabling off and solution 0, which proves that neither is asked for there, while the
// processing rows switch enabling off to show that it is.
TEST_F(BaselineRules, AnObservationPassesWhenAnyTickedStateMatchesIt) {
  struct Case {
    uint16_t solution;
    uint8_t enabled;
    uint8_t adjustment;
    uint32_t set;
    bool excluded;
    const char* why;
  } cases[] = {
      {1, 1, 0, kStatePostProcessed, false, "solved and enabled"},
      {0xF0, 1, 0, kStatePostProcessed, false, "a failed solution still has a solution"},
      {0x100, 1, 0, kStatePostProcessed, true, "only the low byte counts as a solution"},
      {0x100, 1, 0, kStateUnprocessed, false, "so it is unprocessed for the filter"},
      {1, 0, 0, kStatePostProcessed, true, "a disabled observation is neither processed nor not"},
      {0, 0, 0, kStateUnprocessed, true, "nor unprocessed"},
      {0, 1, 0, kStateUnprocessed, false, "unsolved and enabled"},
      {0, 0, 1, kStateAdjusted, false, "adjusted whatever its solution and enabling"},
      {0, 0, 4, kStateAutoRejected, false, "auto-rejected"},
      {0, 0, 2, kStateDisabled, false, "disabled from adjustment"},
      {1, 1, 1, 0, true, "an empty set lists nothing"},
      {1, 1, 1, kStateDisabled | kStateAutoRejected, true, "adjusted is neither"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExcludedByState(Vector("A", "B", 1, c.solution, c.enabled, c.adjustment).Get(), c.set), c.excluded)
        << c.why;
}

// In the third row the solution alone would read as failed, yet adjustment 2 decides the word.
// 0x0100 is nonzero but has no 0xF0 bits, so it reads as post-processed, although the state filter
// counts the same solution as unprocessed.
TEST_F(BaselineRules, TheStateWordTakesTheAdjustmentBeforeTheSolution) {
  struct Case {
    uint16_t solution;
    uint8_t adjustment;
    uint32_t word;
  } cases[] = {
      {1, 4, kStrAutoRejected}, {1, 1, kStrAdjusted},        {0xF0, 2, kStrDisabled},
      {0x00F0, 0, kStrPostProcessedFailed}, {0x0100, 0, kStrPostProcessed}, {0, 0, kStrUnprocessed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StateWordString(Vector("A", "B", 1, c.solution, 1, c.adjustment).Get()), c.word)
        << "solution " << c.solution << " adjustment " << int(c.adjustment);
}

TEST_F(BaselineRules, TheToleranceObjectPairFollowsTheMethod) {
  auto tolerances = New(CLSID_HostTolerances);
  // Each tolerance is a tenth of its own id, so the value that comes back tells which id was read:
  // 0.6 can only come from id 6.
  for (int32_t id = 4; id <= 9; ++id) tolerances->set_Value(id, Of(kBinFloat, id / 10.0), 0, 0, nullptr);
  struct Case {
    uint8_t method;
    double horizontal;
  } cases[] = {{2, 0.4}, {6, 0.4}, {1, 0.6}, {9, 0.6}, {5, 0.8}, {13, 0.8}};
  for (const Case& c : cases) {
    const Tolerances t = ObservationTolerances(tolerances.Get(), Vector("A", "B", c.method).Get());
    EXPECT_DOUBLE_EQ(t.horizontal, c.horizontal) << int(c.method);
    // The vertical id follows the horizontal one, which makes its value 0.1 larger in this setup.
    EXPECT_DOUBLE_EQ(t.vertical, c.horizontal + 0.1) << int(c.method);
  }
  // Method 5 would read ids 8 and 9, but without an object the defaults must come back.
  const Tolerances none = ObservationTolerances(nullptr, Vector("A", "B", 5).Get());
  EXPECT_DOUBLE_EQ(none.horizontal, 0.02);
  EXPECT_DOUBLE_EQ(none.vertical, 0.05);
}

// A cell says "fail" for an observation's message on its name, and for a
// precision above its tolerance on columns 17 and 18; a precision at the
// tolerance passes. The precisions come from equal sigmas of X, Y and Z
// without correlation: horizontally sqrt(2) times the sigma, vertically the
// sigma.
TEST_F(BaselineRules, TheStatusIsFailForAMessageOnTheNameAndForAPrecisionAboveItsTolerance) {
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  // The property that ties a point or an observation to its job.
  constexpr int32_t kOwner = 50;
  const Tolerances tolerances{0.02, 0.05};
  // The sigmas lie just to either side of a limit: 0.0142 times sqrt(2) is about 0.0201, and
  // 0.0141 gives about 0.0199. The same 0.0142 passes vertically, so each column must use its own
  // tolerance. The last two rows have a sigma far above both limits, which leaves the column as
  // the only reason for an empty status.
  struct Case {
    const char* message;
    float sigma;
    uint16_t column;
    const char* status;
    const char* why;
  } cases[] = {
      {"Can not fix ambiguities", 0.001f, kColumnName, "fail", "a message marks the name"},
      {"", 0.001f, kColumnName, "", "no message"},
      {"Can not fix ambiguities", 0.001f, kColumnHorizontalPrecision, "", "the message marks the name alone"},
      {"", 0.0142f, kColumnHorizontalPrecision, "fail", "0.0201 above 0.02"},
      {"", 0.0141f, kColumnHorizontalPrecision, "", "0.0199 within 0.02"},
      {"", 0.0142f, kColumnVerticalPrecision, "", "0.0142 within 0.05"},
      {"", 0.0501f, kColumnVerticalPrecision, "fail", "0.0501 above 0.05"},
      {"", 0.0499f, kColumnVerticalPrecision, "", "0.0499 within 0.05"},
      {"Can not fix ambiguities", 0.5f, kColumnRms, "", "other columns never fail"},
      {"", 0.5f, 25, "", "nor does the north component"},
  };
  // The precisions are turned into the local frame at the start point's
  // position, a point of the observation's job.
  auto job = New(CLSID_HostJob);
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> wgs84;
  KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
  ASSERT_TRUE(datums);
  datums->find_by_key(Text("WGS84"), &wgs84);
  // The datum is used through this pointer below, so the test has to stop here if the lookup finds
  // nothing.
  ASSERT_TRUE(wgs84);
  auto start = Point("A"), end = Point("B");
  for (IPropertyObject* point : {start.Get(), end.Get()}) point->set_Object(kOwner, job.Get(), 0, nullptr, -1);
  // Angles are given in radians, latitude first. A failed write ends the test at once, since the
  // precisions need this position and the later failures would point at the wrong cause.
  ASSERT_EQ(start.As<IGeoCoordPoint>()->WriteCoordPoint(GeoCoordPoint(wgs84.As<IGeoCoordSystem>().Get(),
                                                                      35.7 * kDegree, 139.8 * kDegree, 40.0,
                                                                      geo::kGeodeticComplete)),
            S_OK);
  // A new observation for each case keeps a message or sigma of the previous one from leaking in;
  // the job and both points are shared.
  for (const Case& c : cases) {
    auto obs = New(CLSID_HostGpsObservation);
    obs->set_Object(kOwner, job.Get(), 0, nullptr, -1);
    obs->set_Object(kObsFromName, start.Get(), 0, nullptr, -1);
    obs->set_Object(kObsToName, end.Get(), 0, nullptr, -1);
    // Ids 90 to 92 are the sigmas of X, Y and Z.
    for (int32_t sigma = 90; sigma <= 92; ++sigma)
      ASSERT_EQ(obs->set_Value(sigma, Of(kBinFloat, c.sigma), 0, 0, nullptr), S_OK);
    obs->set_Value(kObsError, Text(c.message), 0, 0, nullptr);
    EXPECT_EQ(CellStatus(obs.Get(), c.column, tolerances), c.status) << c.why;
  }
  // An observation without sigmas has no precision, which fails nothing.
  EXPECT_EQ(CellStatus(Vector("A", "B").Get(), kColumnHorizontalPrecision, tolerances), "");
}

TEST_F(BaselineRules, RowsSortByFromPointThenToPointInNaturalOrder) {
  auto a = Vector("10", "2"), b = Vector("9", "1"), c = Vector("9", "10");
  // The starting order is wrong under the natural rule, so the sort has to move rows. The raw
  // pointers stay valid because a, b and c hold the observations until the test ends.
  std::vector<IPropertyObject*> rows = {a.Get(), c.Get(), b.Get()};
  std::stable_sort(rows.begin(), rows.end(),
                   [](IPropertyObject* x, IPropertyObject* y) { return CompareObservations(x, y) < 0; });
  std::vector<YString> names;
  for (auto* r : rows) names.push_back(NameCellText(r));
  // Compared as plain text, "10" would come before "9" in both places. The natural order puts 9
  // before 10 among the from-points and 1 before 10 among the to-points.
  EXPECT_EQ(names, (std::vector<YString>{"9&minus;1", "9&minus;10", "10&minus;2"}));
}

}  // namespace
