/*
 * Checks the base callback's starting state and its progress scaling. SilentCallback only supplies
 * an empty AddMessageLog, so what the tests see is the base class itself.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/framework/parser_callback.h"

namespace {

class SilentCallback : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t, YString) override {}
};

TEST(ParserCallback, StartsInOrderWithoutProgressTarget) {
  SilentCallback callback;
  EXPECT_EQ(callback.status(), 2u);
  EXPECT_EQ(callback.progress_target(), nullptr);
  EXPECT_FALSE(callback.ShouldTerminated());
  EXPECT_EQ(callback.ReservedQuery(), 0);
  callback.ReservedNotify(1, 2);
  callback.ReservedReset();
  callback.SetProgress(10, 5);  // no target: goes nowhere
}

TEST(ParserCallback, ProgressIsScaledToAtMost99) {
  // Progress is done * 99 / total rounded down: 2 of 4 gives 49. Work beyond the total is capped,
  // and the last row would overflow a 32-bit product.
  struct Case {
    uint32_t total, done;
    int32_t expected;
  } cases[] = {
      {10, 10, 99}, {10, 25, 99}, {4, 2, 49}, {10, 0, 0}, {3, 1, 33}, {0xFFFFFFFFu, 0xFFFFFFFEu, 98},
  };
  SilentCallback callback;
  int32_t progress = -1;
  callback.set_progress_target(&progress);
  for (const Case& c : cases) {
    // Reset so that a value left by the previous row cannot pass.
    progress = -1;
    callback.SetProgress(c.total, c.done);
    EXPECT_EQ(progress, c.expected) << c.total << " " << c.done;
  }
  progress = 17;
  callback.SetProgress(0, 5);  // no total: the target is left alone
  EXPECT_EQ(progress, 17);
}

}  // namespace
