// The related-object queries of the object library: for one object, the
// objects of another kind linked to it, read from the host model's links.
// Each adds what it finds to `result` in the order found, each object once
// (an object already in the set is not added again), and answers S_OK;
// E_POINTER for a null object or set. Relations the host model holds no
// link for (roads, surfaces, scan sessions, inverses and the other classes
// that exist by id only) answer S_OK and add nothing.
#pragma once

#include "platform/framework/property_object.h"

class CRelatedObjects {
 public:
  using Query = HRESULT (*)(IPropertyObject* object, IPropertyObjectSet* result);

  // Points and their observations.
  static HRESULT GetGSPOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetGPSOccupationsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetGSPObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetGPSObservationsForGPSOccupation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetTSOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetTSObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetTSObservationsForImage(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetDLObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetTapeObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetImagesForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetImagesForTSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForTSOccupation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForTSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForDLObs(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForTapeObservation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointForImage(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForGPSOccupation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForDLRun(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForTapeRefLine(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForLine(IPropertyObject* object, IPropertyObjectSet* result);

  // Relations the host model holds no link for.
  static HRESULT GetImagesForStereopair(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetRoadsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetRoadIPsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetSurfacesForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetSurfacesForLine(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetSurfacesForImage(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetSurfacesForCompareSurfaces(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetScanSessionsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetScanSessionsForImage(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetLinesForSurface(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForRoad(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForRoadIP(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForSurface(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForScanSessions(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForInverse(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForInversePointToLine(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForIntersection(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointsForPointInDirection(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetStereoPairsForImage(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetImageForSurface(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetImageForScanSessions(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetInversesForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetInversesPointToLineForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetIntersectionsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetPointToDirectionForPoint(IPropertyObject* object, IPropertyObjectSet* result);
};
