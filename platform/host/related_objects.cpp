#include "platform/host/related_objects.h"

#include <functional>
#include <vector>

#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

namespace {

// Links of the host model the queries follow.
constexpr int32_t kLinkPoint = 2;          // an observation's or occupation's point; a point's referrers
constexpr int32_t kLinkStartPoint = 3;     // a GPS observation's ends
constexpr int32_t kLinkEndPoint = 4;
constexpr int32_t kLinkObservations = 23;  // a set-up's (run's, reference line's) observations
constexpr int32_t kLinkVertices = 30;      // a line's vertices
constexpr int32_t kLinkBase = 55;          // a GPS observation's base occupation; a vertex's point
constexpr int32_t kLinkRover = 56;
constexpr int32_t kLinkImages = 80;        // a total-station observation's images and back

using Adder = std::function<void(IPropertyObject*)>;

ComPtr<IPropertyObjectSet> MembersOf(IPropertyObject* object, int32_t id, const GUID* clsid) {
  ComPtr<IPropertyObjectSet> set;
  if (object == nullptr || FAILED(object->get_Members(id, clsid, &set))) set = nullptr;
  return set;
}

void ForEachIn(IPropertyObjectSet* set, const std::function<void(IPropertyObject*)>& fn) {
  if (set == nullptr) return;
  const uint32_t n = set->count();
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member) fn(member.Get());
  }
}

ComPtr<IPropertyObject> LinkOf(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> linked;
  if (object == nullptr || FAILED(object->get_Object(id, &linked, 0))) linked = nullptr;
  return linked;
}

// What `id` links to: the members of a set property (cross references such
// as an observation's base, 55), else the one object a link names.
void AddLinked(IPropertyObject* object, int32_t id, const Adder& add) {
  ComPtr<IPropertyObjectSet> members = MembersOf(object, id, nullptr);
  if (members && members->count() > 0) {
    ForEachIn(members.Get(), add);
    return;
  }
  add(LinkOf(object, id).Get());
}

// Runs `collect` with an adder into `result` (each object once, in the
// order found) after the checks every query makes.
HRESULT Collect(IPropertyObject* object, IPropertyObjectSet* result,
                const std::function<void(IPropertyObject*, const Adder&)>& collect) {
  if (object == nullptr || result == nullptr) return E_POINTER;
  const Adder add = [result](IPropertyObject* found) {
    if (found != nullptr && result->contains(found) != S_OK) result->insert(found, 0, nullptr, -1);
  };
  collect(object, add);
  return S_OK;
}

HRESULT MembersOfClass(IPropertyObject* object, IPropertyObjectSet* result, int32_t id, const GUID& clsid) {
  return Collect(object, result, [&](IPropertyObject* o, const Adder& add) {
    ComPtr<IPropertyObjectSet> members = MembersOf(o, id, &clsid);
    ForEachIn(members.Get(), add);
  });
}

HRESULT AnyMembers(IPropertyObject* object, IPropertyObjectSet* result, int32_t id) {
  return Collect(object, result, [&](IPropertyObject* o, const Adder& add) {
    ComPtr<IPropertyObjectSet> members = MembersOf(o, id, nullptr);
    ForEachIn(members.Get(), add);
  });
}

HRESULT Links(IPropertyObject* object, IPropertyObjectSet* result, std::initializer_list<int32_t> ids) {
  return Collect(object, result, [&](IPropertyObject* o, const Adder& add) {
    for (int32_t id : ids) AddLinked(o, id, add);
  });
}

// The objects `id` links to from each member `members_id` of the object.
HRESULT LinksOfMembers(IPropertyObject* object, IPropertyObjectSet* result, int32_t members_id, int32_t id) {
  return Collect(object, result, [&](IPropertyObject* o, const Adder& add) {
    ComPtr<IPropertyObjectSet> members = MembersOf(o, members_id, nullptr);
    ForEachIn(members.Get(), [&](IPropertyObject* member) { AddLinked(member, id, add); });
  });
}

HRESULT NoLink(IPropertyObject* object, IPropertyObjectSet* result) {
  return Collect(object, result, [](IPropertyObject*, const Adder&) {});
}

}  // namespace

HRESULT CRelatedObjects::GetGSPOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return MembersOfClass(object, result, kLinkPoint, CLSID_HostGpsOccupation);
}

HRESULT CRelatedObjects::GetGPSOccupationsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkBase, kLinkRover});
}

HRESULT CRelatedObjects::GetGSPObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return Collect(object, result, [](IPropertyObject* point, const Adder& add) {
    ComPtr<IPropertyObjectSet> observations;
    if (FAILED(KVCoGetJobMembers(point, CLSID_HostGpsObservation, &observations))) return;
    ForEachIn(observations.Get(), [&](IPropertyObject* observation) {
      if (LinkOf(observation, kLinkStartPoint).Get() == point || LinkOf(observation, kLinkEndPoint).Get() == point)
        add(observation);
    });
  });
}

