// How the job orders its occupations, vectors and points. Occupations and
// observations go by name (byte order), then by their time (7), then by
// their duration (8); points by name only, so two point objects of one name
// are one point of the job. The keys keep what they compare, read once.
#pragma once

#include <functional>

#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

struct TOrderedObject {
  TComPropertyObject object;
  YString name;
  TGPSTimeNS time;      // property 7
  TGPSTimeNS duration;  // property 8
};

// The key of an occupation or an observation.
TOrderedObject OccupationOrderKey(IPropertyObject* object);
// The key of a point: its name only.
TOrderedObject PointOrderKey(IPropertyObject* point);

struct TOccupationOrder {
  bool operator()(const TOrderedObject& a, const TOrderedObject& b) const {
    if (a.name != b.name) return a.name < b.name;
    if (a.time != b.time) return a.time < b.time;
    if (a.duration != b.duration) return a.duration < b.duration;
    return std::less<IPropertyObject*>()(a.object.get(), b.object.get());
  }
};

struct TPointOrder {
  bool operator()(const TOrderedObject& a, const TOrderedObject& b) const { return a.name < b.name; }
};
