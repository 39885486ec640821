// Debian's Google Benchmark (libbenchmark1debian, the only build Debian
// ships) is compiled with optimisation but without NDEBUG, and the library
// calls any build without NDEBUG a debug build: every benchmark prints its
// "Library was built as DEBUG" warning. What that costs is the library's own
// checks, a few comparisons when a batch of iterations starts and stops and
// in PauseTiming/ResumeTiming; the timed loops are this program's code, built
// with the benchmarks' Release flags. The note says so beside the warning,
// on the same stream.
#include <cstdio>

namespace {

const bool kNoted = [] {
  std::fputs(
      "note: Google Benchmark as Debian ships it is optimised but built without NDEBUG, hence its"
      " DEBUG warning; it keeps only its own checks between timed batches, and the timed code is"
      " this Release build's\n",
      stderr);
  return true;
}();

}  // namespace
