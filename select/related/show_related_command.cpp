/*
 * Replaces the selection by the objects related to it, with one sub-command for each sort of
 * related object. KindOf sorts an object by its class, and kRelations maps the kind together with
 * the sub-command id to the query that finds the related objects. Both the applicability test and
 * the execution use this lookup, so a new relation needs just a new row. execute gathers the
 * answers for the selected objects in one set and hands it to the selection source, or tells the
 * user that there is nothing to show.
 */
#include "select/related/show_related_command.h"

#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/wait_cursor.h"
#include "select/frame/object_reading.h"
#include "select/frame/selection_access.h"
#include "platform/host/related_objects.h"

namespace {

// The object kinds, in the order CollectRelated tries them.
enum class Kind {
  kPoint, kGpsOccupation, kGpsObservation, kTsOccupation, kTsObservation, kDlRun, kDlObservation, kTapeRefLine,
  kTapeObservation, kRoad, kRoadIP, kSurface, kScanSession, kLine, kImage, kStereopair, kInverse,
  // kNone marks an object that fits no kind. No row of kRelations carries it, so looking it up
  // finds nothing.
  kInversePointToLine, kIntersection, kPointInDirection, kCompareSurfaces, kNone
};

struct TKindClass {
  Kind kind;
  const CLSID* clsid;
};

// The first matching entry decides, so the order matters if an object could answer to more than
// one of these classes.
constexpr TKindClass kKindClasses[] = {
    {Kind::kPoint, &CLSID_HostPoint}, {Kind::kGpsOccupation, &CLSID_HostGpsOccupation},
    {Kind::kGpsObservation, &CLSID_HostGpsObservation}, {Kind::kTsOccupation, &CLSID_HostTsOccupation},
    {Kind::kTsObservation, &CLSID_HostTsObservation}, {Kind::kDlRun, &CLSID_HostLevelRun},
    {Kind::kDlObservation, &CLSID_HostLevelObservation}, {Kind::kTapeRefLine, &CLSID_HostTapeRefLine},
    {Kind::kTapeObservation, &CLSID_HostTapeObservation}, {Kind::kRoad, &CLSID_HostRoad},
    {Kind::kRoadIP, &CLSID_HostRoadElement}, {Kind::kSurface, &CLSID_HostSurface},
    {Kind::kScanSession, &CLSID_HostScanSession}, {Kind::kLine, &CLSID_HostLine}, {Kind::kImage, &CLSID_HostImage},
    {Kind::kStereopair, &CLSID_HostStereopair}, {Kind::kInverse, &CLSID_HostInverse},
    {Kind::kInversePointToLine, &CLSID_HostInversePointToLine}, {Kind::kIntersection, &CLSID_HostIntersection},
    {Kind::kPointInDirection, &CLSID_HostPointInDirection}, {Kind::kCompareSurfaces, &CLSID_HostCompareSurfaces},
};

// A road element counts as a road IP only with kind (property 1) 8.
constexpr uint32_t kRoadIPKind = 8;

Kind KindOf(IPropertyObject* object) {
  for (const TKindClass& entry : kKindClasses) {
    if (!kvselect::IsOfClass(object, *entry.clsid)) continue;
    // A road element of another kind ends the search at once: property 1 equal to 8 gives kRoadIP,
    // while 3 gives kNone without trying the later entries.
    if (entry.kind == Kind::kRoadIP && GetPropertyULong(object, 1) != kRoadIPKind) return Kind::kNone;
    return entry.kind;
  }
  return Kind::kNone;
}

// One row says that sub-command sub_id applies to objects of this kind and which query answers it.
struct TRelation {
  int32_t sub_id;
  Kind kind;
  CRelatedObjects::Query query;
};

using R = CRelatedObjects;
// The pair of id and kind has to be unique, since FindRelation returns the first match. One id can
// serve several kinds: 4 uses one query for a point and another for an image.
constexpr TRelation kRelations[] = {
    {1, Kind::kPoint, &R::GetGSPOccupationsForPoint},
    {1, Kind::kGpsObservation, &R::GetGPSOccupationsForGPSObservation},
    {2, Kind::kPoint, &R::GetGSPObservationsForPoint},
    {2, Kind::kGpsOccupation, &R::GetGPSObservationsForGPSOccupation},
    {3, Kind::kPoint, &R::GetTSOccupationsForPoint},
    {4, Kind::kPoint, &R::GetTSObservationsForPoint},
    {4, Kind::kImage, &R::GetTSObservationsForImage},
    {5, Kind::kPoint, &R::GetDLObservationsForPoint},
    {6, Kind::kPoint, &R::GetTapeObservationsForPoint},
    {7, Kind::kPoint, &R::GetImagesForPoint},
    {7, Kind::kTsObservation, &R::GetImagesForTSObservation},
    {7, Kind::kStereopair, &R::GetImagesForStereopair},
    {8, Kind::kPoint, &R::GetRoadsForPoint},
    {9, Kind::kPoint, &R::GetRoadIPsForPoint},
    {10, Kind::kPoint, &R::GetSurfacesForPoint},
    {10, Kind::kLine, &R::GetSurfacesForLine},
    {10, Kind::kImage, &R::GetSurfacesForImage},
    {10, Kind::kCompareSurfaces, &R::GetSurfacesForCompareSurfaces},
    {11, Kind::kPoint, &R::GetScanSessionsForPoint},
    {11, Kind::kImage, &R::GetScanSessionsForImage},
    {12, Kind::kSurface, &R::GetLinesForSurface},
    {13, Kind::kTsOccupation, &R::GetPointsForTSOccupation},
    {13, Kind::kTsObservation, &R::GetPointsForTSObservation},
    {13, Kind::kDlObservation, &R::GetPointsForDLObs},
    {13, Kind::kTapeObservation, &R::GetPointsForTapeObservation},
    {13, Kind::kRoad, &R::GetPointsForRoad},
    {13, Kind::kRoadIP, &R::GetPointsForRoadIP},
    {13, Kind::kImage, &R::GetPointForImage},
    {14, Kind::kGpsOccupation, &R::GetPointsForGPSOccupation},
    {14, Kind::kGpsObservation, &R::GetPointsForGPSObservation},
    {14, Kind::kDlRun, &R::GetPointsForDLRun},
    {14, Kind::kTapeRefLine, &R::GetPointsForTapeRefLine},
    {14, Kind::kSurface, &R::GetPointsForSurface},
    {14, Kind::kScanSession, &R::GetPointsForScanSessions},
    {14, Kind::kLine, &R::GetPointsForLine},
    {14, Kind::kInverse, &R::GetPointsForInverse},
    {14, Kind::kInversePointToLine, &R::GetPointsForInversePointToLine},
    {14, Kind::kIntersection, &R::GetPointsForIntersection},
    {14, Kind::kPointInDirection, &R::GetPointsForPointInDirection},
    // 15, Image Measured Points: applicable to no object.
    {16, Kind::kImage, &R::GetStereoPairsForImage},
    {17, Kind::kSurface, &R::GetImageForSurface},
    {17, Kind::kScanSession, &R::GetImageForScanSessions},
    {18, Kind::kPoint, &R::GetInversesForPoint},
    {19, Kind::kPoint, &R::GetInversesPointToLineForPoint},
    {20, Kind::kPoint, &R::GetIntersectionsForPoint},
    {21, Kind::kPoint, &R::GetPointToDirectionForPoint},
};

// The pointer leads into the constant table, so it stays valid and the caller has nothing to free.
// Null means that the sub-command does not apply to this kind, as with id 15 for any kind.
const TRelation* FindRelation(Kind kind, int32_t sub_id) {
  for (const TRelation& relation : kRelations)
    if (relation.kind == kind && relation.sub_id == sub_id) return &relation;
  return nullptr;
}

}  // namespace

