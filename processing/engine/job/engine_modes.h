// Engine modes of the processing core: 0 to 10 are post-processing modes
// that a processing session hands to the core, 11 to 14 are RTK modes whose
// work goes to the RTK sessions instead.
#pragma once

#include <cstdint>

struct TJobOptions;

inline constexpr bool IsRtkMode(int32_t mode) { return mode > 10; }

// The stop-and-go and kinematic settings are positions in a list of eleven
// modes (twelve with the RTK L2 mode no dialog offers); a position past the
// list gives mode 0.
int32_t EngineModeFromPosition(uint8_t position);

struct TEngineModes {
  int32_t static_mode = 0;
  int32_t stop_go_mode = 0;
  int32_t kinematic_mode = 0;
};

// The static setting is the mode itself; the other two are positions.
TEngineModes EngineModesOf(const TJobOptions& options);
