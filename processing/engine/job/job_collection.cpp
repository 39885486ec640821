// The walk over the project's GPS observations that turns them into the
// job's vectors and fans, with the run's log of what was taken.
#include <set>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/job/job_strings.h"
#include "processing/engine/job/log_text.h"
#include "processing/engine/job/proc_job.h"
#include "processing/results/index/occup_index.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropOccupationPoint = 2;
constexpr int32_t kPropBasePoint = 3;
constexpr int32_t kPropRoverPoint = 4;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropFlags = 46;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropBaseOccupations = 55;
constexpr int32_t kPropRoverOccupations = 56;
constexpr int32_t kPropKinematicObject = 57;
constexpr int32_t kPropRays = 57;
constexpr int32_t kPropEnabled = 99;

constexpr uint8_t kFlagProcess = 0x1;
constexpr uint8_t kFlagKinematic = 0x4;
constexpr uint8_t kFlagStopGo = 0x8;
constexpr uint32_t kPointEventMark = 0x4000000;

YString Text(uint32_t id) { return LoadModuleString(id); }

bool Rejected(const TJobRunInputs& run, IPropertyObject* object) {
  return run.filter != nullptr && run.filter->Test(object) != S_OK;
}

// A raw-data file's name without its folders.
YString FileNameOf(const TComPropertyObject& source) {
  const YString name = GetPropertyString(source.get(), kPropName);
  const size_t slash = name.find_last_of("\\/");
  return slash == YString::npos ? name : name.substr(slash + 1);
}

bool IsEventRay(IPropertyObject* observation) {
  const TComPropertyObject point = TComPropertyObject(observation).get_object(kPropRoverPoint);
  return point && (GetPropertyULong(point.get(), kPropPointFlags) & kPointEventMark) != 0;
}

}  // namespace

bool TProcJob::HasWork() const {
  return !static_vectors.empty() || !stop_go_vectors.empty() || !kinematic_fans.empty() || !stop_go_fans.empty();
}

HRESULT TProcJob::PrepareProcessingJob(const TJobRunInputs& run) {
  run.log.Message(FillPlaceholders(Text(job_strings::kCreateTemporaryFiles), {run.run_folder}), kLogFolder);
  CollectVectorsAndFans(run);
  if (HasWork()) {
    if (run.log) {
      run.log.SetStreamCode(kStreamProcessing);
      run.log.SetStreamEngineSession(run.session);
    }
    return S_OK;
  }
  run.log.Message(Text(job_strings::kNoVectors), kLogReport);
  run.log.SetStreamCode(kStreamNothingToDo);
  return KV_S_NO_VECTORS;
}

HRESULT TProcJob::CollectVectorsAndFans(const TJobRunInputs& run) {
  index = run.index;
  project = run.project;
  whole_project = run.whole_project;

  // A ray may be met twice: as a member of the project and through the
  // kinematic observation it belongs to.
  std::set<IPropertyObject*> walked;
  refused_fans_.clear();
  auto take = [&](IPropertyObject* observation, bool ray_only) {
    if (!walked.insert(observation).second) return;
    if (Rejected(run, observation)) {
      run.log.Message(GetPropertyString(observation, kPropName) + Text(job_strings::kDisable), kLogInfo);
      return;
    }
    const uint8_t flags = GetPropertyByte(observation, kPropFlags);
    if (!(flags & kFlagProcess)) return;
    if (flags & kFlagKinematic) CollectRay(run, observation, flags);
    else if (!ray_only) CollectVector(run, observation, flags);
  };

  const TComPropertyObjectSet observations(run.project, kPropOwner, &CLSID_HostGpsObservation);
  for (uint32_t i = 0; i < observations.count(); ++i) {
    const TComPropertyObject observation = observations.get_at(i);
    if (!observation) continue;
    // A kinematic observation is never a ray itself: its rays are, also
    // those the project does not hold as members.
    if (observation->is_GUID(CLSID_HostKinematicObservation) == S_OK) {
      if (!walked.insert(observation.get()).second) continue;
      if (Rejected(run, observation.get())) {
        run.log.Message(GetPropertyString(observation.get(), kPropName) + Text(job_strings::kDisable), kLogInfo);
        continue;
      }
      const TComPropertyObjectSet rays(observation.get(), kPropRays, nullptr);
      for (uint32_t r = 0; r < rays.count(); ++r)
        if (const TComPropertyObject ray = rays.get_at(r)) take(ray.get(), true);
      continue;
    }
    take(observation.get(), false);
  }
  AssignIds();
  return S_OK;
}

void TProcJob::AddRay(TProcFan& fan, IPropertyObject* observation) {
  const TGPSTimeNS time = IPropertyObject_GetTime(observation, kPropTime);
  if (!fan.rays.contains(time)) {
    TProcRay ray;
    ray.observation = observation;
    ray.event_ray = IsEventRay(observation) ? 1 : 0;
    if (ray.event_ray) fan.has_event_rays = 1;
    fan.rays.emplace(time, std::move(ray));
  }
  if (const TComPropertyObject run = TComPropertyObject(observation).get_object(kPropKinematicObject))
    fan.kinematic_objects.emplace(run.get(), run);
}

