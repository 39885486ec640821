// The repeated-observation table without the host: rows of GPS vectors and
// total-station shots between points, their order, the groups of rows that
// measured the same pair of points, and each row's deviation from its
// group's mean. Points are indexes into a name table, so the rules can be
// judged on rows made by hand as well as on a job's rows.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace repeat_obs {

// Quantities, by index.
enum Quantity : int { kN = 0, kE, kU, kAz, kHA, kVA, kSD, kQuantities };
inline constexpr bool IsAngle(int q) { return q >= kAz && q <= kVA; }

// The value a row has not got.
inline constexpr double kMissing = std::numeric_limits<double>::max();
inline constexpr int kNoPoint = -1;

// Row kinds.
inline constexpr uint8_t kKindTotalStation = 1;
inline constexpr uint8_t kKindGps = 2;
inline constexpr uint8_t kKindGpsRtk = 3;

struct Row {
  int observation = -1;  // the caller's index of the observation
  int point0 = kNoPoint;
  int point1 = kNoPoint;
  int backsight = kNoPoint;
  uint32_t key = 0;
  bool gps_only = false;
  uint8_t kind = kKindGps;
  std::array<bool, kQuantities> present{};
  std::array<double, kQuantities> value;
  std::array<double, kQuantities> deviation;
  Row() {
    value.fill(kMissing);
    deviation.fill(kMissing);
  }
  void Set(int q, double v) {
    value[q] = v;
    present[q] = true;
  }
  bool HasDeviation(int q) const { return deviation[q] != kMissing; }
};

// +1 for the same points in the same order (or reversed, for a GPS-only
// row, whose vector was already turned), -1 for the reversed pair, 0 for
// another pair.
int PairRelation(const Row& a, const Row& b);

// `a`'s value of q as seen in `ref`'s direction.
double OrientedValue(const Row& a, const Row& ref, int q);

// Angles brought into [0, 2 pi) and [-pi, pi).
double ToFullCircle(double angle);
double ToHalfCircle(double angle);

// Orders rows so that each pair's rows are neighbours: pairs by their
// lower-named point, then their other point (natural order of the names,
// case counted); within a pair one direction first, total-station rows
// before GPS rows, total-station rows by their key.
void SortRows(std::vector<Row>& rows, const std::vector<std::string>& names);

// Finds the groups: each row of a pair measured more than once gets its
// deviation from the group's mean (angles by the mean direction); a row
// without a partner loses its values in the mode's range. GPS-only mode
// works on N, E, U, the other mode on Az, HA, VA, SD. True when any group
// was found.
bool FindRepeatedGroups(std::vector<Row>& rows, bool gps_only);

// The quantities a table shows: N, E, U in GPS-only mode; otherwise each of
// Az, HA, VA, SD that some row has a deviation for.
std::array<bool, kQuantities> ShownQuantities(const std::vector<Row>& rows, bool gps_only);

// Tolerances by entry (defaults: N, E, U, Az, HA, VA, SD, then N, E, U of
// RTK GPS rows (type bit 2)), and the tolerance of quantity q for a row.
using Tolerances = std::array<double, 10>;
Tolerances DefaultTolerances();
double ToleranceFor(const Tolerances& tolerances, int q, uint8_t kind);

// Seconds of arc in a radian.
inline constexpr double kSecondsPerRadian = 206264.80624709636;

// Whether a deviation is over its tolerance (in seconds of arc for angles,
// metres for lengths): a deviation equal to its tolerance passes.
bool DeviationFails(const Tolerances& tolerances, const Row& row, int q);

}  // namespace repeat_obs
