/*
 * Places each engine epoch by its time and turns it into either a weighted mean over an interval
 * or a solved ray. The constructor copies times, spans and offsets out of the observations,
 * StartReading sets the cursors, and AddEpochSolution then moves them forward epoch by epoch.
 * StartReading has to come before the first epoch, because the ray cursor has no position until
 * then. Solved rays are also queued as pointers into the fan, so the job must outlive the queue.
 */
#include "processing/engine/rtk/rtk_epoch_router.h"

#include "framework/propobj/property_access.h"
#include "processing/engine/rtk/job_arrays.h"

namespace {

constexpr int32_t kPropBasePoint = 3;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropDuration = 8;

triad Times(const covar& c, const triad& v) {
  triad r;
  for (int i = 0; i < 3; ++i) r[i] = c(i, 0) * v[0] + c(i, 1) * v[1] + c(i, 2) * v[2];
  return r;
}

}  // namespace

uint16_t RTKEpochSolutionType(int32_t solution_mode, bool fixed) {
  if (solution_mode < 2) return rtk_solution_type::kCode;
  return fixed ? rtk_solution_type::kFixed : rtk_solution_type::kFloat;
}

TRTKEpochRouter::TRTKEpochRouter(TProcJob& job, TRTKJob& rtk_job) : job_(job), rtk_job_(rtk_job) {
  if (rtk_job_.fan != nullptr) {
    for (auto& [time, ray] : rtk_job_.fan->rays) {
      RayFacts facts;
      // The fan is ordered by each ray's time (7); the engine's epochs are
      // to the millisecond.
      facts.time = TGPSTimeMS(time);
      IPropertyObject* observation = ray.observation.get();
      if (observation != nullptr) {
        const TComPropertyObject base = TComPropertyObject(observation).get_object(kPropBasePoint);
        if (base) facts.base_entry = job_.FindPoint(base.get());
        facts.base = ReadSideOffsets(observation, true);
        facts.rover = ReadSideOffsets(observation, false);
      }
      // Keyed by the ray's address, which holds as long as the fan's map keeps that entry.
      ray_facts_[&ray] = facts;
    }
  }
  for (const TRTKInterval& interval : rtk_job_.intervals) {
    IntervalSpan span;
    if (interval.vector != nullptr) {
      IPropertyObject* observation = interval.vector->observation.get();
      span.start = TGPSTimeMS(IPropertyObject_GetTime(observation, kPropTime));
      span.end = span.start;
      span.end.Add(TGPSTimeMS(IPropertyObject_GetTime(observation, kPropDuration)));
    }
    // An interval without a vector gets a span too, so that one index serves spans_ and the job's
    // intervals; its start equals its end, so it takes no epoch.
    spans_.push_back(span);
  }
}

bool TRTKEpochRouter::HasRay() const { return rtk_job_.fan != nullptr && ray_ != rtk_job_.fan->rays.end(); }

void TRTKEpochRouter::SkipEventRays() {
  while (HasRay() && ray_->second.event_ray) ++ray_;
}

void TRTKEpochRouter::NextRay() {
  if (!HasRay()) return;
  ++ray_;
  SkipEventRays();
}

void TRTKEpochRouter::StartReading() {
  if (rtk_job_.fan != nullptr) {
    ray_ = rtk_job_.fan->rays.begin();
    SkipEventRays();
  }
  interval_ = 0;
  for (TRTKInterval& interval : rtk_job_.intervals) {
    TRTKInterval fresh;
    fresh.vector = interval.vector;
    interval = fresh;
  }
  ray_writes_.clear();
}

void TRTKEpochRouter::AddEpochSolution(const TRTKEpoch& epoch) {
  // Spans are half open. With a span from 100 s to 160 s, an epoch at 99 s is offered to the rays,
  // one at 100 s is averaged, and one at 160 s moves the cursor on and is tried against the next
  // span. An averaged epoch is not offered to the rays.
  while (HasInterval()) {
    const IntervalSpan& span = spans_[interval_];
    if (epoch.time < span.start) {
      // Rays before the interval may still take it.
      OfferToRays(epoch, &span.start);
      return;
    }
    if (epoch.time < span.end) {
      Accumulate(rtk_job_.intervals[interval_], epoch);
      return;
    }
    ++interval_;
  }
  OfferToRays(epoch, nullptr);
}

