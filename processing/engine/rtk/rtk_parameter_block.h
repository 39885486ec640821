// The parameter block "current" an RTK session writes into its run folder
// for the engine program: the base and rover files the run exported, the
// run's options and, when the base point has coordinates, its position.
#pragma once

#include <cstdint>

#include "platform/geo/adj_math.h"
#include "platform/proccore/rtk_current_file.h"
#include "processing/engine/job/engine_modes.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/job/processing_option_ids.h"

// Seconds of arc in a radian.
inline constexpr double kArcSecondsPerRadian = 206264.80624709636;

// The engine's solution mode (0 to 3) for an RTK job of `kind` under the
// run's engine modes; `frequencies` takes 1 for "RTK L1 Only", else 2.
int32_t RTKSolutionMode(TRTKJobKind kind, const TEngineModes& modes, int32_t* frequencies);

// WGS84 X, Y, Z as the block holds a position: unsigned degrees, minutes
// and seconds (5 decimals) with hemispheres, and the ellipsoidal height.
kv::rtkeng::BaseDms BaseDmsOf(const triad& xyz);

// The base point of the job's position: the fan's base, else the base of
// the first interval's vector; null when there is none.
IPropertyObject* RTKBasePoint(const TRTKJob& job);

struct TRTKBlockInputs {
  YString run_folder;  // ends with the separator
  const TProcJob* job = nullptr;
  TEngineModes modes;
  TJobOptions options;
};

// Fills the block for the RTK job and sets the job's solution mode. False,
// with the reason in `error`, when the job has no base or rover file, or a
// path does not fit its field (a cut path would name another file).
bool FillRTKParameterBlock(const TRTKBlockInputs& in, TRTKJob& job, kv::rtkeng::CurrentBlock* block, YString* error);