void TProcJob::CollectRay(const TJobRunInputs& run, IPropertyObject* observation, uint8_t flags) {
  const TComPropertyObject o(observation);
  const TComPropertyObject base_point = o.get_object(kPropBasePoint);
  if (!base_point) return;
  const TComPropertyObject rover = GetFirstReferencedObject(observation, false);
  const TComPropertyObject base = GetFirstReferencedObject(observation, true);
  IPropertyObjectSet* base_group = base && index != nullptr ? index->GetGroup(base.get()) : nullptr;
  IPropertyObjectSet* rover_group = rover && index != nullptr ? index->GetGroup(rover.get()) : nullptr;
  if (rover_group == nullptr) return;
  const TFanKey key(base_group, rover_group);

  TProcFan* existing = nullptr;
  if (auto it = stop_go_fans.find(key); it != stop_go_fans.end()) existing = &it->second;
  else if (auto in_kinematic = kinematic_fans.find(key); in_kinematic != kinematic_fans.end())
    existing = &in_kinematic->second;
  if (existing != nullptr) {
    AddRay(*existing, observation);
    return;
  }

  // A fan is worked on from both its files: without the base's or the
  // rover's raw data the task would name a file the run never exports.
  // The rays of one pair of groups are named once, together.
  const bool base_enters = base && RawDataGroup(base.get()) != nullptr;
  if (!base_enters || RawDataGroup(rover.get()) == nullptr) {
    if (!refused_fans_.insert(key).second) return;
    const YString base_name = GetPropertyString(base_point.get(), kPropName);
    const YString rover_name = GetPropertyString(rover.get(), kPropName);
    YString line;
    if (!base) {
      line = FillPlaceholders(Text(job_strings::kRaysWithoutBase), {base_name, rover_name});
    } else {
      const bool base_side = !base_enters;
      line = FillPlaceholders(Text(base_side ? job_strings::kRaysBaseWithoutRawData : job_strings::kRaysRoverWithoutRawData),
                              {base_name, rover_name, GetPropertyString((base_side ? base : rover).get(), kPropName)});
    }
    run.log.Message(line, kLogError);
    return;
  }

  AddOccupation(base.get());
  AddOccupation(rover.get());
  const bool stop_go = (flags & kFlagStopGo) != 0;
  TProcFan& fan = (stop_go ? stop_go_fans : kinematic_fans)[key];
  fan.stop_go = stop_go ? 1 : 0;
  fan.base_group = base_group;
  fan.base_point = base_point;
  fan.rover_group = rover_group;
  AddRay(fan, observation);
  const YString rover_name = FileNameOf(rover.get_object(kPropSource));
  run.log.Message(FillPlaceholders(Text(stop_go ? job_strings::kAddStopGoFan : job_strings::kAddKinematicFan),
                                   {GetPropertyString(base_point.get(), kPropName), rover_name}),
                  kLogInfo);
}

void TProcJob::CollectVector(const TJobRunInputs& run, IPropertyObject* observation, uint8_t flags) {
  TProcVector record;
  record.observation = observation;
  YString line = GetPropertyString(observation, kPropName) + Text(job_strings::kBaseOccups);
  auto side = [&](int32_t id, TComPropertyObject& point, std::vector<TComPropertyObject>& list) {
    const TComPropertyObjectSet members(observation, id, nullptr);
    for (uint32_t i = 0; i < members.count(); ++i) {
      const TComPropertyObject occupation = members.get_at(i);
      if (!occupation) continue;
      const YString name = GetPropertyString(occupation.get(), kPropOccupationPoint);
      if (GetPropertyByte(occupation.get(), kPropEnabled) == 0) {
        line += name + Text(job_strings::kDisabledOccup);
        continue;
      }
      if (TComPropertyObject found = AddOccupation(occupation.get())) point = found;
      // Only occupations the job could enter (those with raw data) are
      // worked on; the task names no other.
      if (FindOccupation(occupation.get()) != nullptr) list.push_back(occupation);
      line += name + ", ";
    }
  };
  side(kPropBaseOccupations, record.base_point, record.base_occupations);
  line += Text(job_strings::kRoverOccups);
  side(kPropRoverOccupations, record.rover_point, record.rover_occupations);
  run.log.Message(line, kLogInfo);

  if (!record.base_point || !record.rover_point) return;
  if (record.base_occupations.empty() || record.rover_occupations.empty()) return;
  const YString base_name = GetPropertyString(record.base_point.get(), kPropName);
  const YString rover_name = GetPropertyString(record.rover_point.get(), kPropName);
  const bool stop_go = (flags & kFlagStopGo) != 0;
  if (stop_go) AddStopGoVector(observation, std::move(record));
  else AddStaticVector(observation, std::move(record));
  run.log.Message(FillPlaceholders(Text(stop_go ? job_strings::kAddStopGoVector : job_strings::kAddStaticVector),
                                   {base_name, rover_name}),
                  kLogInfo);
}
