// Grid systems: a transverse Mercator projection over WGS84 held in the
// grid system's properties (40 central meridian and 44 latitude of origin
// in degrees, 41 scale factor, 42 false easting and 43 false northing in
// metres), and the grid-system collection that makes a WGS84 UTM zone the
// first time it is named ("UTM 54N").
#pragma once

#include <cstdint>

#include "platform/com/com.h"

class THostObject;
struct IPropertyObjectSet;

// The grid system's conversions: the grid form through its projection
// (E_NOTIMPL while it has no central meridian or is marked datum only),
// the geodetic and Earth-centred forms of WGS84.
HRESULT GridSystemToGeocentric(THostObject* grid, uint32_t form, const double in[3], double out[3]);
HRESULT GridSystemFromGeocentric(THostObject* grid, uint32_t form, const double in[3], double out[3]);

// The collection of grid systems over the class's plain collection: a
// lookup by key of a UTM zone's name that finds nothing makes the zone
// (with the UTM constants, datum WGS84) and answers it.
HRESULT CreateGridSystemCollection(IPropertyObjectSet* plain, IPropertyObjectSet** out);
