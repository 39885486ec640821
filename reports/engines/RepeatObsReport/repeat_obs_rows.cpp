/*
 * Finds rows that measured the same pair of points and gives them their deviation from the group's
 * mean. SortRows must run first, because GroupOf takes a group as a run of neighbouring rows and
 * stops at the first row of another pair. FindRepeatedGroups then fills `deviation` and clears
 * `present` where no partner exists, and ShownQuantities and DeviationFails read those two arrays.
 * Angles are in radians and lengths in metres throughout; seconds of arc appear only in the
 * tolerance test.
 */
#include "reports/engines/RepeatObsReport/repeat_obs_rows.h"

#include <cmath>
#include <numbers>

#include "framework/text/natural_compare.h"
#include "platform/geo/geo_calc.h"

namespace repeat_obs {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEarthRadius = 6371000.0;

// A point outside the table compares as an empty name, so rows with kNoPoint can be sorted too.
int Compare(const std::vector<std::string>& names, int a, int b) {
  const char* left = a >= 0 && static_cast<size_t>(a) < names.size() ? names[a].c_str() : "";
  const char* right = b >= 0 && static_cast<size_t>(b) < names.size() ? names[b].c_str() : "";
  return CompareNatural(left, right, false);
}

int PointOf(const Row& row, int which) { return which == 0 ? row.point0 : row.point1; }

bool Before(const Row& a, const Row& b, const std::vector<std::string>& names) {
  // Index (0 or 1) of the row's lower-named point. A to B gives 0 and B to A gives 1, so both
  // directions of a pair sort under A.
  const int low_a = Compare(names, a.point0, a.point1) >= 0 ? 1 : 0;
  const int low_b = Compare(names, b.point0, b.point1) >= 0 ? 1 : 0;
  if (PairRelation(a, b) == 0) {
    const int pa = PointOf(a, low_a), pb = PointOf(b, low_b);
    if (Compare(names, pa, pb) < 0) return true;
    if (pa == pb) return Compare(names, PointOf(a, 1 - low_a), PointOf(b, 1 - low_b)) < 0;
    return false;
  }
  if (Compare(names, a.point0, b.point0) < 0) return true;
  if (a.point0 != b.point0) return false;
  const bool ts_a = a.kind == kKindTotalStation, ts_b = b.kind == kKindTotalStation;
  if (ts_a && !ts_b) return true;
  if (ts_a && ts_b) return a.key < b.key;
  return false;
}

bool HasDeviationIn(const Row& row, int lo, int hi) {
  for (int q = lo; q <= hi; ++q)
    if (row.HasDeviation(q)) return true;
  return false;
}

// Whether p counts for quantity q of the group of `ref`: both have it, p's
// value in ref's direction exists, and horizontal angles only from the
// same station to the same backsight.
bool Counts(const Row& p, const Row& ref, int q, double& oriented) {
  // `oriented` is set only once both rows are known to have the quantity, so callers must not read
  // it after a false result from this test.
  if (!ref.present[q] || !p.present[q]) return false;
  oriented = PairRelation(p, ref) == -1 ? OrientedValue(p, ref, q) : p.value[q];
  if (oriented == kMissing) return false;
  return q != kHA || (p.backsight == ref.backsight && p.point0 == ref.point0);
}

// The group of row r over quantities lo..hi: the mean into a copy of r,
// then every member's deviation from it. False when r has no partner.
bool GroupOf(std::vector<Row>& rows, size_t r, int lo, int hi) {
  // A copy, so its values can turn into the means while the rows keep their own. It also fixes the
  // direction that reversed rows are turned to.
  Row ref = rows[r];
  std::array<int, kQuantities> n{};
  double sum_cos = 0, sum_sin = 0;
  for (size_t p = r; p < rows.size() && PairRelation(rows[p], ref) != 0; ++p) {
    // Already in an earlier group. One pair can hold several, such as horizontal angles to
    // different backsights.
    if (HasDeviationIn(rows[p], lo, hi)) continue;
    for (int q = lo; q <= hi; ++q) {
      double x;
      if (!Counts(rows[p], ref, q, x)) continue;
      if (IsAngle(q)) {
        // Angles are averaged as directions: 359.9 and 0.1 degrees give 0, not 180. One pair of
        // sums is enough because angles are grouped one quantity per call.
        sum_cos += std::cos(x);
        sum_sin += std::sin(x);
      } else {
        // ref.value starts as row r's own value, so the first round takes 0 instead to avoid
        // counting it twice. For 10.000 and 10.004 the mean goes 10.000, then 10.002, and the
        // deviations become -0.002 and +0.002.
        const double mean = n[q] == 0 ? 0.0 : ref.value[q];
        ref.value[q] = (x + mean * n[q]) / (n[q] + 1);
      }
      ++n[q];
    }
  }
  bool partner = false;
  for (int q = lo; q <= hi; ++q) partner = partner || n[q] > 1;
  if (!partner) return false;
  if (IsAngle(lo) && n[lo] > 0) {
    const double mean = TGeoCalcConsts::GetAzimuth(sum_cos, sum_sin);
    ref.value[lo] = lo == kVA ? mean : ToFullCircle(mean);
  }
  // A second pass, since deviations need the finished mean. It applies the same tests as the
  // first, so the rows that formed the mean are the ones measured against it.
  for (size_t p = r; p < rows.size() && PairRelation(rows[p], ref) != 0; ++p) {
    if (p != r && HasDeviationIn(rows[p], lo, hi)) continue;
    std::array<double, kQuantities> found = rows[p].deviation;
    for (int q = lo; q <= hi; ++q) {
      double x;
      if (n[q] <= 1 || !Counts(rows[p], ref, q, x)) continue;
      const double d = x - ref.value[q];
      // Takes the short way round: 0.05 degrees against a mean of 359.95 differs by -359.9, which
      // becomes +0.1.
      found[q] = IsAngle(q) ? ToHalfCircle(d) : d;
    }
    rows[p].deviation = found;
  }
  return true;
}

}  // namespace

