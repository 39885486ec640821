// The second half of a processing run's results step: once every session
// has read its result file, the job's vectors and rays that stayed
// unprocessed are marked failed in their observations, DOP values are
// written, and the run's summary is logged.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "processing/engine/job/proc_job.h"

class TProcessingUndoAction;

// The log kind of a run that processed every vector.
inline constexpr int32_t kLogAllProcessed = 3;

struct TApplyResultsInputs {
  TProcJob* job = nullptr;
  POExecutionContext* context = nullptr;  // the run's
  TProcessingUndoAction* undo = nullptr;  // the run's, may be null
  TComLogStream log;                      // the run's
  bool count_dops = false;                // the run's DoCountDOPs option
};

struct TApplyResultsAnswer {
  int32_t result = 0;        // 1 when nothing was processed
  bool has_final_text = false;
  YString final_text;        // the run's final text when it has one
};

TApplyResultsAnswer ApplyResults(const TApplyResultsInputs& run);
