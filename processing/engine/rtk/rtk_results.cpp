/*
 * Carries an RTK job's results from the session's structures into observation and point
 * properties. CommitRTKResults first takes the intervals, reducing a mean from antenna to antenna
 * into one from mark to mark and placing its rover point, and then walks the fan's rays.
 * WriteVector serves intervals and rays alike, so both leave the same property layout.
 * WriteRTKRayEpochs has to run before CommitRTKResults, because the precision of a ray's point is
 * computed from the covariance read back out of its observation.
 */
#include "processing/engine/rtk/rtk_results.h"

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/geo/geo_calc.h"
#include "processing/engine/results/point_precision.h"
#include "processing/engine/results/processed_positions.h"
#include "processing/engine/results/result_property_writes.h"
#include "processing/engine/rtk/antenna_offsets.h"
#include "processing/engine/rtk/job_arrays.h"
#include "processing/results/events/event_positions.h"

namespace {

constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropRoverPoint = 4;
constexpr int32_t kPropFlags = 14;
constexpr int32_t kPropDelta = 19;
constexpr int32_t kPropStatus = 60;
// The first of six ids: the sigmas of X, Y and Z, then the correlations.
constexpr int32_t kPropAccuracy = 90;
constexpr uint32_t kProcessedCoordinates = 0x2000;

matr3_3 LocalAxesAt(const triad& xyz) {
  // XYZ_to_BLH converts in place, so it works on a copy.
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  return DneuDxyz(blh);
}

void WriteVector(IPropertyObject* observation, const triad& v, const covar& c, uint16_t type, bool notify,
                 POExecutionContext* ctx) {
  for (int i = 0; i < 3; ++i) WriteDouble(observation, kPropDelta + i, v[i], notify, ctx);
  const TRTKAccuracy accuracy = AccuracyOf(c);
  for (int i = 0; i < 6; ++i)
    WriteFloat(observation, kPropAccuracy + i, static_cast<float>(accuracy.values[i]), notify, ctx);
  // The status goes last and notifies whatever `notify` says, so whoever it reaches finds the
  // vector and accuracy in place.
  WriteUShort(observation, kPropStatus, type, true, ctx);
}

// Integer division cuts the percentage: 104 fixed of 115 gives 90 and counts as float, 105 gives
// 91 and counts as fixed. The caller must rule out an interval without epochs, or the division is
// by zero.
uint16_t IntervalSolutionType(int32_t solution_mode, const TRTKInterval& interval) {
  if (solution_mode < 2) return rtk_solution_type::kCode;
  const int32_t n = interval.float_epochs + interval.fixed_epochs;
  return interval.fixed_epochs * 100 / n > 90 ? rtk_solution_type::kFixed : rtk_solution_type::kFloat;
}

void CommitInterval(const TRTKCommitInputs& in, TRTKInterval& interval) {
  TProcVector& vector = *interval.vector;
  vector.processed = 1;
  IPropertyObject* observation = vector.observation.get();
  const TRTKSideOffsets base_offsets = ReadSideOffsets(observation, true);
  const TRTKSideOffsets rover_offsets = ReadSideOffsets(observation, false);

  triad offset;
  const triad base_position =
      TakeBaseMark(in.job->FindPoint(vector.base_point.get()), ToTriad(interval.base_position), base_offsets, &offset);
  const triad mean = ToTriad(interval.mean);
  // The base's offset moves the start of the vector to the base mark, the rover's antenna offset
  // moves its end to the rover mark. With a base antenna 1.5 m up and no rover offset, the vector
  // gains 1.5 m of up.
  const triad v = mean + offset - AntennaOffsetToXYZ(base_position + mean, rover_offsets);
  // The mean is replaced in place, so committing again without new averaging would apply the
  // offsets twice.
  interval.mean = ToArray(v);
  const covar mean_covariance = ToCovar(interval.mean_covariance);
  WriteVector(observation, v, mean_covariance, IntervalSolutionType(in.rtk_job->solution_mode, interval), true,
              in.context);

  TProcPoint* rover = in.job->FindPoint(vector.rover_point.get());
  // The first interval to reach a rover point places it; later ones find it processed and leave
  // it.
  if (rover != nullptr && !rover->processed && rover->type > 0) {
    rover->position = ToArray(base_position + v);
    rover->type = 1;
    rover->rms = 1;
    rover->processed = 1;
    const covar local = (LocalAxesAt(base_position) && mean_covariance) +
                        AccuracyCovariance(ReadPointAccuracy(vector.base_point.get()));
    WritePointCovariance(vector.rover_point.get(), local, in.context, 0, true);
  }
}

void CommitRay(const TRTKCommitInputs& in, TProcRay& ray) {
  IPropertyObject* observation = ray.observation.get();
  if (observation == nullptr) return;
  // Emptying the vector keeps values of an earlier run from passing as this run's.
  if (!ray.solved) {
    for (int i = 0; i < 3; ++i) WriteEmpty(observation, kPropDelta + i, false, in.context);
    WriteUShort(observation, kPropStatus, rtk_solution_type::kNoEpoch, false, in.context);
    return;
  }
  const TComPropertyObject point = TComPropertyObject(observation).get_object(kPropRoverPoint);
  if (!point) return;
  const triad position = ToTriad(ray.position);
  ComPtr<IPropertyObject> coordinates;
  if (FAILED(NewCoordinateRecord(position, coordinates))) return;
  const uint32_t flags = kProcessedCoordinates;
  SetPropertyRaw(coordinates.Get(), kPropFlags, &flags, true, 0, nullptr);
  TComPropertyObject(coordinates.Get()).set_object(kPropRecordPoint, point.get(), false, in.context);
  const covar local = (LocalAxesAt(position) && ReadCovarianceFromProperties(observation, 0)) +
                      AccuracyCovariance(ReadPointAccuracy(in.rtk_job->fan->base_point.get()));
  WritePointCovariance(point.get(), local, in.context, 0, false);
}

}  // namespace

void WriteRTKRayEpochs(const std::vector<TRTKRayWrite>& rays, POExecutionContext* ctx) {
  for (const TRTKRayWrite& write : rays) {
    IPropertyObject* observation = write.ray->observation.get();
    if (observation == nullptr) continue;
    WriteVector(observation, ToTriad(write.ray->vector), ToCovar(write.ray->covariance), write.solution_type, false,
                ctx);
  }
}

void CommitRTKResults(const TRTKCommitInputs& in) {
  for (TRTKInterval& interval : in.rtk_job->intervals) {
    if (interval.vector == nullptr || interval.float_epochs + interval.fixed_epochs <= 0) continue;
    CommitInterval(in, interval);
  }
  TProcFan* fan = in.rtk_job->fan;
  if (fan == nullptr) return;
  if (fan->has_event_rays) ComputeEventPositions(*fan, in.run);
  for (auto& [time, ray] : fan->rays) {
    // Event rays had their turn in ComputeEventPositions and take no epoch's coordinates.
    if (!ray.event_ray) CommitRay(in, ray);
  }
  NotifyKinematicObjects(*fan, in.context);
}
