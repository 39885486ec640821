// One epoch solution of the RTK engine, as the session takes it from the
// engine's message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/geo/adj_math.h"
#include "platform/objcore/gps_time_ms.h"

struct TRTKEpoch {
  TGPSTimeMS time;
  bool fixed = false;  // ambiguities fixed
  triad vector;        // base antenna to rover antenna, WGS84 X, Y, Z
  covar covariance;    // of the vector
  triad base_antenna;  // WGS84 X, Y, Z
};

enum class TRTKMessageKind {
  kEpoch,
  kSkipped,    // the engine marked it: no usable solution
  kMalformed,  // too short, a date no calendar has, or a time that is no time of day
};

// Reads the message (the fields the session uses; other bytes are not
// read). Anything but kEpoch leaves `epoch` untouched.
TRTKMessageKind ReadRTKEpoch(std::span<const uint8_t> message, TRTKEpoch* epoch);

// The accuracy of a covariance as observations keep it: σX, σY, σZ, ρXY,
// ρXZ, ρYZ. A negative variance gives σ 0 and a correlation over a
// variance that is not positive is 0, so nothing written is NaN.
struct TRTKAccuracy {
  double values[6] = {};
};
TRTKAccuracy AccuracyOf(const covar& c);
