// The share of a metered worker's work that the host is shown.
#include "platform/com/work_meter.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using kv::WorkMeter;

TEST(WorkMeter, ReadingCountsForAThirdAndMakingTheObjectsOfWhatWasReadForTheRest) {
  struct Step {
    uint64_t read, size, elements, made;
    int32_t shown;
  } steps[] = {
      {0, 0, 0, 0, 0},            // nothing read yet
      {500, 1000, 40, 0, 16},     // half the file: 16.5
      {500, 1000, 40, 7, 16},     // objects made while reading do not count
      {1000, 1000, 100, 0, 33},   // read: the making starts
      {1000, 1000, 100, 50, 66},  // half the elements' objects made
      {1000, 1000, 100, 100, 99}, // all of them: the owner says 100
      {1000, 1000, 100, 250, 99}, // more objects than elements
      {10, 1000, 1, 0, 99},       // a second file does not take the display back
  };
  // Each step notes the read, then makes `made` objects.
  WorkMeter meter;
  for (const Step& step : steps) {
    if (step.size != 0) meter.NoteRead(step.read, step.size, step.elements);
    for (uint64_t i = 0; i < step.made; ++i) meter.NoteObjectMade();
    EXPECT_EQ(meter.Percent(), step.shown) << step.read << " of " << step.size << ", " << step.made << " made";
  }
  meter.Restart();
  EXPECT_EQ(meter.Percent(), 0);
}

TEST(WorkMeter, BelongsToTheThreadThatPutItOn) {
  EXPECT_EQ(kv::ThreadWorkMeter(), nullptr);
  WorkMeter outer, inner;
  {
    const WorkMeter::OnThisThread on_outer(outer);
    EXPECT_EQ(kv::ThreadWorkMeter(), &outer);
    {
      const WorkMeter::OnThisThread on_inner(inner);
      EXPECT_EQ(kv::ThreadWorkMeter(), &inner);
    }
    EXPECT_EQ(kv::ThreadWorkMeter(), &outer);
    WorkMeter* elsewhere = &outer;
    std::thread([&] { elsewhere = kv::ThreadWorkMeter(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
  }
  EXPECT_EQ(kv::ThreadWorkMeter(), nullptr);
}

}  // namespace
