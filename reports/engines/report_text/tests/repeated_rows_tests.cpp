// The repeated-observation rules on rows made by hand: tolerances are
// passed at equality and failed above, angles are averaged by direction
// across north, and each pair's rows end up next to each other.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "reports/engines/RepeatObsReport/repeat_obs_rows.h"

namespace {

using namespace repeat_obs;
constexpr double kPi = std::numbers::pi;

Row RowWith(int q, double deviation, uint8_t kind) {
  Row row;
  row.kind = kind;
  row.Set(q, 0.0);
  row.deviation[q] = deviation;
  return row;
}

TEST(RepeatedObservationTolerances, PassAtEqualityAndFailAbove) {
  const Tolerances tolerances = DefaultTolerances();
  const struct {
    int q;
    uint8_t kind;
    double limit;  // metres, or seconds of arc
  } cases[] = {{kN, kKindGps, 0.002},     {kE, kKindGps, 0.002},     {kU, kKindGps, 0.004},
               {kN, kKindGpsRtk, 0.01},   {kE, kKindGpsRtk, 0.01},   {kU, kKindGpsRtk, 0.02},
               {kAz, kKindGps, 5.0},      {kHA, kKindTotalStation, 5.0}, {kVA, kKindTotalStation, 5.0},
               {kSD, kKindTotalStation, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "quantity " << c.q << " kind " << int(c.kind));
    const double scale = IsAngle(c.q) ? kSecondsPerRadian : 1.0;
    // The deviation whose size, as the report measures it, is the limit.
    double at_limit = c.limit / scale;
    while (std::fabs(at_limit) * scale > c.limit) at_limit = std::nextafter(at_limit, 0.0);
    while (std::fabs(std::nextafter(at_limit, 1.0)) * scale <= c.limit) at_limit = std::nextafter(at_limit, 1.0);
    EXPECT_FALSE(DeviationFails(tolerances, RowWith(c.q, at_limit, c.kind), c.q));
    EXPECT_FALSE(DeviationFails(tolerances, RowWith(c.q, -at_limit, c.kind), c.q));
    EXPECT_TRUE(DeviationFails(tolerances, RowWith(c.q, c.limit * 1.001 / scale, c.kind), c.q));
    EXPECT_TRUE(DeviationFails(tolerances, RowWith(c.q, -c.limit * 1.001 / scale, c.kind), c.q));
  }
}

Row Shot(int p0, int p1, uint32_t key, double ha) {
  Row row;
  row.kind = kKindTotalStation;
  row.point0 = p0;
  row.point1 = p1;
  row.backsight = 9;
  row.key = key;
  row.Set(kHA, ha);
  return row;
}

TEST(RepeatedObservationGroups, AverageAnglesByTheirDirectionAcrossNorth) {
  const double second = 1.0 / kSecondsPerRadian;
  // Readings of 2" before north, north, and 5" after it: the mean is 1"
  // after north, not near south.
  std::vector<Row> rows = {Shot(0, 1, 1, 2 * kPi - 2 * second), Shot(0, 1, 2, 0.0), Shot(0, 1, 3, 5 * second)};
  ASSERT_TRUE(FindRepeatedGroups(rows, false));
  EXPECT_NEAR(rows[0].deviation[kHA] / second, -3.0, 1e-6);
  EXPECT_NEAR(rows[1].deviation[kHA] / second, -1.0, 1e-6);
  EXPECT_NEAR(rows[2].deviation[kHA] / second, 4.0, 1e-6);
}

TEST(RepeatedObservationGroups, APairMeasuredOnceLosesItsValues) {
  std::vector<Row> rows = {Shot(0, 1, 1, 0.5), Shot(0, 2, 2, 0.7)};
  EXPECT_FALSE(FindRepeatedGroups(rows, false));
  EXPECT_FALSE(rows[0].present[kHA]);
  EXPECT_FALSE(rows[1].present[kHA]);
}

TEST(RepeatedObservationSort, PutsEachPairsRowsTogetherWhicheverWayTheyRun) {
  const std::vector<std::string> names = {"A", "B", "C", "A10", "A2"};
  auto vector = [](int p0, int p1) {
    Row row;
    row.gps_only = true;
    row.point0 = p0;
    row.point1 = p1;
    return row;
  };
  std::vector<Row> rows = {vector(1, 0), vector(2, 0), vector(0, 1), vector(3, 4), vector(0, 2), vector(4, 3)};
  SortRows(rows, names);
  std::vector<std::string> pairs;
  for (const Row& row : rows) {
    std::string a = names[row.point0], b = names[row.point1];
    if (a > b) std::swap(a, b);
    pairs.push_back(a + "-" + b);
  }
  // Natural order: "A2" before "A10", and "A" pairs by their other point.
  EXPECT_EQ(pairs, (std::vector<std::string>{"A-B", "A-B", "A-C", "A-C", "A10-A2", "A10-A2"}));
}

}  // namespace
