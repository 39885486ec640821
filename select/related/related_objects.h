// The related-object queries of ObjData over the host model's links: each
// adds the objects of one kind related to the given object to the result
// set (no duplicates, in the order found) and answers S_OK; a null object
// or set answers E_POINTER. Relations the host model holds no link for
// add nothing.
//
// Local stand-in until the platform's CRelatedObjects lands; the names and
// the calling convention are the library's, so the command switches over
// by its include alone.
#pragma once

#include "platform/framework/property_object.h"

// Offers relation lookups as static functions of one signature, so that a caller can keep Query
// pointers in a table and choose one at run time. No state is kept between calls: a query reads
// the links of the object it is given and writes only to the caller's set. Earlier contents of
// that set stay, so several queries can gather into one set, and an object found twice is entered
// once. The object's class is not checked; the caller must pick the query that fits, since the
// same property id means different things on different classes.
struct CRelatedObjects {
  using Query = HRESULT (*)(IPropertyObject* object, IPropertyObjectSet* result);

  // Reads the point's own links and takes only the GPS occupations among them.
  static HRESULT GetGSPOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  // Adds the occupation at the base first, then the one at the rover; an end without an occupation
  // adds nothing.
  static HRESULT GetGPSOccupationsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  // Does not use the point's links: it walks the GPS observations of the job and compares both
  // ends with the point, so its cost grows with the job.
  static HRESULT GetGSPObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  // The reverse of the lookup from an observation: first the observations that use this occupation
  // as base, then those that use it as rover.
  static HRESULT GetGPSObservationsForGPSOccupation(IPropertyObject* object, IPropertyObjectSet* result);
  static HRESULT GetTSOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  // Joins two sources: the observations linked to the point itself, then those made from each
  // set-up on the point. An observation found both ways appears once.
  static HRESULT GetTSObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result);
  // Reads the same property id as GetImagesForTSObservation, each from its own side of the link.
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
  // The start point comes before the end point; if both are the same object, the result gains one
  // entry.
  static HRESULT GetPointsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result);
  // Goes through the members of the run and adds the point each one holds. With members on points
  // A, B and B the result gains A and B.
  static HRESULT GetPointsForDLRun(IPropertyObject* object, IPropertyObjectSet* result);
  // Works like the query for a run, with the members of the reference line in place of those of
  // the run.
  static HRESULT GetPointsForTapeRefLine(IPropertyObject* object, IPropertyObjectSet* result);
  // Goes through the vertices in order. A vertex that holds no point adds nothing, and a line that
  // returns to its first point lists it once.
  static HRESULT GetPointsForLine(IPropertyObject* object, IPropertyObjectSet* result);
  // No link in the host model: these add nothing.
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
