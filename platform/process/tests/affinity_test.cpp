#include <gtest/gtest.h>
#include <sched.h>

#include "platform/process/affinity.h"

namespace kv::process {
namespace {

TEST(AffinityProcessorCount, CountsTheAllowedProcessorsAmongTheFirst32) {
  cpu_set_t mask;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  unsigned expected = 0;
  int first = -1;
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (!CPU_ISSET(cpu, &mask)) continue;
    ++expected;
    if (first < 0) first = cpu;
  }
  EXPECT_EQ(AffinityProcessorCount(), expected == 0 ? 1u : expected);

  // Narrowed to one processor (for this thread, which is what the call
  // reads), the count follows.
  ASSERT_GE(first, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(AffinityProcessorCount(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
}

}  // namespace
}  // namespace kv::process
