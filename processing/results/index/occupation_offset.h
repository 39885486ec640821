// The antenna offset of an observation's base or rover occupation: from the
// mark to the antenna reference point (north, east, up, metres). The host's
// GPS occupation answers it through its antenna-offset interface (kind
// code 8); the reader below is the one place that reaches that interface,
// and tests put their own in its place.
#pragma once

#include <array>
#include <cstdint>

#include "platform/framework/property_object.h"

inline constexpr int32_t kOffsetMarkToReferencePoint = 8;
// From the antenna reference point to the L1 phase centre.
inline constexpr int32_t kOffsetReferencePointToPhaseCentre = 4;

// Answers the occupation's offset of `kind` (north, east, up); false when
// the occupation does not answer the antenna-offset interface.
using OccupationOffsetReader = bool (*)(IPropertyObject* occupation, int32_t kind, std::array<double, 3>* neu);

// Puts a reader in place and answers the one before (null puts the default
// back, which asks the occupation's IAntennaOffsets).
OccupationOffsetReader SetOccupationOffsetReader(OccupationOffsetReader reader);

// The offset (kind 8) of the first occupation of property 55 (base set) or
// 56 (base clear); (0, 0, 0) without such an occupation or interface.
std::array<double, 3> GetOccupationOffset(IPropertyObject* observation, bool base);
// The same for another kind of offset.
std::array<double, 3> GetOccupationOffset(IPropertyObject* observation, bool base, int32_t kind);
