// What the host reads through a kinematic run for its members and its
// occupations. A run (kinematic observation) holds one epoch object per
// element (its set 61: 3 = element + 1, 2 = the element's point; a run
// without base starts with one more, element 0 and no point) and, with a
// base, one ray (auto-topo observation: 57 = the run, 58 = element).
// - A ray that holds no start or end point of its own reads as start the
//   point of its first base occupation (its run's, unless it holds a base
//   set of its own) and as end the point of the
//   run's epoch object of its element: rays made by the observation builder
//   are whole observations to the processing, the DOPs and the event
//   positions.
// - A GPS occupation's set 61 is the read-only list of the epoch objects of
//   every run it is the rover of (its set 56, in order), the leading
//   base-less epoch left out: the points the occupation visited.
#pragma once

#include "platform/framework/property_object.h"

class THostObject;

HRESULT DeriveRayStartPoint(THostObject* ray, IPropertyObject** out);
HRESULT DeriveRayEndPoint(THostObject* ray, IPropertyObject** out);
HRESULT GatherVisitedEpochs(THostObject* occupation, IPropertyObjectSet** out);
