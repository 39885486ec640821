#include "processing/results/dops/epoch_pair.h"

#include <algorithm>

#include "framework/propobj/property_access.h"

namespace {

constexpr int32_t kObservationStart = 7;
constexpr int32_t kObservationDuration = 8;

}  // namespace

TRayWindow TRayWindow::Of(IPropertyObject* ray_observation) {
  return {TGPSTimeMS(IPropertyObject_GetTime(ray_observation, kObservationStart)),
          TGPSTimeMS(IPropertyObject_GetTime(ray_observation, kObservationDuration))};
}

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
  if (a == b) return a;
  if (a == 1 || b == 1) return 1;
  const uint32_t m = std::min(a, b);
  if (m == 0) return std::max(a, b);  // every number divides 0
  const uint32_t r = std::max(a, b) % m;
  return r == 0 ? m : GreatestCommonDivisor(m, r);
}

TEpochPair::TEpochPair(IPropertyObject* a, IPropertyObject* b, IPropertyObject* ray, TEpochCache* cache)
    : TEpochPair(TEpochSide::Of(a), TEpochSide::Of(b),
                 ray != nullptr ? std::optional<TRayWindow>(TRayWindow::Of(ray)) : std::nullopt, cache) {}

TEpochPair::TEpochPair(const TEpochSide& a, const TEpochSide& b, const std::optional<TRayWindow>& ray,
                       TEpochCache* cache)
    : sides_{a, b}, ray_(ray.has_value()), cache_(cache) {
  for (int r = 0; r < 2; ++r) {
    readers_[r].emplace(sides_[r].occupation, sides_[r].source, cache, kEpochReaderBit);
    if (!readers_[r]->HasSource()) return;
    count_[r] = readers_[r]->Count();
    if (count_[r] == 0) return;
    interval_[r] = sides_[r].interval_ms;
  }
  // Without a recording interval there is no common one: no common epochs.
  if (interval_[0] == 0 || interval_[1] == 0) return;
  lcm_ = uint64_t{interval_[0] / GreatestCommonDivisor(interval_[0], interval_[1])} * interval_[1];

  for (int r = 0; r < 2; ++r) {
    own_start_[r] = sides_[r].start;
    start_[r] = own_start_[r];
    end_[r] = sides_[r].end;
  }
  if (ray) {
    start_[1] = ray->start;
    end_[1] = start_[1];
    end_[1].Add(ray->duration);
  }
  if (start_[1] > end_[0] || start_[0] > end_[1]) return;

  walkable_ = true;
  Next();
}

bool TEpochPair::IsValid() const {
  if (!walkable_) return false;
  if (ray_) return time_ < end_[1];
  return static_cast<uint64_t>(index_[0]) < count_[0] && static_cast<uint64_t>(index_[1]) < count_[1];
}

const uint8_t* TEpochPair::Record(int which) {
  if (!IsValid() || (which != 0 && which != 1)) return nullptr;
  return readers_[which]->Epoch(static_cast<uint32_t>(index_[which]));
}

bool TEpochPair::Exhausted(int r) { return static_cast<uint64_t>(index_[r]) >= count_[r]; }

std::optional<int64_t> TEpochPair::TimeAt(int r, uint32_t i) {
  const uint8_t* record = readers_[r]->Epoch(i);
  if (record == nullptr) return std::nullopt;
  return EpochRecordTime(record).TotalMilliseconds();
}

TGPSTimeMS TEpochPair::Fail(int r) {
  index_[r] = -1;
  return kEndOfTime;
}

