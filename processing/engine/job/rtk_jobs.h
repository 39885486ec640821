// The work of the RTK sessions: vectors and fans whose engine mode is an RTK
// mode, gathered into one job per base and rover file group.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/engine/job/job_records.h"

// One vector's averaging of the RTK epochs that fall into its time.
// Covariances hold xx, xy, yy, xz, yz, zz.
struct TRTKInterval {
  TProcVector* vector = nullptr;  // null: an interval without a vector
  std::array<double, 3> mean{};
  std::array<double, 6> mean_covariance{};
  std::array<double, 3> reference{};
  std::array<double, 6> first_covariance{};
  std::array<double, 3> weighted_sum{};
  std::array<double, 6> weight_sum{};
  std::array<double, 3> base_position{};
  int32_t float_epochs = 0;
  int32_t fixed_epochs = 0;
};

enum class TRTKJobKind : int32_t { kStaticVectors = 1, kStopGo = 2, kKinematicFan = 3 };

struct TRTKJob {
  TRTKJobKind kind = TRTKJobKind::kKinematicFan;
  TFileGroup base_group;
  TFileGroup rover_group;
  TProcFan* fan = nullptr;  // not owned
  // By the start time (7) of the vector's observation; an interval without
  // a vector last.
  std::vector<TRTKInterval> intervals;
  int32_t expected_epochs = 0;  // the vectors' common epochs and the fan's rays
  int32_t solution_mode = 0;    // set while the engine's parameters are written

  // Made and nothing taken yet.
  bool IsEmpty() const { return !base_group && fan == nullptr && intervals.empty(); }
};

// Each offer goes to the first job that accepts it, else to a new job.
// Each answers the number of jobs.
class TRTKJobList {
 public:
  size_t AddVector(TProcVector& vector);
  size_t AddStopGoFan(TProcFan& fan);
  size_t AddKinematicFan(TProcFan& fan);

  const std::vector<TRTKJob>& Jobs() const { return jobs_; }
  std::vector<TRTKJob>& Jobs() { return jobs_; }
  size_t size() const { return jobs_.size(); }
  bool empty() const { return jobs_.empty(); }

 private:
  template <class Accepts>
  TRTKJob& FirstAccepting(Accepts accepts);
  std::vector<TRTKJob> jobs_;
};
