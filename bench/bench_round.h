// How much a benchmark measures. `make bench` measures at full size, with
// every repetition; a small round (KV_BENCH_ROUND=small, as CI runs every
// benchmark through bench/small_round.py) runs each benchmark's set-up and
// each benchmark once on a small job, with every check of its results, so
// that a benchmark that can no longer run fails CI. A small round's
// figures mean nothing. KV_BENCH_POINTS, where a benchmark reads it, still
// chooses the job's size.
#pragma once

#include <cstdlib>
#include <string_view>

namespace bench {

inline bool SmallRound() {
  static const bool small = [] {
    const char* round = std::getenv("KV_BENCH_ROUND");
    return round != nullptr && std::string_view(round) == "small";
  }();
  return small;
}

// `measured` in a measuring run, `small` in a small round.
template <class T>
T Measured(T measured, T small) {
  return SmallRound() ? small : measured;
}

}  // namespace bench