HRESULT CRelatedObjects::GetGPSObservationsForGPSOccupation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Collect(object, result, [](IPropertyObject* o, const Adder& add) {
    for (int32_t id : {kLinkBase, kLinkRover}) ForEachIn(MembersOf(o, id, nullptr).Get(), add);
  });
}

HRESULT CRelatedObjects::GetTSOccupationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return MembersOfClass(object, result, kLinkPoint, CLSID_HostTsOccupation);
}

HRESULT CRelatedObjects::GetTSObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return Collect(object, result, [](IPropertyObject* point, const Adder& add) {
    ForEachIn(MembersOf(point, kLinkPoint, &CLSID_HostTsObservation).Get(), add);
    ForEachIn(MembersOf(point, kLinkPoint, &CLSID_HostTsOccupation).Get(), [&](IPropertyObject* setup) {
      ForEachIn(MembersOf(setup, kLinkObservations, nullptr).Get(), add);
    });
  });
}

HRESULT CRelatedObjects::GetTSObservationsForImage(IPropertyObject* object, IPropertyObjectSet* result) {
  return AnyMembers(object, result, kLinkImages);
}

HRESULT CRelatedObjects::GetDLObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return MembersOfClass(object, result, kLinkPoint, CLSID_HostLevelObservation);
}

HRESULT CRelatedObjects::GetTapeObservationsForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return MembersOfClass(object, result, kLinkPoint, CLSID_HostTapeObservation);
}

HRESULT CRelatedObjects::GetImagesForPoint(IPropertyObject* object, IPropertyObjectSet* result) {
  return MembersOfClass(object, result, kLinkPoint, CLSID_HostImage);
}

HRESULT CRelatedObjects::GetImagesForTSObservation(IPropertyObject* object, IPropertyObjectSet* result) {
  return AnyMembers(object, result, kLinkImages);
}

HRESULT CRelatedObjects::GetPointsForTSOccupation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointsForTSObservation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointsForDLObs(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointsForTapeObservation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointForImage(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointsForGPSOccupation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkPoint});
}
HRESULT CRelatedObjects::GetPointsForGPSObservation(IPropertyObject* object, IPropertyObjectSet* result) {
  return Links(object, result, {kLinkStartPoint, kLinkEndPoint});
}
HRESULT CRelatedObjects::GetPointsForDLRun(IPropertyObject* object, IPropertyObjectSet* result) {
  return LinksOfMembers(object, result, kLinkObservations, kLinkPoint);
}
HRESULT CRelatedObjects::GetPointsForTapeRefLine(IPropertyObject* object, IPropertyObjectSet* result) {
  return LinksOfMembers(object, result, kLinkObservations, kLinkPoint);
}
HRESULT CRelatedObjects::GetPointsForLine(IPropertyObject* object, IPropertyObjectSet* result) {
  return LinksOfMembers(object, result, kLinkVertices, kLinkBase);
}

#define KV_NO_HOST_LINK(name) \
  HRESULT CRelatedObjects::name(IPropertyObject* object, IPropertyObjectSet* result) { return NoLink(object, result); }
KV_NO_HOST_LINK(GetImagesForStereopair)
KV_NO_HOST_LINK(GetRoadsForPoint)
KV_NO_HOST_LINK(GetRoadIPsForPoint)
KV_NO_HOST_LINK(GetSurfacesForPoint)
KV_NO_HOST_LINK(GetSurfacesForLine)
KV_NO_HOST_LINK(GetSurfacesForImage)
KV_NO_HOST_LINK(GetSurfacesForCompareSurfaces)
KV_NO_HOST_LINK(GetScanSessionsForPoint)
KV_NO_HOST_LINK(GetScanSessionsForImage)
KV_NO_HOST_LINK(GetLinesForSurface)
KV_NO_HOST_LINK(GetPointsForRoad)
KV_NO_HOST_LINK(GetPointsForRoadIP)
KV_NO_HOST_LINK(GetPointsForSurface)
KV_NO_HOST_LINK(GetPointsForScanSessions)
KV_NO_HOST_LINK(GetPointsForInverse)
KV_NO_HOST_LINK(GetPointsForInversePointToLine)
KV_NO_HOST_LINK(GetPointsForIntersection)
KV_NO_HOST_LINK(GetPointsForPointInDirection)
KV_NO_HOST_LINK(GetStereoPairsForImage)
KV_NO_HOST_LINK(GetImageForSurface)
KV_NO_HOST_LINK(GetImageForScanSessions)
KV_NO_HOST_LINK(GetInversesForPoint)
KV_NO_HOST_LINK(GetInversesPointToLineForPoint)
KV_NO_HOST_LINK(GetIntersectionsForPoint)
KV_NO_HOST_LINK(GetPointToDirectionForPoint)
#undef KV_NO_HOST_LINK