CShowRelatedObjectsCmd::CShowRelatedObjectsCmd() {
  using namespace select_strings;
  Init(LoadModuleString(kShowRelatedMenu), LoadModuleString(kShowRelatedComment), kShowRelatedGroup, 0,
       kShowRelatedCommandId, 0, 0, 1, GetModuleInstance(), GUID_NULL);
  SetHelpID(0, kSubCommandHelpId);
  for (int32_t k = 0; k < kShowRelatedSubCount; ++k) {
    // Texts come in pairs, menu text and then comment: k = 0 uses kShowRelatedFirstSub and the id
    // after it, k = 1 the next two. The command id is kShowRelatedCommandId + 1 + k, as the main
    // command has the first one. The rows of kRelations rely on the sub-ids, so the order of
    // adding must be kept.
    const int32_t sub_id = AddSubId(LoadModuleString(kShowRelatedFirstSub + 2 * k),
                                    LoadModuleString(kShowRelatedFirstSub + 2 * k + 1), kShowRelatedGroup, 0,
                                    static_cast<uint16_t>(kShowRelatedCommandId + 1 + k), 0, 0, "", GUID_NULL);
    // Only a positive id names a sub-command; 0 is the main command, whose help id was set above.
    if (sub_id > 0) SetHelpID(sub_id, kSubCommandHelpId);
  }
}

