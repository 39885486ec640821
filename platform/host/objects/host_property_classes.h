// The property classes of the host's values: how a length, an angle, a time
// or an enumeration is written as text and in which unit it is shown. The
// rows name them (HostShown); the factory registers each with the row.
// Texts follow the project's options reached through the environment
// (unit options 31 and 32, precision options 40, 43 and 44, time display
// option 10); without an environment that serves them, metres, three
// decimals, degrees-minutes-seconds with five decimals of the second and
// GPS time.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"
#include "platform/host/objects/host_schema.h"

// The one class of each kind, for the life of the process; null for
// HostShown::kNone.
IUnknown* HostPropertyClassOf(HostShown shown);

// The enumeration texts, one set for every reader.
YString GpsMethodText(uint32_t method);          // GPS observation 46
YString OccupationMethodText(uint32_t method);   // GPS occupation 15 ("Method 9" past the named ones)
YString GpsSolutionText(uint32_t solution);      // GPS observation 60
YString AdjustmentStateText(uint32_t state);     // GPS observation 100
YString TsObservationKindText(uint32_t kind);    // total-station observation 73

// The text forms the classes use, for callers that hold the options.
// Angular units of unit option 32.
enum class HostAngularUnit : uint32_t { kDms = 0, kGons = 1, kMils = 2, kRadians = 3 };
// d°mm'ss.sssss" (signed) with `second_decimals` decimals of the second,
// rounded, carrying into minutes and degrees.
YString FormatDms(double degrees, uint32_t second_decimals);
// An angle in radians by the unit: degrees-minutes-seconds with
// `dms_decimals`, the others with `decimals`.
YString FormatAngle(double radians, HostAngularUnit unit, uint32_t dms_decimals, uint32_t decimals);
// Fixed decimals, "." as separator, never "-0.000".
YString FormatFixedDecimals(double value, uint32_t decimals);
