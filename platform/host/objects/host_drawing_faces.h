// Faces of the host's drawing and survey objects that the CAD and map
// writers read: an object's picture (IPropertyObjectImageIndex) and the
// image lists of the classes with pictures, and the vertices of surfaces
// and contour lines (IGeoCoordPointList beside IGeoCoordPoint, which reads
// vertex 0).
//
// Pictures, by class (image_index.h):
// - point: 0 an ordinary point, 1 a kinematic one (type flags 14 holding
//   0x004 or 0x800);
// - point code: the point style (11) of its code (20), low 30 bits, the CAD
//   symbol number (S_FALSE without a code);
// - ray (auto-topo observation): 0 fixed, 1 float, 2 any other solution
//   (60, the run's element).
// The point and ray classes' image lists (kind 2) hold one 16x16 icon per
// picture, drawn with the CAD symbols of platform/gdi on transparency.
//
// Vertices: property 2 of a surface or a contour line holds them as WGS84
// latitude, longitude (degrees) and ellipsoidal height (metres), three
// elements a vertex; a trailing part of a vertex is not one.
#pragma once

#include "platform/framework/image_index.h"
#include "platform/geo/geo_interfaces.h"

class THostObject;

// The picture face (a tear-off keeping the object alive).
HRESULT CreateImageIndexFace(IPropertyObject* object, void** out);
// The vertices' face, answering `iid` (IGeoCoordPoint or IGeoCoordPointList).
HRESULT CreateVertexListFace(IPropertyObject* object, REFIID iid, void** out);
// The image lists of the point and ray classes (an HIMAGELIST in *out).
HRESULT CreatePointImageList(void** out);
HRESULT CreateRayImageList(void** out);
