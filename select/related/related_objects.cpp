/*
 * Follows the property links of host objects to find what belongs to a point, occupation,
 * observation, image, run or line. Small helpers do the work: some add the members of a set
 * property, some add single held objects, and one goes through the members of a set to the point
 * each holds. All of them end in Add, which keeps the result free of nulls and duplicates. The
 * public queries are one-line uses of these helpers, wrapped by a macro that supplies the
 * signature, the argument checks and the return value.
 */
#include "select/related/related_objects.h"

#include <initializer_list>

#include "platform/host/objects/host_classes.h"
#include "select/frame/job_members.h"
#include "select/frame/object_reading.h"

using kvselect::MembersIn;
using kvselect::ObjectIn;

namespace {

// Property ids, whose meaning depends on the object they are read from. kBase and kVertexPoint are
// both 55: the first is used with GPS observations and occupations, the second with the vertices
// of a line.
constexpr int32_t kPointLink = 2, kStartPoint = 3, kEndPoint = 4, kMembers = 23, kVertices = 30, kBase = 55,
                  kRover = 56, kVertexPoint = 55, kObservationImages = 80;

// Anything but S_OK from contains counts as not yet present. A null object is skipped, so callers
// can pass on a link that turned out empty.
void Add(IPropertyObjectSet* result, IPropertyObject* object) {
  if (object != nullptr && result->contains(object) != S_OK) result->insert(object, 0, nullptr, -1);
}

// A null set counts as empty, and members that cannot be read are passed over. The count is taken
// once before the loop, so fn must not change the set being walked. The pointer fn gets is held
// only for that one pass.
template <class Fn>
void ForEach(IPropertyObjectSet* set, Fn&& fn) {
  const uint32_t n = set != nullptr ? set->count() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member) fn(member.Get());
  }
}

// The class is what separates the queries that read property 2 of a point: occupations,
// observations and images all come from that id. Callers that ask for no particular class pass
// null.
void AddMembers(IPropertyObjectSet* result, IPropertyObject* object, int32_t id, const GUID* clsid) {
  ComPtr<IPropertyObjectSet> set = MembersIn(object, id, clsid);
  ForEach(set.Get(), [&](IPropertyObject* member) { Add(result, member); });
}

// The temporary that ObjectIn returns keeps its reference until the statement ends, so the raw
// pointer is valid throughout Add. The order of the ids is the order in the result.
void AddHeld(IPropertyObjectSet* result, IPropertyObject* object, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) Add(result, ObjectIn(object, id).Get());
}

// The points held under `point_id` by each member of set `set_id`.
void AddPointsOfMembers(IPropertyObjectSet* result, IPropertyObject* object, int32_t set_id, int32_t point_id) {
  ComPtr<IPropertyObjectSet> set = MembersIn(object, set_id, nullptr);
  ForEach(set.Get(), [&](IPropertyObject* member) { Add(result, ObjectIn(member, point_id).Get()); });
}

// The body is a single macro argument, so a comma in it has to stand inside parentheses; braces
// alone do not protect it. Bodies can use the names object and result, both already checked for
// null.
#define KV_RELATED(name, body)                                                          \
  HRESULT CRelatedObjects::name(IPropertyObject* object, IPropertyObjectSet* result) { \
    if (object == nullptr || result == nullptr) return E_POINTER;                      \
    body;                                                                              \
    return S_OK;                                                                       \
  }
#define KV_NOTHING_RELATED(name) KV_RELATED(name, (void)0)

}  // namespace