int PairRelation(const Row& a, const Row& b) {
  if (a.point0 == b.point0 && a.point1 == b.point1) return 1;
  if (a.point0 == b.point1 && a.point1 == b.point0) return a.gps_only ? 1 : -1;
  return 0;
}

double ToFullCircle(double angle) {
  double a = std::fmod(angle, 2 * kPi);
  if (a < 0) a += 2 * kPi;
  // Adding a full turn to a tiny negative remainder can round to exactly 2 pi, which lies outside
  // the range and is returned as 0.
  return a >= 2 * kPi ? 0.0 : a;
}

// Pi itself comes out as -pi, and 3 pi / 2 as -pi / 2.
double ToHalfCircle(double angle) {
  double a = ToFullCircle(angle + kPi) - kPi;
  return a >= kPi ? a - 2 * kPi : a;
}

double OrientedValue(const Row& a, const Row&, int q) {
  const double v = a.value[q];
  // Tested before any arithmetic, because a negated or shifted kMissing would no longer compare
  // equal to it.
  if (v == kMissing) return kMissing;
  switch (q) {
    case kN:
    case kE:
    case kU: return -v;
    case kAz: return ToFullCircle(v + kPi);
    case kVA: {
      // The reverse shot's vertical angle, with the earth's curvature over
      // the distance between the points.
      const double sd = a.value[kSD];
      if (sd == kMissing) return kMissing;
      // Over 1000 m the curvature term is 1000 / 6371000 = 0.000157 rad, so a reverse angle of 0
      // becomes about -32 seconds.
      return -(v + sd * std::cos(v) / kEarthRadius);
    }
    default: return v;
  }
}

