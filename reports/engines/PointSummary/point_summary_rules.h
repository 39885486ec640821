// What the point summary decides for itself, apart from the report core:
// its column catalogue, which point properties the three coordinate columns
// stand for, which points are listed and which cells fail their tolerance.
// The writer (point_summary_xml.h) turns these answers into headings and
// texts through the report core.
#pragma once

#include <array>
#include <cstdint>

#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

namespace point_summary {

// Column ids of the point class and of the module's own columns.
inline constexpr uint16_t kColumnName = 1;
inline constexpr uint16_t kColumnHeight = 5;
inline constexpr uint16_t kColumnElevation = 20;
inline constexpr uint16_t kColumnScaleFactor = 2000;
inline constexpr uint16_t kColumnGroundToGridScale = 2001;
inline constexpr uint16_t kColumnCoordinate1 = 2002;
inline constexpr uint16_t kColumnCoordinate2 = 2003;
inline constexpr uint16_t kColumnCoordinate3 = 2004;

// Point properties the rules read.
inline constexpr int32_t kPointName = 1;
inline constexpr int32_t kPointGroundHeight = 11;
inline constexpr int32_t kPointFlags = 14;
inline constexpr int32_t kPointControl = 52;
inline constexpr int32_t kPointScaleFactor = 66;
inline constexpr int32_t kPointError = 98;
inline constexpr int32_t kPointNeverListed = 114;
inline constexpr uint32_t kFlagAdjusted = 0x8000;
// Points with any of these flags are judged by the second tolerance pair.
inline constexpr uint32_t kFlagsSecondTolerances = 0x804;

// The "Selection" option.
inline constexpr uint32_t kSelectAll = 0;
inline constexpr uint32_t kSelectAdjusted = 1;
inline constexpr uint32_t kSelectControl = 2;

// The column chooser's items, in the chooser's order.
inline constexpr std::array<uint16_t, 41> kSelectableColumns = {
    3,    4,    5,    6,   7,   8,   20,  17,  18,  19,  9,   10,  49,  123, 52,  53,  54,  57,  55,  16,  2002,
    2003, 2004, 2000, 2001, 67, 23, 24, 25, 141, 142, 143, 144, 145, 146, 151, 152, 153, 154, 155, 156};
inline constexpr std::array<uint16_t, 4> kDefaultColumns = {2002, 2003, 2004, 49};

// The point properties that Coordinate1..3 show for the job's coordinate kind
// (general options property 39).
std::array<int32_t, 3> CoordinateProperties(uint32_t coordinate_kind);
// The point property a coordinate column stands for; 0 for other columns.
int32_t CoordinateProperty(uint16_t column, uint32_t coordinate_kind);

struct Tolerances {
  double horizontal = 0.02;
  double vertical = 0.05;
};
// The tolerance pair that judges this point: the defaults without a
// tolerance object, else its 36/37, or 38/39 for the flagged points.
Tolerances PointTolerances(IPropertyObject* tolerances, IPropertyObject* point);

// True when the point's own values or the selection option leave it out
// (the run's object filter is asked before this).
bool ExcludedBySelection(IPropertyObject* point, uint32_t selection);

// "fail" for the name cell of a point with an error text and for a
// precision above its tolerance; the empty text otherwise. The precision
// is read with the flags the report core passed for the cell.
YString CellStatus(IPropertyObject* point, uint16_t column, const Tolerances& tolerances, uint32_t flags = 0);

// The name with each "-" written as the entity "&minus;" (as seven
// characters; the style sheet shows it as a minus sign).
YString NameCellText(const YString& name);

// Reciprocal of the combined scale factor (66) with 15 decimals; the value
// unchanged when it is not above 0; empty when the point has none.
YString GroundToGridScaleText(IPropertyObject* point);

// Natural order of the point names (digit runs as numbers, case counts).
int32_t ComparePoints(IPropertyObject* first, IPropertyObject* second);

}  // namespace point_summary