// Property 2 is read in two ways below: from a point as a set of linked objects, and from an
// occupation, observation or image as the one point it holds.
KV_RELATED(GetGSPOccupationsForPoint, AddMembers(result, object, kPointLink, &CLSID_HostGpsOccupation))
KV_RELATED(GetGPSOccupationsForGPSObservation, AddHeld(result, object, {kBase, kRover}))
KV_RELATED(GetGSPObservationsForPoint, {
  ComPtr<IPropertyObjectSet> observations = kvselect::JobMembersOf(object, CLSID_HostGpsObservation);
  ForEach(observations.Get(), [&](IPropertyObject* observation) {
    // Compares interface pointers, not names or coordinates. Either end is enough, and an
    // observation matching at both ends is still added once.
    if (ObjectIn(observation, kStartPoint).Get() == object || ObjectIn(observation, kEndPoint).Get() == object)
      Add(result, observation);
  });
})
KV_RELATED(GetGPSObservationsForGPSOccupation, {
  AddMembers(result, object, kBase, nullptr);
  AddMembers(result, object, kRover, nullptr);
})
KV_RELATED(GetTSOccupationsForPoint, AddMembers(result, object, kPointLink, &CLSID_HostTsOccupation))
KV_RELATED(GetTSObservationsForPoint, {
  AddMembers(result, object, kPointLink, &CLSID_HostTsObservation);
  ComPtr<IPropertyObjectSet> setups = MembersIn(object, kPointLink, &CLSID_HostTsOccupation);
  ForEach(setups.Get(), [&](IPropertyObject* setup) { AddMembers(result, setup, kMembers, nullptr); });
})
KV_RELATED(GetTSObservationsForImage, AddMembers(result, object, kObservationImages, nullptr))
KV_RELATED(GetDLObservationsForPoint, AddMembers(result, object, kPointLink, &CLSID_HostLevelObservation))
KV_RELATED(GetTapeObservationsForPoint, AddMembers(result, object, kPointLink, &CLSID_HostTapeObservation))
KV_RELATED(GetImagesForPoint, AddMembers(result, object, kPointLink, &CLSID_HostImage))
KV_RELATED(GetImagesForTSObservation, AddMembers(result, object, kObservationImages, nullptr))
KV_RELATED(GetPointsForTSOccupation, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointsForTSObservation, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointsForDLObs, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointsForTapeObservation, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointForImage, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointsForGPSOccupation, AddHeld(result, object, {kPointLink}))
KV_RELATED(GetPointsForGPSObservation, AddHeld(result, object, {kStartPoint, kEndPoint}))
KV_RELATED(GetPointsForDLRun, AddPointsOfMembers(result, object, kMembers, kPointLink))
KV_RELATED(GetPointsForTapeRefLine, AddPointsOfMembers(result, object, kMembers, kPointLink))
KV_RELATED(GetPointsForLine, AddPointsOfMembers(result, object, kVertices, kVertexPoint))
KV_NOTHING_RELATED(GetImagesForStereopair)
KV_NOTHING_RELATED(GetRoadsForPoint)
KV_NOTHING_RELATED(GetRoadIPsForPoint)
KV_NOTHING_RELATED(GetSurfacesForPoint)
KV_NOTHING_RELATED(GetSurfacesForLine)
KV_NOTHING_RELATED(GetSurfacesForImage)
KV_NOTHING_RELATED(GetSurfacesForCompareSurfaces)
KV_NOTHING_RELATED(GetScanSessionsForPoint)
KV_NOTHING_RELATED(GetScanSessionsForImage)
KV_NOTHING_RELATED(GetLinesForSurface)
KV_NOTHING_RELATED(GetPointsForRoad)
KV_NOTHING_RELATED(GetPointsForRoadIP)
KV_NOTHING_RELATED(GetPointsForSurface)
KV_NOTHING_RELATED(GetPointsForScanSessions)
KV_NOTHING_RELATED(GetPointsForInverse)
KV_NOTHING_RELATED(GetPointsForInversePointToLine)
KV_NOTHING_RELATED(GetPointsForIntersection)
KV_NOTHING_RELATED(GetPointsForPointInDirection)
KV_NOTHING_RELATED(GetStereoPairsForImage)
KV_NOTHING_RELATED(GetImageForSurface)
KV_NOTHING_RELATED(GetImageForScanSessions)
KV_NOTHING_RELATED(GetInversesForPoint)
KV_NOTHING_RELATED(GetInversesPointToLineForPoint)
KV_NOTHING_RELATED(GetIntersectionsForPoint)
KV_NOTHING_RELATED(GetPointToDirectionForPoint)
