/*
 * Holds the decisions behind a point summary: which points are listed, which property fills a
 * coordinate column, which cells are marked as failed, and how names and scale factors are
 * written. The functions keep no state and read what they need from the property objects passed
 * in. PointTolerances prepares the limits that CellStatus later compares with.
 */
#include "reports/engines/PointSummary/point_summary_rules.h"

#include "framework/numbers/number_text.h"
#include "framework/propobj/property_access.h"
#include "framework/text/natural_compare.h"
#include "framework/values/typed_value.h"

namespace point_summary {

namespace {

// Property ids on the job's tolerances object; the flagged pair replaces the first pair for points
// with a bit of kFlagsSecondTolerances set.
constexpr int32_t kToleranceHorizontal = 36;
constexpr int32_t kToleranceVertical = 37;
constexpr int32_t kToleranceHorizontalFlagged = 38;
constexpr int32_t kToleranceVerticalFlagged = 39;

// A 32-bit float precision against its tolerance: only a valid value above it fails.
bool FloatAbove(IPropertyObject* point, int32_t id, double tolerance, uint32_t flags) {
  TBinValue<float> value;
  point->get_Value(id, &value, static_cast<int32_t>(flags));
  return value.IsValid() && static_cast<double>(value.Get()) > tolerance;
}

// A tolerance the job has not set keeps its default: an unset value read
// as 0 would fail every precision.
void ReadTolerance(IPropertyObject* tolerances, int32_t id, double& tolerance) {
  TBinValue<double> value;
  tolerances->get_Value(id, &value, 0);
  if (value.IsValid()) tolerance = value.Get();
}

}  // namespace

// An unknown kind falls back to 6, 7, 8. Kind 16 differs from that in its third property alone.
std::array<int32_t, 3> CoordinateProperties(uint32_t coordinate_kind) {
  switch (coordinate_kind) {
    case 1: return {3, 4, 5};
    case 2: return {9, 10, 11};
    case 8: return {17, 18, 19};
    case 16: return {6, 7, 20};
    default: return {6, 7, 8};
  }
}

// Returns 0 for a column that is not a coordinate. For example, kColumnCoordinate2 with kind 2
// picks index 1 of {9, 10, 11}, property 10; this needs the three column ids to be consecutive.
int32_t CoordinateProperty(uint16_t column, uint32_t coordinate_kind) {
  if (column < kColumnCoordinate1 || column > kColumnCoordinate3) return 0;
  return CoordinateProperties(coordinate_kind)[column - kColumnCoordinate1];
}

// Without a tolerances object the defaults stand, and without a point the unflagged pair is read.
// A flagged tolerance that is not set keeps the default; it does not fall back to the job's
// unflagged value.
Tolerances PointTolerances(IPropertyObject* tolerances, IPropertyObject* point) {
  Tolerances result;
  if (tolerances == nullptr) return result;
  const bool flagged = point != nullptr && (GetPropertyULong(point, kPointFlags) & kFlagsSecondTolerances) != 0;
  ReadTolerance(tolerances, flagged ? kToleranceHorizontalFlagged : kToleranceHorizontal, result.horizontal);
  ReadTolerance(tolerances, flagged ? kToleranceVerticalFlagged : kToleranceVertical, result.vertical);
  return result;
}

bool ExcludedBySelection(IPropertyObject* point, uint32_t selection) {
  // Comes before the selection tests, so such a point is left out even when all points are
  // selected.
  if (GetPropertyByte(point, kPointNeverListed) != 0) return true;
  if (selection == kSelectControl && GetPropertyULong(point, kPointControl) == 0) return true;
  if (selection == kSelectAdjusted && (GetPropertyULong(point, kPointFlags) & kFlagAdjusted) == 0) return true;
  return false;
}

// For the precision columns the column number is also the property id. A value equal to its
// tolerance passes, and an empty result means there is nothing to mark.
YString CellStatus(IPropertyObject* point, uint16_t column, const Tolerances& tolerances, uint32_t flags) {
  bool fail = false;
  switch (column) {
    case kColumnName: fail = !GetPropertyString(point, kPointError).empty(); break;
    case 53:
    case 54:
    case 57: fail = FloatAbove(point, column, tolerances.horizontal, flags); break;
    case 55: fail = FloatAbove(point, column, tolerances.vertical, flags); break;
    default: break;
  }
  return fail ? YString("fail") : YString();
}

// Hyphens become an entity, so "A-1" gives "A&minus;1"; other characters are copied as they are.
YString NameCellText(const YString& name) {
  YString text;
  text.reserve(name.size());
  for (char c : name) {
    if (c == '-')
      text += "&minus;";
    else
      text += c;
  }
  return text;
}

YString GroundToGridScaleText(IPropertyObject* point) {
  TBinValue<double> value;
  point->get_Value(kPointScaleFactor, &value, 0);
  if (!value.IsValid()) return YString();
  const double x = value.Get();
  // Writes the reciprocal, so a stored 0.8 gives 1.25. Zero and negative values are written
  // unchanged, which also avoids a division by zero.
  return FormatDouble(x > 0 ? 1.0 / x : x, 15, false);
}

// Natural order compares runs of digits as numbers, so "P2" comes before "P10".
int32_t ComparePoints(IPropertyObject* first, IPropertyObject* second) {
  return CompareNatural(GetPropertyString(first, kPointName).c_str(), GetPropertyString(second, kPointName).c_str(),
                        false);
}

}  // namespace point_summary
