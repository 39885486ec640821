// A stand-in for the positions of a fan's event epochs until the event
// interpolation comes: it records each call (the fan and its run) and
// writes nothing.
#pragma once

#include "processing/engine/job/job_records.h"

class TProcessingRun;

// Called once per fan with event rays, after its results were read and
// inside the run's execution context.
void ComputeEventPositions(TProcFan& fan, TProcessingRun* run);
