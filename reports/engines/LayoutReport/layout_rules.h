// What the cut sheet computes for itself: the column catalogue and the
// differences between a staked point and its design point (dN, dE, offset,
// offset direction, height difference, cut and fill), with their tolerance
// test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/framework/property_object.h"
#include "platform/geo/geo_coord_point.h"

namespace layout_report {

// The staked-point record's two points, the fixed leading columns.
inline constexpr int32_t kRecordDesignPoint = 3;
inline constexpr int32_t kRecordStakedPoint = 4;

inline constexpr uint16_t kColumnDesignCode = 2015;
inline constexpr uint16_t kColumnCoordinate1 = 2000;      // .. 2002, design point
inline constexpr uint16_t kColumnStakedCoordinate1 = 2003;  // .. 2005, staked point
inline constexpr uint16_t kColumnOffset = 2006;
inline constexpr uint16_t kColumnHeightDifference = 2007;
inline constexpr uint16_t kColumnNorthDifference = 2008;
inline constexpr uint16_t kColumnEastDifference = 2009;
inline constexpr uint16_t kColumnOffsetDirection = 2010;
inline constexpr uint16_t kColumnCutFill = 2011;
inline constexpr uint16_t kColumnCut = 2012;
inline constexpr uint16_t kColumnFill = 2013;
inline constexpr uint16_t kColumnTimeStamp = 2014;

inline constexpr std::array<uint16_t, 16> kSelectableColumns = {2015, 2000, 2001, 2002, 2003, 2004, 2005, 2008,
                                                                2009, 2007, 2006, 2010, 2014, 2011, 2012, 2013};
inline constexpr std::array<uint16_t, 11> kDefaultColumns = {2015, 2000, 2001, 2002, 2003, 2004,
                                                             2005, 2008, 2009, 2007, 2012};
inline constexpr std::array<uint16_t, 2> kLeadingColumns = {kRecordDesignPoint, kRecordStakedPoint};

// The point property whose class formats coordinate column 2000..2005 for
// the coordinate kind (dimension 0, 1 or 2 of the design or staked point).
int32_t CoordinateFormatProperty(uint16_t column, uint32_t coordinate_kind);
// The point property whose class formats a difference column.
int32_t DifferenceFormatProperty(uint16_t column);
// The element name of a module column; empty for 2015 (the point class's own).
const char* ElementName(uint16_t column);

// The value of a difference column (2006..2013) from the two positions;
// none when a needed coordinate is missing or the column has no value.
// Grid positions differ in their own system; geodetic and Earth-centred
// ones are turned into north and east at the design point.
std::optional<double> StakeValue(const GeoCoordPoint& design, const GeoCoordPoint& staked, uint16_t column);

bool IsHorizontalDifference(uint16_t column);
bool IsVerticalDifference(uint16_t column);

}  // namespace layout_report
