// How much a benchmark measures. `make bench` measures at full size, with
// every repetition; a small round (KV_BENCH_ROUND=small, as CI runs every
// benchmark through bench/small_round.py) runs each benchmark's set-up and
// each benchmark once on a small job, with every check of its results, so
// that a benchmark that can no longer run fails CI. A small round's
// figures mean nothing. KV_BENCH_POINTS, where a benchmark reads it, still
// chooses the job's size. Every benchmark works in folders of its own in
// TMPDIR, which a small round checks it leaves empty.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>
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

// The points of a benchmark's job: KV_BENCH_POINTS (its first size), else
// 100,000, or 1,000 in a small round.
inline int PointCount() {
  const char* n = std::getenv("KV_BENCH_POINTS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : Measured(100000, 1000);
}

// A new folder of the run's own, PREFIX and six random characters in TMPDIR
// (/tmp without it); empty when none could be made.
inline std::string NewRunFolder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace bench
