// Positions of a kinematic fan's event epochs: each event ray's vector is
// fitted from the solved epochs around it and written to its observation,
// and its rover point gets the position (antenna offsets applied) as a new
// coordinate record.
#pragma once

#include "processing/engine/job/job_records.h"

class TProcessingRun;

// Status of an event that cannot be positioned.
inline constexpr uint16_t kEventNotFitted = 0xF0;
// Flag word of an event's coordinate record, also set on its point.
inline constexpr uint32_t kEventPointFlags = 0x0400040C;

// Called once per fan with event rays, after the solved rays were stored in
// the job and inside the run's execution context, where every write goes.
void ComputeEventPositions(TProcFan& fan, TProcessingRun* run);

// Tests watch the calls through an observer (the fan, the run) that runs
// before the work; null removes it. Answers the observer before.
using TEventPositionsObserver = void (*)(const TProcFan& fan, TProcessingRun* run);
TEventPositionsObserver SetEventPositionsObserver(TEventPositionsObserver observer);