HRESULT CShowRelatedObjectsCmd::IsApplicableTo(IPropertyObject* object, int32_t sub_id, IUnknown*) {
  return FindRelation(KindOf(object), sub_id) != nullptr ? S_OK : S_FALSE;
}

// S_FALSE means that no relation fits, and the result set is left untouched. Otherwise the query's
// own answer is passed on.
HRESULT CShowRelatedObjectsCmd::CollectRelated(IPropertyObject* object, int32_t sub_id, IPropertyObjectSet* result) {
  const TRelation* relation = FindRelation(KindOf(object), sub_id);
  return relation != nullptr ? relation->query(object, result) : S_FALSE;
}

// Every selected object has to fit. A point and a line together allow sub-command 10, which has a
// row for both, but not 11, which has none for a line.
HRESULT CShowRelatedObjectsCmd::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                              uint32_t) {
  // The main entry only carries the sub-commands and does nothing by itself; execute refuses it in
  // the same way.
  if (sub_id == 0) return S_FALSE;
  const uint32_t n = selection != nullptr ? selection->count() : 0;
  // This starting value is the answer for an empty or null selection.
  HRESULT answer = S_FALSE;
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    // One object that cannot be read rules out the whole selection here, whereas execute skips
    // such an object and goes on.
    if (FAILED(selection->get_at(i, &object))) return S_FALSE;
    answer = IsApplicableTo(object.Get(), sub_id, environment);
    if (answer != S_OK) break;
  }
  return answer;
}

HRESULT CShowRelatedObjectsCmd::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t, IUnknown* environment,
                                        IUnknown*, IPropStorage*, IUnknown**) {
  if (sub_id == 0) return S_FALSE;
  CWaitCursorHolder wait;
  ComPtr<IPropertyObjectSet> related;
  HRESULT hr = KVCoCreateFastPropertyObjectSet(1, &related);
  if (FAILED(hr)) return hr;
  // Creating the set may have given a success code other than S_OK, and the loop below runs only
  // while hr is exactly S_OK.
  hr = S_OK;
  const uint32_t n = selection != nullptr ? selection->count() : 0;
  // Stops at the first answer other than S_OK, S_FALSE included, so the objects after it are not
  // asked.
  for (uint32_t i = 0; i < n && hr == S_OK; ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(selection->get_at(i, &object)) || !object) continue;
    hr = CollectRelated(object.Get(), sub_id, related.Get());
  }
  // Whatever was gathered is shown even if the loop ended early; the answer is then that of
  // SetSelection and no longer hr.
  if (related->count() > 0) {
    ComPtr<IPropertyObjectSelectionSource> source;
    const HRESULT found = kvselect::FindSelectionSource(environment, source);
    // A lookup that succeeds without giving a source is turned into an error, so the caller never
    // sees success when nothing was selected.
    if (FAILED(found) || !source) return FAILED(found) ? found : E_INVALIDARG;
    return source->SetSelection(environment, related.Get(), kSelectReplace, 0, 0);
  }
  // Reached only with an empty set. S_OK and S_FALSE both bring up the message, while a failed
  // query returns its error without one.
  if (SUCCEEDED(hr)) {
    const YString text = LoadModuleString(select_strings::kNoObjectsToShow);
    const YString caption = LoadModuleString(select_strings::kShowRelatedMenu);
    MessageBox(KVCoGetWindow(environment), text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  }
  return hr;
}
