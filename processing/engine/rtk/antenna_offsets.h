// The antenna offsets of one side (base or rover) of an RTK result: the
// engine reports antenna positions, the job keeps marks. The offsets are
// read from the occupations on the host's thread and used on the worker.
#pragma once

#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"

struct TRTKSideOffsets {
  triad mark_to_reference;   // north, east, up (kind 8)
  triad reference_to_phase;  // north, east, up (kind 4)
};

// The offsets of the first base (55) or rover (56) occupation of the
// observation; zero where the occupation does not answer.
TRTKSideOffsets ReadSideOffsets(IPropertyObject* observation, bool base);

// The offset from the mark to the L1 phase centre, in WGS84 X, Y, Z at the
// position (WGS84 X, Y, Z): the engine's antenna position less this is the
// mark.
triad AntennaOffsetToXYZ(const triad& position, const TRTKSideOffsets& offsets);