void TRTKEpochRouter::OfferToRays(const TRTKEpoch& epoch, const TGPSTimeMS* before) {
  while (HasRay()) {
    const TGPSTimeMS ray_time = ray_facts_[&ray_->second].time;
    // The cursor stays on this ray, so it can still be matched once the interval is behind.
    if (before != nullptr && !(ray_time < *before)) return;
    if (epoch.time == ray_time) {
      ApplyToRay(epoch);
      NextRay();
      return;
    }
    // The ray is still ahead and waits for a later epoch; a ray older than the epoch is passed
    // over unsolved.
    if (epoch.time < ray_time) return;
    NextRay();
  }
}

void TRTKEpochRouter::Accumulate(TRTKInterval& interval, const TRTKEpoch& epoch) {
  // The sums are kept as differences from the first vector. If that epoch is dropped below, the
  // count stays zero and the next epoch sets the reference anew.
  if (interval.float_epochs + interval.fixed_epochs == 0) {
    interval.reference = ToArray(epoch.vector);
    interval.first_covariance = ToArray(epoch.covariance);
    interval.base_position = ToArray(epoch.base_antenna);
    interval.weighted_sum = {};
    interval.weight_sum = {};
  }
  const triad dx = epoch.vector - ToTriad(interval.reference);
  covar weight = epoch.covariance;
  // The inversion works in place and turns the covariance into the weight; an epoch whose
  // covariance cannot be inverted is left out.
  if (InvertSMatr3(weight) < 0) return;
  const triad weighted = Times(weight, dx);
  const triad weighted_sum = ToTriad(interval.weighted_sum) + weighted;
  const covar weight_sum = ToCovar(interval.weight_sum) + weight;
  // Worked out on local copies, so a failed inversion leaves the stored sums and counts as they
  // were.
  covar mean_covariance = weight_sum;
  // Taking the epoch back out of both sums is not adding it.
  if (InvertSMatr3(mean_covariance) < 0) return;
  interval.weighted_sum = ToArray(weighted_sum);
  interval.weight_sum = ToArray(weight_sum);
  interval.mean_covariance = ToArray(mean_covariance);
  // In one dimension, differences 0 and 5 with variances 1 and 4 have weights 1 and 0.25. Both
  // sums are 1.25, so the variance is 0.8 and the mean lies 1 from the reference.
  interval.mean = ToArray(Times(mean_covariance, weighted_sum) + ToTriad(interval.reference));
  (epoch.fixed ? interval.fixed_epochs : interval.float_epochs) += 1;
}

void TRTKEpochRouter::ApplyToRay(const TRTKEpoch& epoch) {
  TProcRay& ray = ray_->second;
  const RayFacts& facts = ray_facts_[&ray];
  triad offset;
  const triad mark = TakeBaseMark(facts.base_entry, epoch.base_antenna, facts.base, &offset);
  triad vector = epoch.vector;
  // With event marks the vector stays antenna to antenna: the event
  // positions are interpolated from it.
  if (!rtk_job_.fan->has_event_rays) {
    // Adding the base offset and taking off the rover's makes the vector run from mark to mark.
    // With antennas level, 2.0 m up at the base and 1.5 m at the rover, the rover mark lies 0.5 m
    // higher.
    vector = vector + offset - AntennaOffsetToXYZ(mark + vector, facts.rover);
  }
  ray.position = ToArray(mark + vector);
  ray.vector = ToArray(vector);
  ray.covariance = ToArray(epoch.covariance);
  ray.covariance_valid = 1;
  ray.solved = 1;
  ray_writes_.push_back({&ray, RTKEpochSolutionType(rtk_job_.solution_mode, epoch.fixed)});
}
