/*
 * Finds the GPS occupations an import added to a job and warns of those whose point has no
 * position. The caller takes GpsOccupationsOf before the import and hands that set to
 * WarnOfPointsWithoutPosition afterwards, which passes over its members. Both listings go through
 * MemberList, and FileNamed turns a source record into the path to print.
 */
#include "tools/kvhost/unplaced_points.h"

#include <string>
#include <vector>

#include "platform/geo/geo_coord_point.h"
#include "platform/host/objects/host_classes.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

constexpr int32_t kOccupationPoint = 2;
constexpr int32_t kOccupationSource = 51;  // the record of the file it came from

bool HasPosition(IPropertyObject* point) {
  ComPtr<IGeoCoordPoint> holder;
  if (FAILED(point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) || !holder) return false;
  GeoCoordPoint position;
  // Only S_OK counts: another success code such as S_FALSE is taken as no position, like a
  // failure.
  return holder->ReadCoordPoint(0, &position) == S_OK && position.GetPresent() != 0;
}

std::vector<ComPtr<IPropertyObject>> MemberList(IPropertyObject* job, REFCLSID clsid) {
  std::vector<ComPtr<IPropertyObject>> list;
  ComPtr<IPropertyObjectSet> members;
  // A job that cannot list its members gives an empty list, so the callers then find nothing.
  if (FAILED(job->get_Members(kPropOwner, &clsid, &members)) || !members) return list;
  for (uint32_t i = 0; i < members->count(); ++i) {
    ComPtr<IPropertyObject> occupation;
    if (SUCCEEDED(members->get_at(i, &occupation)) && occupation) list.push_back(occupation);
  }
  return list;
}

}  // namespace

// The pointers are bare and serve as identities, so the job must keep its objects alive while the
// set is in use.
std::set<IPropertyObject*> GpsOccupationsOf(IPropertyObject* job) {
  std::set<IPropertyObject*> occupations;
  for (const auto& occupation : MemberList(job, CLSID_HostGpsOccupation)) occupations.insert(occupation.Get());
  return occupations;
}

std::set<IPropertyObject*> SourceRecordsOf(IPropertyObject* job) {
  std::set<IPropertyObject*> records;
  for (const auto& record : MemberList(job, CLSID_HostSourceRecord)) records.insert(record.Get());
  return records;
}

std::string FileNamed(IPropertyObject* record, const FilesAsGiven& given) {
  const auto found = given.find(record);
  return found != given.end() ? found->second : TextOf(record, kPropName);
}

void WarnOfPointsWithoutPosition(IPropertyObject* job, const std::set<IPropertyObject*>& before,
                                 const FilesAsGiven& given, std::ostream& err) {
  // The insert comes last in the condition below, so only points without a position enter, and a
  // second occupation on the same point is passed over.
  std::set<IPropertyObject*> warned;
  for (const auto& occupation : MemberList(job, CLSID_HostGpsOccupation)) {
    if (before.count(occupation.Get()) != 0) continue;
    ComPtr<IPropertyObject> point, source;
    if (FAILED(occupation->get_Object(kOccupationPoint, &point, 0)) || !point || HasPosition(point.Get()) ||
        !warned.insert(point.Get()).second)
      continue;
    occupation->get_Object(kOccupationSource, &source, 0);
    // Without a source record the occupation's own name stands in for the file's.
    const std::string file = source ? FileNamed(source.Get(), given) : TextOf(occupation.Get(), kPropName);
    WarnOfRun(err, file + ": the point " + TextOf(point.Get(), kPropName) +
                       " has no position: its file gives none and none was computed from its epochs "
                       "(that needs its navigation file and the processing module)");
  }
}

}  // namespace kvhost
