#include "processing/engine/tasks/l1_offsets.h"

#include <cmath>

#include "framework/propobj/property_access.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropAntenna = 3;
constexpr int32_t kPropHeight = 4;
constexpr int32_t kPropSlant = 5;
constexpr int32_t kPropOffsetAzimuth = 81, kPropOffsetAlong = 82, kPropOffsetHeight = 83, kPropOffsetAcross = 84;
// Antenna: 3 radius, 4 L1 up, 6 slant correction, 8 L1 east, 10 L1 north.
constexpr int32_t kAntennaRadius = 3, kAntennaL1Up = 4, kAntennaSlantCorrection = 6, kAntennaL1East = 8,
                  kAntennaL1North = 10;

bool HasValue(IPropertyObject* object, int32_t id) { return object->IsValidProperty(id) == S_OK; }

}  // namespace

std::array<double, 3> OccupationL1Offsets(IPropertyObject* occupation, const TComLogStream& log) {
  if (occupation == nullptr) return {};
  const TComPropertyObject antenna = TComPropertyObject(occupation).get_object(kPropAntenna);
  // Without an antenna every term counts 0: the eccentric offsets as well.
  auto occupation_value = [&](int32_t id) { return antenna ? GetPropertyDouble(occupation, id) : 0.0; };
  auto antenna_value = [&](int32_t id) { return antenna ? GetPropertyDouble(antenna.get(), id) : 0.0; };
  const double azimuth = occupation_value(kPropOffsetAzimuth);
  const double along = occupation_value(kPropOffsetAlong);
  const double up = occupation_value(kPropOffsetHeight);
  const double across = occupation_value(kPropOffsetAcross);

  std::array<double, 3> neu{};
  neu[0] = antenna_value(kAntennaL1North) + std::cos(azimuth) * along - std::sin(azimuth) * across;
  neu[1] = antenna_value(kAntennaL1East) + std::sin(azimuth) * along + std::cos(azimuth) * across;
  if (!HasValue(occupation, kPropHeight)) {
    neu[2] = up + antenna_value(kAntennaL1Up);
  } else {
    const double h = GetPropertyDouble(occupation, kPropHeight);
    if (GetPropertyByte(occupation, kPropSlant) == 0) {
      neu[2] = h + antenna_value(kAntennaL1Up) + up;
    } else {
      const double radius = antenna_value(kAntennaRadius);
      const double square = h * h - radius * radius;
      if (!(square >= 0.0)) {
        log.Message(GetPropertyString(occupation, kPropName) + ": slant height " + std::to_string(h) +
                        " m is shorter than the antenna radius " + std::to_string(radius) + " m",
                    kLogError);
      }
      neu[2] = (square > 0.0 ? std::sqrt(square) : 0.0) + antenna_value(kAntennaSlantCorrection);
    }
  }
  return neu;
}
