// The RTK session: runs one RTK job of a processing run through the RTK
// engine program and writes its epochs' results on commit.
//
// PrepareSession (host's thread) writes the engine's parameter block
// "current" into the run folder and reads what the routing needs of the
// project; Execute (worker) holds the module's engine turn, binds the
// channel "Shell<run id>" in the run folder, starts "<app folder>rtk.eng
// A N<run id>" there and routes every epoch message until the program has
// ended (or, silent beyond the limits below, has been ended) and the
// channel is empty; Commit (host's thread) writes the results in the run's
// context and hands on to the run's results step.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/framework/engine_session.h"
#include "processing/engine/run/processing_run.h"

// The session kind of an RTK session.
inline constexpr int32_t kSessionRtk = 4;

// A new RTK session for the run's RTK job at `job_index` (one reference in
// `out`). E_INVALIDARG for an index outside the run's RTK jobs.
HRESULT CreateRTKEngineSession(TProcessingRun* run, int32_t job_index, IEngineSession** out);

// The run id of a run folder "...SOL<id>.tmp/": the four characters that
// stand 9 to 6 from its end; empty for a folder too short to hold one.
YString RTKRunId(const YString& run_folder);

// How long the RTK session lets its engine stay silent before it ends the
// engine's process group with a log line: `silence`, without an epoch
// since the engine started or since its last one, takes the engine as
// hung; `after_stop`, without one since the run was stopped (a stop alone
// never ends the engine: its epochs are the run's results). Module-wide;
// tests shorten them.
struct TRTKEngineLimits {
  std::chrono::milliseconds silence{std::chrono::minutes(10)};
  std::chrono::milliseconds after_stop{std::chrono::seconds(5)};
};
TRTKEngineLimits RTKEngineLimits();
void SetRTKEngineLimits(const TRTKEngineLimits& limits);
