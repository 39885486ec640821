#include "processing/engine/job/wgs84_distance.h"

#include <cmath>
#include <limits>

#include "framework/coords/coordinate_helpers.h"
#include "platform/geo/geo_classes.h"

namespace {

constexpr uint32_t kExtraFlags = geo::kRefuseLocalization;

}  // namespace

double WGS84Distance(IPropertyObject* a, IPropertyObject* b, IPropertyObject* system, bool keep_heights,
                     int32_t* presence) {
  const bool datum = system != nullptr && system->is_GUID(CLSID_DatumSystem) == S_OK;
  const int32_t kind = datum ? geo::kKindDatum : geo::kKindGrid;
  GeoCoordPoint pa = GetObjectCoordPoint(a, system, nullptr, nullptr, kind, false, nullptr, kExtraFlags);
  GeoCoordPoint pb = GetObjectCoordPoint(b, system, nullptr, nullptr, kind, false, nullptr, kExtraFlags);
  const bool has_a = pa.GetPresent() != 0, has_b = pb.GetPresent() != 0;
  if (presence != nullptr) *presence = 3 - (has_a ? 0 : 1) - (has_b ? 0 : 2);
  if (!has_a || !has_b) return std::numeric_limits<double>::max();
  if (!keep_heights) {
    pa.SetCoord(2, 0.0);
    pb.SetCoord(2, 0.0);
  }
  if (datum) {
    ConvertCoordPoint(pa, system, geo::kFormCartesian, nullptr, nullptr, nullptr);
    ConvertCoordPoint(pb, system, geo::kFormCartesian, nullptr, nullptr, nullptr);
  }
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double da = pa.GetCoordPresent(i) ? pa.GetCoord(i) : 0.0;
    const double db = pb.GetCoordPresent(i) ? pb.GetCoord(i) : 0.0;
    sum += (da - db) * (da - db);
  }
  return std::sqrt(sum);
}
