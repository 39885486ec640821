#include "processing/engine/job/rtk_jobs.h"

#include "framework/propobj/property_access.h"

namespace {

constexpr int32_t kPropTime = 7;

TGPSTimeNS StartOf(const TProcVector& vector) { return IPropertyObject_GetTime(vector.observation.get(), kPropTime); }

int32_t RayCount(const TProcFan& fan) { return static_cast<int32_t>(fan.rays.size()); }

}  // namespace

template <class Accepts>
TRTKJob& TRTKJobList::FirstAccepting(Accepts accepts) {
  for (TRTKJob& job : jobs_)
    if (accepts(job)) return job;
  return jobs_.emplace_back();
}

size_t TRTKJobList::AddVector(TProcVector& vector) {
  const bool stop_go = vector.stop_go != 0;
  TRTKJob& job = FirstAccepting([&](const TRTKJob& j) {
    if (j.IsEmpty()) return true;
    if (j.base_group != vector.base_group) return false;
    if (stop_go && j.kind != TRTKJobKind::kStopGo) return false;
    return !j.rover_group || j.rover_group == vector.rover_group;
  });
  if (job.IsEmpty()) {
    job.base_group = vector.base_group;
    job.kind = stop_go ? TRTKJobKind::kStopGo : TRTKJobKind::kStaticVectors;
  }
  if (!job.rover_group) job.rover_group = vector.rover_group;

  // Intervals stay in order of their vectors' start; one without a vector
  // stays last.
  const TGPSTimeNS start = StartOf(vector);
  auto at = job.intervals.begin();
  while (at != job.intervals.end() && at->vector != nullptr && !(start < StartOf(*at->vector))) ++at;
  TRTKInterval interval;
  interval.vector = &vector;
  job.intervals.insert(at, interval);
  job.expected_epochs += vector.common_epochs;
  return jobs_.size();
}

size_t TRTKJobList::AddStopGoFan(TProcFan& fan) {
  TRTKJob& job = FirstAccepting([&](const TRTKJob& j) {
    if (j.IsEmpty()) return true;
    if (j.base_group != fan.base_group || j.kind != TRTKJobKind::kStopGo) return false;
    return !j.rover_group || (j.rover_group == fan.rover_group && j.fan == nullptr);
  });
  if (job.IsEmpty()) {
    job.base_group = fan.base_group;
    job.rover_group = fan.rover_group;
    job.kind = TRTKJobKind::kStopGo;
  }
  job.fan = &fan;
  job.expected_epochs += RayCount(fan);
  return jobs_.size();
}

size_t TRTKJobList::AddKinematicFan(TProcFan& fan) {
  TRTKJob& job = FirstAccepting([&](const TRTKJob& j) {
    if (j.IsEmpty()) return true;
    return j.base_group == fan.base_group && j.kind == TRTKJobKind::kKinematicFan && j.fan == nullptr;
  });
  if (job.IsEmpty()) {
    job.base_group = fan.base_group;
    job.kind = TRTKJobKind::kKinematicFan;
  }
  job.fan = &fan;
  job.rover_group = fan.rover_group;
  job.expected_epochs += RayCount(fan);
  return jobs_.size();
}
