/*
 * Turns one solved record into property writes on its occupation, and sometimes on its point,
 * while building the log line. ApplyOccupationFilterResult handles the accuracy first and the
 * position second; the position part has several early exits, each returning the line as built so
 * far. The helpers convert the Cartesian solution to geodetic form, take off the antenna height
 * and reach the objects through their coordinate interfaces.
 */
#include "processing/engine/filter/occupation_filter_result.h"

#include <cmath>
#include <optional>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "processing/engine/filter/filter_strings.h"
#include "processing/engine/job/log_text.h"
#include "processing/engine/results/log_line.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropFilterRms = 78;
constexpr int32_t kPropSigma = 90;  // 90 to 95: σX, σY, σZ, ρXY, ρXZ, ρYZ
// Either of the two bits, 0x10000 or 0x20000, is enough to make the point fixed.
constexpr uint32_t kFixedPointBits = 0x30000;
constexpr uint32_t kFilteredPointKind = 0x8000;

void SetFloat(IPropertyObject* object, int32_t id, float value, POExecutionContext* ctx) {
  SetPropertyRaw(object, id, &value, true, 0, ctx);
}

// The up component of the mark to the L1 phase centre; 0 without offsets.
double AntennaUp(IPropertyObject* occupation) {
  ComPtr<IAntennaOffsets> offsets;
  if (FAILED(occupation->QueryInterface(IID_OF(IAntennaOffsets), offsets.AsVoidOut())) || !offsets) return 0.0;
  double north = 0, east = 0, up = 0;
  int32_t kind = kAntennaOffsetMarkToL1;
  // A failed query counts as no offset, and the solved position is then used as the mark
  // unchanged.
  return SUCCEEDED(offsets->GetOffset(&north, &east, &up, &kind)) ? up : 0.0;
}

template <class Face>
ComPtr<Face> FaceOf(const TComPropertyObject& object) {
  ComPtr<Face> face;
  // An empty object or one without the interface yields a null pointer, not an error.
  if (object) object.get()->QueryInterface(IID_OF(Face), face.AsVoidOut());
  return face;
}

// The mark's position: the solution less the antenna's height, marked as
// a filtered (single-point) position.
std::optional<GeoCoordPoint> MarkPosition(IPropertyObject* occupation, const double (&xyz)[3]) {
  ComPtr<IGeoCoordSystem> system = FaceOf<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
  ComPtr<IMetricUnit> unit = FaceOf<IMetricUnit>(FindMetricUnitByName("Meters"));
  const GeoCoordPoint cartesian(system.Get(), xyz[0], xyz[1], xyz[2], geo::kCartesianComplete, unit.Get());
  GeoCoordPoint geodetic;
  if (!cartesian.Convert(geodetic, system.Get(), geo::kFormGeodetic, unit.Get(), nullptr)) return std::nullopt;
  // In geodetic form coordinate 2 is the height, so a plain subtraction moves the point straight
  // down: a height of 61.5 with an antenna of 1.5 gives 60.0. On X, Y and Z the same shift would
  // touch all three values.
  geodetic.SetCoord(2, geodetic.GetCoord(2) - AntennaUp(occupation));
  geodetic.SetFlags(geodetic.GetFlags() | kFilteredPointKind);
  return geodetic;
}

void WritePosition(IPropertyObject* object, const GeoCoordPoint& position) {
  ComPtr<IGeoCoordPoint> target;
  if (SUCCEEDED(object->QueryInterface(IID_OF(IGeoCoordPoint), target.AsVoidOut())) && target)
    target->WriteCoordPoint(position);
}

bool HasPosition(IPropertyObject* object) {
  ComPtr<IGeoCoordPoint> source;
  if (FAILED(object->QueryInterface(IID_OF(IGeoCoordPoint), source.AsVoidOut())) || !source) return false;
  GeoCoordPoint position;
  // The read must succeed and also report coordinates as present; an interface with no stored
  // position counts as having none.
  return source->ReadCoordPoint(0, &position) == S_OK && position.GetPresent() != 0;
}

}  // namespace

YString ApplyOccupationFilterResult(IPropertyObject* occupation, const TRXDOccupation& record, POExecutionContext* ctx) {
  YString line = GetPropertyString(occupation, kPropName);
  const float* sigma = record.sigma;
  // One zero among the three is enough: 0, 0.02, 0.03 counts as no accuracy.
  if (sigma[0] == 0.0f || sigma[1] == 0.0f || sigma[2] == 0.0f) {
    // Filtered, without an accuracy.
    SetFloat(occupation, kPropFilterRms, 1.0f, nullptr);
    // Property 78 is written twice on this path, so an observer is notified twice, and -1 is what
    // remains. Properties 90 to 95 keep their former values.
    SetFloat(occupation, kPropFilterRms, -1.0f, nullptr);
    line += LoadModuleString(filter_strings::kFailedToFilter);
  } else {
    // The squares are summed, not averaged: 0.01, 0.02 and 0.02 give 0.0009, hence an RMS of 0.03.
    const float sum = sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2];
    const float rms = std::sqrt(sum);
    SetFloat(occupation, kPropFilterRms, rms, nullptr);
    line += FormatLogLine(LoadModuleString(filter_strings::kRms), {static_cast<double>(rms)});
    // Element i goes to property 90 + i, so this order must follow the property numbering.
    const float quality[6] = {sigma[0], sigma[1], sigma[2], record.rho[0], record.rho[1], record.rho[2]};
    for (int i = 0; i < 6; ++i) SetFloat(occupation, kPropSigma + i, quality[i], ctx);
  }
  const double(&xyz)[3] = record.position;
  // Three exact zeros mean the record carries no position. The accuracy written above stays.
  if (xyz[0] == 0.0 && xyz[1] == 0.0 && xyz[2] == 0.0) return line;
  line += FormatLogLine(LoadModuleString(filter_strings::kPosition), {xyz[0], xyz[1], xyz[2]});
  const TComPropertyObject point = TComPropertyObject(occupation).get_object(kPropPoint);
  if (!point) return line;
  // Checked after the position was logged, so the log still shows what was solved for a fixed
  // point.
  if ((GetPropertyULong(point.get(), kPropPointFlags) & kFixedPointBits) != 0) {
    line += LoadModuleString(filter_strings::kIgnoredForFixedPoint);
    return line;
  }
  const std::optional<GeoCoordPoint> mark = MarkPosition(occupation, xyz);
  if (!mark) return line;
  WritePosition(occupation, *mark);
  // A point whose file gave no position (a RINEX header's zero) is placed
  // by its own epochs, or processing finds no frame for its vectors.
  if (!HasPosition(point.get())) {
    WritePosition(point.get(), *mark);
    line += FillPlaceholders(LoadModuleString(filter_strings::kPositionOfPoint), {GetPropertyString(point.get(), kPropName)});
  }
  return line;
}
