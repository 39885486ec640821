// The processing command run on a whole sample job the way the user runs
// it: an engine session over the job handed to the host's runner, pumped
// until the host ends it; and what the run leaves in the job's log.
#pragma once

#include <filesystem>

#include "platform/framework/commands/command.h"
#include "processing/engine/core/tests/sample_project.h"

namespace kvprocessing::testing {

// The runner's answer, or E_ABORT when the run takes more than two minutes.
HRESULT RunProcessingCommand(IPropertyObjectCommand* command, const SampleProject& job);

// The run folder the last run logged.
std::filesystem::path LastRunFolder(const SampleProject& job);

// How many log lines, sections included, have that text and kind.
int LoggedWithKind(const SampleProject& job, const char* text, int32_t kind);

}  // namespace kvprocessing::testing
