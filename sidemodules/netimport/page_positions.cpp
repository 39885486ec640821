/*
 * Turns property objects into plain values for the page. The reader looks up its datum and unit
 * objects once, in the constructor, and reuses them for each position; the span widens with each
 * occupation added and has meaning only once Any is true; the last function splits a GPS time into
 * calendar fields.
 */
#include "sidemodules/netimport/page_positions.h"

#include <cmath>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"

namespace netimport {
namespace {
constexpr int32_t kKindGeodetic = 4;
constexpr int32_t kPropStart = 6;
constexpr int32_t kPropEnd = 7;
}  // namespace

TPositionReader::TPositionReader() {
  TComPropertyObject wgs84 = FindDatumSystemByName("WGS84");
  TComPropertyObject meters = FindMetricUnitByName("Meters");
  wgs84_ = wgs84.get();
  meters_ = meters.get();
}

std::optional<TLatLon> TPositionReader::Read(IPropertyObject* object) const {
  if (object == nullptr) return std::nullopt;
  const GeoCoordPoint point =
      GeoCoordPointToProperties(object, wgs84_.Get(), meters_.Get(), nullptr, kKindGeodetic, false);
  // Half a position counts as none, so a caller does not get a latitude without its longitude.
  if (!point.GetCoordPresent(0) || !point.GetCoordPresent(1)) return std::nullopt;
  const double latitude = point.GetCoord(0);
  const double longitude = point.GetCoord(1);
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  return TLatLon{latitude, longitude};
}

void TOccupationSpan::Add(IPropertyObject* occupation) {
  const TGPSTimeNS start = IPropertyObject_GetTime(occupation, kPropStart, 0);
  const TGPSTimeNS end = IPropertyObject_GetTime(occupation, kPropEnd, 0);
  // The high starting value lets the first ordinary start replace it; an equal start changes
  // nothing.
  if (start < start_) start_ = start;
  if (end_ < end) end_ = end;
  any_ = true;
}

SYSTEMTIME GpsTimeToSystemTime(const TGPSTimeNS& time) {
  const TGPSTime whole(time.Seconds());
  SYSTEMTIME out;
  out.wYear = static_cast<uint16_t>(whole.Year());
  out.wMonth = static_cast<uint16_t>(whole.Month());
  out.wDay = static_cast<uint16_t>(whole.Day());
  out.wHour = static_cast<uint16_t>(whole.Hour());
  out.wMinute = static_cast<uint16_t>(whole.Minute());
  out.wSecond = static_cast<uint16_t>(whole.Second());
  // The division drops the rest: 1999999 ns gives 1 ms.
  out.wMilliseconds = static_cast<uint16_t>(time.Nanoseconds() / 1000000u);
  // The GPS epoch, 1980-01-06, was a Sunday.
  out.wDayOfWeek = static_cast<uint16_t>(time.Seconds() / 86400u % 7u);
  return out;
}

}  // namespace netimport
