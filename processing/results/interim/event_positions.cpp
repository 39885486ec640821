#include "processing/results/interim/event_positions.h"

void ComputeEventPositions(TProcFan& fan, TProcessingRun* run) {
  (void)fan;
  (void)run;
}
