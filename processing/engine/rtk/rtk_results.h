// What an RTK session writes into the project on commit, on the host's
// thread and in the run's execution context: the kinematic epochs into
// their observations, then the averaged vectors with their points'
// positions and precision, then the kinematic points' coordinates.
#pragma once

#include <vector>

#include "platform/framework/execution_context.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/rtk/rtk_epoch_router.h"

class TProcessingRun;

struct TRTKCommitInputs {
  TProcJob* job = nullptr;
  TRTKJob* rtk_job = nullptr;
  POExecutionContext* context = nullptr;  // the run's
  TProcessingRun* run = nullptr;          // for the event positions
};

// Each solved ray's vector (19 to 21) and accuracy (90 to 95) without
// notification, and its solution type (60) with it, ray by ray in the
// order they were solved.
void WriteRTKRayEpochs(const std::vector<TRTKRayWrite>& rays, POExecutionContext* ctx);

// The averaged vectors of the job's intervals that received epochs, and the
// job's fan: event positions, coordinates of the solved rays' points, an
// empty result for the rays that received nothing, and event -1 (with its
// undo unit) to the fan's kinematic objects.
void CommitRTKResults(const TRTKCommitInputs& in);
