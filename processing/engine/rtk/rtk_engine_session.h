// The RTK session: runs one RTK job of a processing run through the RTK
// engine program and writes its epochs' results on commit.
#pragma once

#include <cstdint>

#include "platform/framework/engine_session.h"
#include "processing/engine/run/processing_run.h"

// The session kind of an RTK session.
inline constexpr int32_t kSessionRtk = 4;

// A new RTK session for the run's RTK job at `job_index` (one reference in
// `out`).
HRESULT CreateRTKEngineSession(TProcessingRun* run, int32_t job_index, IEngineSession** out);