bool TEpochPair::Next() {
  if (!walkable_) return false;
  // The occupation that starts later leads; for a ray, the rover.
  const int lead = ray_ || start_[0] < start_[1] ? 1 : 0;
  const int other = 1 - lead;
  const bool first_step = ++counter_ == 0;
  for (bool first_round = first_step;; first_round = false) {
    if (!first_round && Exhausted(lead)) {
      index_[lead] = -1;
      time_ = kEndOfTime;
      break;
    }
    ++index_[lead];
    const TGPSTimeMS ray_start = start_[1];
    time_ = Find(lead, first_round && ray_ ? &ray_start : nullptr);
    if (time_ == kEndOfTime) break;
    const int64_t kept = index_[other];
    ++index_[other];
    if (time_ < start_[other]) continue;
    const TGPSTimeMS target = time_;
    if (Find(other, &target) != kEndOfTime) break;
    index_[other] = kept;
  }
  return IsValid();
}

TGPSTimeMS TEpochPair::Find(int r, const TGPSTimeMS* target) {
  if (target == nullptr) {
    for (uint64_t i = static_cast<uint64_t>(index_[r]); i < count_[r]; ++i) {
      const auto t = TimeAt(r, static_cast<uint32_t>(i));
      if (t && *t % static_cast<int64_t>(lcm_) == 0) {
        index_[r] = static_cast<int64_t>(i);
        return TGPSTimeMS::FromMilliseconds(*t);
      }
    }
    return Fail(r);
  }
  return counter_ != 0 ? FindFrom(r, target->TotalMilliseconds()) : Bisect(r, target->TotalMilliseconds());
}

// Later steps move forward only: the epoch equal to the target, giving up
// at the first later one.
TGPSTimeMS TEpochPair::FindFrom(int r, int64_t target) {
  for (uint64_t i = static_cast<uint64_t>(index_[r]); i < count_[r]; ++i) {
    const auto t = TimeAt(r, static_cast<uint32_t>(i));
    if (!t) continue;
    if (*t == target) {
      index_[r] = static_cast<int64_t>(i);
      return TGPSTimeMS::FromMilliseconds(target);
    }
    if (*t > target) break;
  }
  return Fail(r);
}

// The first alignment: the epoch's index is estimated from the reader's
// start and interval, then bisected below that. Epochs can come earlier
// than their nominal time (a receiver's clock drifts by milliseconds), so
// an estimate that falls short of the target widens the search once, up to
// the last epoch, rather than missing it. Epochs whose read fails are
// passed over.
TGPSTimeMS TEpochPair::Bisect(int r, int64_t target) {
  const int64_t elapsed = target - own_start_[r].TotalMilliseconds();
  const int64_t estimate = elapsed <= 0 ? 0 : elapsed / interval_[r];
  const int64_t last = int64_t{count_[r]} - 1;
  int64_t lo = 0, hi = std::min(estimate, last);
  // The readable epoch at or below i and not below floor, with its time.
  auto readable = [&](int64_t* i, int64_t floor) -> std::optional<int64_t> {
    for (; *i >= floor; --*i)
      if (const auto t = TimeAt(r, static_cast<uint32_t>(*i))) return t;
    return std::nullopt;
  };
  bool widened = false;
  for (;;) {
    const auto t = readable(&hi, lo);
    if (!t) return Fail(r);
    index_[r] = hi;
    if (*t == target) return TGPSTimeMS::FromMilliseconds(target);
    if (target > *t) {
      if (widened || hi == last) return Fail(r);
      widened = true;
      lo = hi;
      hi = last;
      continue;
    }
    widened = true;  // the target lies at or below hi from here on
    if (hi == lo) return Fail(r);
    const int64_t middle = (lo + hi) / 2;
    int64_t mid = middle;
    const auto m = hi == lo + 1 ? std::nullopt : readable(&mid, lo + 1);
    if (!m) {
      // Nothing readable above lo up to the middle: lo, else above it.
      index_[r] = lo;
      const auto low = TimeAt(r, static_cast<uint32_t>(lo));
      if (low && *low == target) return TGPSTimeMS::FromMilliseconds(target);
      if (hi == lo + 1) return Fail(r);
      lo = middle;
      continue;
    }
    if (target <= *m)
      hi = mid;
    else
      lo = mid;
  }
}
