// Routes the RTK engine's epochs of one RTK job, in time order, either into
// the averaging of the vector whose time span holds them or onto the
// kinematic point (ray) of their time. Everything the routing needs of the
// project (times, offsets, base points) is read when the router is made,
// on the host's thread; the routing itself runs on the session's worker
// and touches only the job's memory. What goes into the project is
// written afterwards, on commit (rtk_results.h).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "processing/engine/job/proc_job.h"
#include "processing/engine/rtk/antenna_offsets.h"
#include "processing/engine/rtk/rtk_epoch.h"

// Solution types of property 60 that RTK results write.
namespace rtk_solution_type {
inline constexpr uint16_t kCode = 96;
inline constexpr uint16_t kFixed = 12;
inline constexpr uint16_t kFloat = 4;
inline constexpr uint16_t kNoEpoch = 240;
}  // namespace rtk_solution_type

// Code solutions (modes 0 and 1) are typed 96; carrier ones by the fix.
uint16_t RTKEpochSolutionType(int32_t solution_mode, bool fixed);

// A ray the engine solved, waiting to be written into its observation.
struct TRTKRayWrite {
  TProcRay* ray = nullptr;
  uint16_t solution_type = 0;
};

class TRTKEpochRouter {
 public:
  // Reads the rays' times, base points and antenna offsets and the
  // intervals' spans (host's thread).
  TRTKEpochRouter(TProcJob& job, TRTKJob& rtk_job);
  TRTKEpochRouter(const TRTKEpochRouter&) = delete;
  TRTKEpochRouter& operator=(const TRTKEpochRouter&) = delete;

  // Puts the cursor at the first ray and the first interval and empties
  // every interval's averaging.
  void StartReading();
  // One epoch, placed by its time: into the current interval, onto the ray
  // of exactly its time, or nowhere. The cursor only moves forward.
  void AddEpochSolution(const TRTKEpoch& epoch);

  // The rays solved so far, in the order they were solved.
  const std::vector<TRTKRayWrite>& RayWrites() const { return ray_writes_; }

 private:
  struct RayFacts {
    TGPSTimeMS time;
    TProcPoint* base_entry = nullptr;
    TRTKSideOffsets base, rover;
  };
  struct IntervalSpan {
    TGPSTimeMS start, end;
  };
  using RayIterator = std::map<TGPSTimeNS, TProcRay>::iterator;

  bool HasRay() const;
  void SkipEventRays();
  void NextRay();
  bool HasInterval() const { return interval_ < rtk_job_.intervals.size(); }
  // The ray of the epoch's time among those before `before` (all when
  // null) takes it; rays passed over keep nothing.
  void OfferToRays(const TRTKEpoch& epoch, const TGPSTimeMS* before);
  void ApplyToRay(const TRTKEpoch& epoch);
  void Accumulate(TRTKInterval& interval, const TRTKEpoch& epoch);

  TProcJob& job_;
  TRTKJob& rtk_job_;
  std::map<const TProcRay*, RayFacts> ray_facts_;
  std::vector<IntervalSpan> spans_;
  RayIterator ray_;
  size_t interval_ = 0;
  std::vector<TRTKRayWrite> ray_writes_;
};
