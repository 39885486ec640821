// The point summary's own decisions on host points: which point properties
// the coordinate columns show, which points are listed, which cells fail
// and in what order the rows come.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/propobj/property_access.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/PointSummary/point_summary_xml.h"

namespace {

using namespace point_summary;

// Builds host points for the rules tests. The setters differ in the width of the stored value,
// which matters for the precisions: they are stored as float but compared with double tolerances.
struct PointSummaryRules : HostModelTest {
  ComPtr<IPropertyObject> Point(const char* name) {
    auto point = New(CLSID_HostPoint);
    point->set_Value(kPointName, Text(name), 0, 0, nullptr);
    return point;
  }
  void SetU32(IPropertyObject* o, int32_t id, uint32_t v) { o->set_Value(id, Of(kBinUnsigned, v), 0, 0, nullptr); }
  void SetU8(IPropertyObject* o, int32_t id, uint8_t v) { o->set_Value(id, Of(kBinUnsigned, v), 0, 0, nullptr); }
  void SetF32(IPropertyObject* o, int32_t id, float v) { o->set_Value(id, Of(kBinFloat, v), 0, 0, nullptr); }
  void SetF64(IPropertyObject* o, int32_t id, double v) { o->set_Value(id, Of(kBinFloat, v), 0, 0, nullptr); }
};

// Kinds 0 and 64 give the same properties as kind 4, so 6, 7, 8 is the fallback for a kind without
// a mapping of its own. Kind 16 differs from it only in the third column, 20 instead of 8.
TEST(PointSummaryColumns, CoordinateColumnsFollowTheJobsCoordinateKind) {
  struct Case {
    uint32_t kind;
    std::array<int32_t, 3> ids;
  } cases[] = {{1, {3, 4, 5}}, {2, {9, 10, 11}}, {8, {17, 18, 19}}, {16, {6, 7, 20}}, {4, {6, 7, 8}},
               {0, {6, 7, 8}}, {64, {6, 7, 8}}};
  for (const Case& c : cases) {
    EXPECT_EQ(CoordinateProperties(c.kind), c.ids) << "kind " << c.kind;
    EXPECT_EQ(CoordinateProperty(kColumnCoordinate3, c.kind), c.ids[2]);
  }
  // 2001 and 2005 are the ids just outside the range at either end, so an offset computed without
  // a range check would show here.
  EXPECT_EQ(CoordinateProperty(2001, 1), 0) << "only 2002..2004 stand for a coordinate";
  EXPECT_EQ(CoordinateProperty(2005, 1), 0);
}

TEST(PointSummaryColumns, TheChooserOffersFortyOneDistinctColumnsAndTheDefaultsAmongThem) {
  std::vector<uint16_t> ids(kSelectableColumns.begin(), kSelectableColumns.end());
  // adjacent_find sees only neighbouring equals, so the ids are sorted first to bring duplicates
  // together.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no column offered twice";
  // A std::array with fewer initializers than its size is filled up with 0, so a dropped catalogue
  // entry would appear as a zero; 0 would also end a column list.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
  // A default missing from the chooser would be a column that the options start with but the user
  // could not pick again.
  for (uint16_t id : kDefaultColumns)
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// Each hyphen grows to seven characters, so "A-1-2" goes from 5 to 3 + 14 = 17. Names without a
// hyphen and the empty name come back unchanged.
TEST(PointSummaryNameCell, EveryHyphenBecomesTheMinusEntity) {
  EXPECT_EQ(NameCellText("A-1-2"), "A&minus;1&minus;2");
  EXPECT_EQ(NameCellText("0759"), "0759");
  EXPECT_EQ(NameCellText("--"), "&minus;&minus;");
  EXPECT_EQ(NameCellText(""), "");
}

TEST_F(PointSummaryRules, ASelectionKeepsOnlyItsPointsAndAnUnlistedPointNeverShows) {
  auto plain = Point("plain");
  auto adjusted = Point("adjusted");
  // The extra bit 0x1 makes sure the adjusted flag is tested as a bit and not by comparing the
  // whole flags value.
  SetU32(adjusted.Get(), kPointFlags, kFlagAdjusted | 0x1);
  auto control = Point("control");
  SetU32(control.Get(), kPointControl, 1);
  // This point meets both selections, so property 114 alone can be what excludes it, whichever
  // selection is asked.
  auto hidden = Point("hidden");
  SetU32(hidden.Get(), kPointControl, 1);
  SetU32(hidden.Get(), kPointFlags, kFlagAdjusted);
  SetU8(hidden.Get(), kPointNeverListed, 1);

  struct Case {
    IPropertyObject* point;
    uint32_t selection;
    bool excluded;
  } cases[] = {
      {plain.Get(), kSelectAll, false},      {plain.Get(), kSelectAdjusted, true},
      {plain.Get(), kSelectControl, true},   {adjusted.Get(), kSelectAdjusted, false},
      {adjusted.Get(), kSelectControl, true}, {control.Get(), kSelectControl, false},
      {control.Get(), kSelectAdjusted, true}, {hidden.Get(), kSelectAll, true},
      {hidden.Get(), kSelectControl, true},  {hidden.Get(), kSelectAdjusted, true},
      {plain.Get(), 7, false},  // any other value behaves as All
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExcludedBySelection(c.point, c.selection), c.excluded)
        << GetPropertyString(c.point, 1) << " with selection " << c.selection;
}

// Columns 53, 54 and 57 are held against the horizontal tolerance and 55 against the vertical one;
// only a value strictly above its tolerance fails.
TEST_F(PointSummaryRules, PrecisionsFailOnlyAboveTheirTolerance) {
  auto point = Point("P1");
  const Tolerances defaults;
  SetF32(point.Get(), 53, 0.0201f);
  // Widened to double, 0.02f is about 0.01999999955, just below 0.02, so it passes.
  SetF32(point.Get(), 54, 0.02f);
  SetF32(point.Get(), 55, 0.0501f);
  SetF32(point.Get(), 57, 0.05f);
  EXPECT_EQ(CellStatus(point.Get(), 53, defaults), "fail");
  EXPECT_EQ(CellStatus(point.Get(), 54, defaults), "") << "equal to the tolerance";
  EXPECT_EQ(CellStatus(point.Get(), 55, defaults), "fail") << "vertical against 0.05";
  EXPECT_EQ(CellStatus(point.Get(), 57, defaults), "fail") << "horizontal against 0.02";
  EXPECT_EQ(CellStatus(point.Get(), 56, defaults), "") << "no status for other columns";
  EXPECT_EQ(CellStatus(Point("empty").Get(), 53, defaults), "") << "a missing value has no status";

  // The tolerance is built from the same float, so both sides are the identical double and this is
  // the true test of equality.
  const Tolerances exact{0.0201f, 0.0501f};
  EXPECT_EQ(CellStatus(point.Get(), 53, exact), "") << "the float widened equals the tolerance";

  // The precisions in 53, 55 and 57 fail at this point, yet the name cell stays without a status:
  // it depends only on the error text, set next.
  EXPECT_EQ(CellStatus(point.Get(), kColumnName, defaults), "");
  point->set_Value(kPointError, Text("not adjusted"), 0, 0, nullptr);
  EXPECT_EQ(CellStatus(point.Get(), kColumnName, defaults), "fail");
}

// The report's writer judges a precision cell by the value its flags
// read: the point's own value with none, no value (and no "fail") for an
// element the point does not have.
TEST_F(PointSummaryRules, ThePrecisionStatusReadsTheValueTheFlagsName) {
  // The using declaration makes the protected GetItemStatus callable. With a null environment the
  // writer judges by the default tolerances.
  struct TWriter : CPointSummaryXML {
    TWriter() : CPointSummaryXML(nullptr, nullptr) {}
    using CPointSummaryXML::GetItemStatus;
  } writer;
  auto point = Point("P1");
  // 0.3 is above both defaults, 0.02 and 0.05, so each of the four columns fails whichever
  // tolerance judges it.
  for (int32_t id : {53, 54, 55, 57}) SetF32(point.Get(), id, 0.3f);
  for (int32_t id : {53, 54, 55, 57}) {
    EXPECT_EQ(writer.GetItemStatus(point.Get(), id, 0), "fail") << id;
    EXPECT_EQ(writer.GetItemStatus(point.Get(), id, 1), "") << id << ": the point has no element 1";
  }
}

// The mask is 0x804, and either bit alone is enough: 0x4 and 0x800 are tried on separate points.
TEST_F(PointSummaryRules, FlaggedPointsAreJudgedByTheSecondTolerancePair) {
  auto tolerances = New(CLSID_HostTolerances);
  // Each property gets a value that tells its id, 36 giving 0.36 up to 39 giving 0.39, so a
  // swapped pair or direction shows in the result.
  for (int32_t id = 36; id <= 39; ++id) SetF64(tolerances.Get(), id, id / 100.0);
  auto plain = Point("plain");
  auto flagged4 = Point("f4");
  SetU32(flagged4.Get(), kPointFlags, 0x4);
  auto flagged800 = Point("f800");
  SetU32(flagged800.Get(), kPointFlags, 0x800);

  EXPECT_DOUBLE_EQ(PointTolerances(tolerances.Get(), plain.Get()).horizontal, 0.36);
  EXPECT_DOUBLE_EQ(PointTolerances(tolerances.Get(), plain.Get()).vertical, 0.37);
  for (IPropertyObject* p : {flagged4.Get(), flagged800.Get()}) {
    EXPECT_DOUBLE_EQ(PointTolerances(tolerances.Get(), p).horizontal, 0.38);
    EXPECT_DOUBLE_EQ(PointTolerances(tolerances.Get(), p).vertical, 0.39);
  }
  // The fallback works per value, not per object: 36 is set and used, while the missing 37 leaves
  // the vertical default in place.
  auto unset = New(CLSID_HostTolerances);
  SetF64(unset.Get(), 36, 0.5);
  EXPECT_DOUBLE_EQ(PointTolerances(unset.Get(), plain.Get()).horizontal, 0.5);
  EXPECT_DOUBLE_EQ(PointTolerances(unset.Get(), plain.Get()).vertical, 0.05) << "an unset tolerance keeps its default";
  EXPECT_DOUBLE_EQ(PointTolerances(nullptr, flagged4.Get()).horizontal, 0.02) << "no tolerance object";
  EXPECT_DOUBLE_EQ(PointTolerances(nullptr, flagged4.Get()).vertical, 0.05);
}

// For 0.9996 the quotient 1.00040016006402561... is rounded to 15 decimals and ends in 026. Zero
// and negative factors are printed as they are, which also keeps 0 from being divided by.
TEST_F(PointSummaryRules, TheGroundToGridScaleIsTheReciprocalWithFifteenDecimals) {
  struct Case {
    double factor;
    const char* text;
  } cases[] = {{0.5, "2.000000000000000"}, {0.9996, "1.000400160064026"}, {0.0, "0.000000000000000"},
               {-2.0, "-2.000000000000000"}};
  for (const Case& c : cases) {
    auto point = Point("P");
    SetF64(point.Get(), kPointScaleFactor, c.factor);
    EXPECT_EQ(GroundToGridScaleText(point.Get()), c.text) << c.factor;
  }
  EXPECT_EQ(GroundToGridScaleText(Point("none").Get()), "") << "no factor, no text";
}

TEST_F(PointSummaryRules, NamesSortInNaturalOrderWithCaseCounting) {
  // The ComPtrs keep the points alive while the vector below holds plain pointers to them.
  auto p10 = Point("P10"), p9 = Point("P9"), p100 = Point("P100"), lower = Point("p1");
  std::vector<IPropertyObject*> points = {p10.Get(), lower.Get(), p100.Get(), p9.Get()};
  // ComparePoints is a three-way comparison; testing for below 0 gives the strict order that
  // sorting requires. Digit runs count as numbers, so P9 precedes P10, and "p1" comes last because
  // upper case sorts before lower case.
  std::stable_sort(points.begin(), points.end(),
                   [](IPropertyObject* a, IPropertyObject* b) { return ComparePoints(a, b) < 0; });
  std::vector<YString> names;
  for (auto* p : points) names.push_back(GetPropertyString(p, 1));
  EXPECT_EQ(names, (std::vector<YString>{"P9", "P10", "P100", "p1"}));
}

}  // namespace
