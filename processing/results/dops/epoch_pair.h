// The epochs at which two GPS occupations recorded data at the same
// instant, to the millisecond, on their common recording interval: a base
// and a rover occupation, or a base and one epoch ray of a kinematic fan
// (the rover's epochs from the ray's start to its end).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "processing/results/dops/epoch_cache.h"

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b);

// The rover epochs a fan's ray spans: its observation's time (7) and
// duration (8).
struct TRayWindow {
  TGPSTimeMS start, duration;
  // The window of a ray's observation, read on the calling thread.
  static TRayWindow Of(IPropertyObject* ray_observation);
};

class TEpochPair {
 public:
  // Walks to the first common epoch of the two sides; for a fan ray (with
  // `ray`) over the rover's epochs of the ray's window. `cache` may be null.
  TEpochPair(const TEpochSide& a, const TEpochSide& b, const std::optional<TRayWindow>& ray, TEpochCache* cache);
  // The same from the occupations (and the ray's observation, or null),
  // read on the calling thread.
  TEpochPair(IPropertyObject* a, IPropertyObject* b, IPropertyObject* ray, TEpochCache* cache);

  // A common epoch is current.
  bool IsValid() const;
  // Moves to the next common epoch; false when there is none.
  bool Next();
  // The current epoch record of A (0) or B (1).
  const uint8_t* Record(int which);
  TGPSTimeMS Time() const { return time_; }
  // The common interval in seconds: the weight of each common epoch.
  double Weight() const { return static_cast<double>(lcm_) * 0.001; }
  uint64_t CommonIntervalMs() const { return lcm_; }

  static constexpr TGPSTimeMS kEndOfTime{4294967295u, 0};

 private:
  // The epoch time at index i of reader r; none for a read that fails.
  std::optional<int64_t> TimeAt(int r, uint32_t i);
  TGPSTimeMS Find(int r, const TGPSTimeMS* target);
  TGPSTimeMS FindFrom(int r, int64_t target);
  TGPSTimeMS Bisect(int r, int64_t target);
  TGPSTimeMS Fail(int r);
  bool Exhausted(int r);

  std::array<TEpochSide, 2> sides_;
  bool ray_ = false;
  TEpochCache* cache_ = nullptr;
  std::array<std::optional<TEpochReader>, 2> readers_;
  std::array<int64_t, 2> index_{-1, -1};
  std::array<uint32_t, 2> count_{};
  std::array<TGPSTimeMS, 2> start_{}, end_{};
  std::array<TGPSTimeMS, 2> own_start_{};  // property 6: the rover's own for a ray
  std::array<uint32_t, 2> interval_{};
  uint64_t lcm_ = 0;
  int64_t counter_ = -1;
  TGPSTimeMS time_ = kEndOfTime;
  bool walkable_ = false;  // both occupations have epochs, overlapping spans, intervals
};
