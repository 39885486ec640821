// The processing session: runs one task of a processing run (static,
// stop-and-go or kinematic) through the processing core and reads its
// result file on commit.
#pragma once

#include <cstdint>

#include "platform/framework/engine_session.h"
#include "processing/engine/run/processing_run.h"

// Session kinds of a processing run.
inline constexpr int32_t kSessionStatic = 1;
inline constexpr int32_t kSessionStopGo = 2;
inline constexpr int32_t kSessionKinematic = 3;

// A new processing session of `kind` for the run (one reference in `out`).
HRESULT CreateProcessingEngineSession(TProcessingRun* run, int32_t kind, IEngineSession** out);