void SortRows(std::vector<Row>& rows, const std::vector<std::string>& names) {
  // The heap sort whose order of equal rows reports have always shown.
  const size_t count = rows.size();
  if (count < 2) return;
  // Counting from 1 puts the children of i at 2i and 2i + 1.
  auto at = [&rows](size_t one_based) -> Row& { return rows[one_based - 1]; };
  size_t n = count;
  auto sift = [&](size_t i, Row t) {
    size_t j = 2 * i;
    while (j <= n) {
      // Of two equal children the right one is taken. This and the stop on equality below settle
      // the order of rows Before cannot separate, such as GPS rows of one pair and direction.
      if (j < n && !Before(at(j + 1), at(j), names)) ++j;
      if (!Before(t, at(j), names)) break;
      at(i) = at(j);
      i = j;
      j *= 2;
    }
    at(i) = std::move(t);
  };
  for (size_t k = n / 2; k >= 1; --k) sift(k, at(k));
  while (n >= 2) {
    // Copied out before the heap's last row, the greatest in the order, takes its place.
    Row t = at(n);
    at(n) = at(1);
    --n;
    sift(1, std::move(t));
  }
}

bool FindRepeatedGroups(std::vector<Row>& rows, bool gps_only) {
  bool found = false;
  if (gps_only) {
    for (size_t r = 0; r < rows.size(); ++r) {
      if (HasDeviationIn(rows[r], kN, kU)) continue;
      if (GroupOf(rows, r, kN, kU)) {
        found = true;
      } else {
        // Only the flags go; the values stay.
        for (int q = kN; q <= kU; ++q) rows[r].present[q] = false;
      }
    }
    return found;
  }
  // Quantities are grouped one at a time, because a row may have a partner for its distance and
  // none for its angle. Clearing a flag leaves value[kSD] readable for OrientedValue.
  for (int c = kAz; c <= kSD; ++c) {
    for (size_t r = 0; r < rows.size(); ++r) {
      Row& row = rows[r];
      if (!row.present[c] || row.HasDeviation(c)) continue;
      // Azimuths are grouped from rows without a backsight, horizontal angles from rows with one.
      if (c == kAz && row.backsight != kNoPoint) continue;
      if (c == kHA && row.backsight == kNoPoint) continue;
      if (GroupOf(rows, r, c, c))
        found = true;
      else
        row.present[c] = false;
    }
  }
  return found;
}

std::array<bool, kQuantities> ShownQuantities(const std::vector<Row>& rows, bool gps_only) {
  std::array<bool, kQuantities> shown{};
  if (gps_only) {
    // Fixed, so the three columns appear even when the list is empty.
    shown[kN] = shown[kE] = shown[kU] = true;
    return shown;
  }
  for (const Row& row : rows)
    for (int q = kAz; q <= kSD; ++q)
      if (row.present[q] && row.HasDeviation(q)) shown[q] = true;
  return shown;
}

Tolerances DefaultTolerances() { return {0.002, 0.002, 0.004, 5.0, 5.0, 5.0, 0.01, 0.01, 0.01, 0.02}; }

double ToleranceFor(const Tolerances& tolerances, int q, uint8_t kind) {
  // Entries 7 to 9 are N, E, U of RTK rows: with the defaults kU allows 0.02 for RTK and 0.004 for
  // other GPS rows.
  return q <= kU && kind == kKindGpsRtk ? tolerances[7 + q] : tolerances[q];
}

bool DeviationFails(const Tolerances& tolerances, const Row& row, int q) {
  if (!row.present[q] || !row.HasDeviation(q)) return false;
  // With the default of 5 seconds, 0.00002 rad (4.1 seconds) passes and 0.00003 rad (6.2 seconds)
  // fails.
  const double size = std::fabs(row.deviation[q]) * (IsAngle(q) ? kSecondsPerRadian : 1.0);
  return ToleranceFor(tolerances, q, row.kind) < size;
}

}  // namespace repeat_obs
