// A stand-in for the positions of a fan's event epochs until the event
// interpolation comes: it records each call (the fan and its run) and
// writes nothing.
#pragma once

#include <vector>

#include "processing/engine/job/job_records.h"

class TProcessingRun;

// Called once per fan with event rays, after its results were read and
// inside the run's execution context.
void ComputeEventPositions(TProcFan& fan, TProcessingRun* run);

// The calls so far, oldest first (tests); they stay until cleared.
struct TEventPositionsCall {
  const TProcFan* fan = nullptr;
  TProcessingRun* run = nullptr;
  bool inside_context = false;  // an execution context was current
};
std::vector<TEventPositionsCall> EventPositionsCalls();
void ClearEventPositionsCalls();
