/*
 * Copies what the DOP computation needs from observations, their occupations and the job's point
 * table into plain records. Take builds an observation's record and, through TakeOccupation, those
 * of its bases and rovers; Find later looks a record up without reading the object. Observations
 * that share an occupation point to one record of it.
 */
#include "processing/results/dops/dop_inputs.h"

#include <cmath>

#include "framework/propobj/property_access.h"
#include "processing/engine/job/proc_job.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropOccupationPoint = 2;
constexpr int32_t kPropObservationStartPoint = 3;
constexpr int32_t kPropOccupationDuration = 8;
constexpr int32_t kPropBaseOccupations = 55;
constexpr int32_t kPropRoverOccupations = 56;

std::vector<TComPropertyObject> Members(IPropertyObject* observation, int32_t id) {
  std::vector<TComPropertyObject> members;
  const TComPropertyObjectSet set(observation, id, nullptr);
  // Null members are dropped, so callers need not test for them; a missing set gives an empty
  // list.
  for (uint32_t i = 0; set && i < set.count(); ++i)
    if (TComPropertyObject member = set.get_at(i)) members.push_back(member);
  return members;
}

}  // namespace

std::optional<triad> TablePosition(const TProcJob& job, IPropertyObject* point) {
  if (point == nullptr) return std::nullopt;
  const auto it =
      job.points.find(TOrderedObject{TComPropertyObject(point), GetPropertyString(point, kPropName), {}, {}});
  if (it == job.points.end()) return std::nullopt;
  const TProcPoint& record = it->second;
  // A negative type is accepted only if the point was processed; 0 or more is accepted either way.
  if (record.type < 0 && !record.processed) return std::nullopt;
  const triad xyz(record.position[0], record.position[1], record.position[2]);
  // NaN or infinity in any coordinate makes the norm non-finite. A norm of 0 is the Earth's
  // centre, which is no station.
  if (!std::isfinite(xyz.Norm()) || xyz.Norm() == 0.0) return std::nullopt;
  return xyz;
}

const TDopOccupation* TDopInputs::TakeOccupation(IPropertyObject* occupation, const TProcJob& job) {
  // A new occupation gets an empty slot here. The record lives behind a unique_ptr, so its address
  // holds while the map grows.
  auto& taken = occupations_[occupation];
  if (taken) return taken.get();
  held_.emplace_back(occupation);
  taken = std::make_unique<TDopOccupation>();
  taken->occupation = occupation;
  taken->name = GetPropertyString(occupation, kPropName);
  taken->epochs = TEpochSide::Of(occupation);
  taken->duration = IPropertyObject_GetTime(occupation, kPropOccupationDuration);
  taken->orbits = TakeOrbitSource(occupation);
  taken->station = TablePosition(job, TComPropertyObject(occupation).get_object(kPropOccupationPoint).get());
  return taken.get();
}

const TDopObservation& TDopInputs::Take(IPropertyObject* observation, const TProcJob& job) {
  if (const auto it = observations_.find(observation); it != observations_.end()) return it->second;
  held_.emplace_back(observation);
  TDopObservation taken;
  taken.observation = observation;
  for (const TComPropertyObject& base : Members(observation, kPropBaseOccupations))
    taken.bases.push_back(TakeOccupation(base.get(), job));
  for (const TComPropertyObject& rover : Members(observation, kPropRoverOccupations))
    taken.rovers.push_back(TakeOccupation(rover.get(), job));
  taken.ray = TRayWindow::Of(observation);
  taken.start_station =
      TablePosition(job, TComPropertyObject(observation).get_object(kPropObservationStartPoint).get());
  return observations_.emplace(observation, std::move(taken)).first->second;
}

const TDopObservation* TDopInputs::Find(IPropertyObject* observation) const {
  const auto it = observations_.find(observation);
  return it == observations_.end() ? nullptr : &it->second;
}

void TDopInputs::Clear() {
  // Observation records point to occupation records, so they go first. Pointers from Find are
  // invalid afterwards.
  observations_.clear();
  occupations_.clear();
  held_.clear();
}
