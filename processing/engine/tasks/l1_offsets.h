// The offset from an occupation's mark to its antenna's L1 phase centre,
// north, east and up in metres, from the occupation's antenna height and
// eccentric offsets and the antenna's own offsets.
#pragma once

#include <array>

#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"

// A slant height shorter than the antenna's radius has no vertical part:
// the log gets a line (kind 4) and the root counts 0.
std::array<double, 3> OccupationL1Offsets(IPropertyObject* occupation, const TComLogStream& log);
