// The antenna offsets of one side (base or rover) of an RTK result: the
// engine reports antenna positions, the job keeps marks. The offsets are
// read from the occupations on the host's thread and used on the worker.
#pragma once

#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"
#include "processing/engine/job/job_records.h"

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
triad AntennaOffsetToXYZ(const TAbstractPoint3& position, const TRTKSideOffsets& offsets);

// The base mark of an engine result whose base antenna stood at
// `antenna`; `offset` takes the base's AntennaOffsetToXYZ there. A base
// that no result has placed yet takes the antenna less its offset, with
// type and RMS 1 when it is a known or free point; one without
// coordinates takes it too and keeps its type, so it is never written. A
// fixed base, or one placed already, keeps its position. Without an entry
// the mark is the antenna less its offset.
TAbstractPoint3 TakeBaseMark(TProcPoint* base, const TAbstractPoint3& antenna, const TRTKSideOffsets& offsets,
                             triad* offset);
