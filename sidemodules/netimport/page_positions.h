// What the page is told about the chosen objects: WGS84 positions in
// decimal degrees and the span of GPS occupations as calendar times.
#pragma once

#include <optional>

#include "platform/com/variant.h"
#include "platform/framework/property_object.h"
#include "platform/objcore/gps_time.h"

namespace netimport {

// An object's latitude and longitude in decimal degrees.
struct TLatLon {
  double latitude = 0;
  double longitude = 0;
};

// The position of `object` in the datum system "WGS84" and the unit
// "Meters" (coordinate kind 4); none unless both latitude and longitude
// are there.
class TPositionReader {
 public:
  TPositionReader();
  std::optional<TLatLon> Read(IPropertyObject* object) const;

 private:
  ComPtr<IPropertyObject> wgs84_;
  ComPtr<IPropertyObject> meters_;
};

// The span of the occupations that took part: the earliest start begins
// at GPS 2147483647 s and the latest end at 0; an occupation moves the
// start only when strictly earlier and the end only when strictly later.
class TOccupationSpan {
 public:
  // Reads the occupation's start (property 6) and end (property 7).
  void Add(IPropertyObject* occupation);
  bool Any() const { return any_; }
  const TGPSTimeNS& Start() const { return start_; }
  const TGPSTimeNS& End() const { return end_; }

 private:
  TGPSTimeNS start_{2147483647u, 0};
  TGPSTimeNS end_{0, 0};
  bool any_ = false;
};

// The calendar fields of a GPS time (the GPS scale itself, no leap seconds
// taken off), the day of the week and the milliseconds included.
SYSTEMTIME GpsTimeToSystemTime(const TGPSTimeNS& time);

}  // namespace netimport
