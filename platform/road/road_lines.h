// The road library's calls that turn a road of the job into drawable lines.
// A road owns its elements (their property 50 is the road), in the order
// they were made; each element links one point. Walking the elements in
// that order, the points' positions make polylines, and an element of kind
// 0 (property 1) starts a new polyline.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/geo/geo_coord_point.h"

// The property of a road element that links its point. The host picks it;
// it is the one point link of the drawing classes (a line vertex's point is
// also 55).
inline constexpr int32_t kPropRoadElementPoint = 55;
inline constexpr int32_t kPropRoadElementKind = 1;
// The project data object's coordinate system.
inline constexpr int32_t kPropProjectCoordSystem = 28;

using TRoadPolyline = std::vector<GeoCoordPoint>;

// Fills `polylines` (cleared first) with the positions of the points the
// road's elements link, as each point's IGeoCoordPoint holds it (in the
// point's own system). An element without a point, or whose point holds no
// position, adds nothing; a polyline that ends up without points is left
// out. `objects`, the three switches and `step` are the library's options
// for filled curves, which the elements of this host never hold; they are
// not used. E_POINTER for a null road; the failure of reading the road's
// members.
HRESULT ConvertRoadToLinePoints(IPropertyObject* road, IPropertyObjectSet* objects, bool with_start, bool with_end,
                                bool with_vertices, double step, std::vector<TRoadPolyline>& polylines);

// The coordinate system the roads of `project` are held in: the project's
// own (property 28), with a reference the caller releases; S_FALSE and null
// when the project names none.
HRESULT _GetRoadCoordSys(IPropertyObject* project, IPropertyObject** system);
