#include "processing/engine/job/engine_modes.h"

#include <array>

#include "processing/engine/job/processing_option_ids.h"

int32_t EngineModeFromPosition(uint8_t position) {
  static constexpr std::array<int32_t, 12> kModes = {0, 1, 2, 5, 7, 8, 9, 10, 11, 12, 13, 14};
  return position < kModes.size() ? kModes[position] : 0;
}

TEngineModes EngineModesOf(const TJobOptions& options) {
  return {options.static_engine, EngineModeFromPosition(options.stop_go_engine),
          EngineModeFromPosition(options.kinematic_engine)};
}
