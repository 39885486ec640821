// The module's engine turn: one holder at a time, a stop while waiting
// gives up at once, and the progress target is the holder's only while it
// holds the turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "processing/engine/core/engine_turn.h"

namespace kvprocessing {
namespace {

using namespace std::chrono_literals;

TEST(EngineTurnTest, OneSessionHoldsTheTurnAtATimeAndTheNextWaitsForIt) {
  std::atomic<int> holders{0}, most{0}, waited{0};
  auto work = [&] {
    TEngineTurn turn(nullptr, [&] { ++waited; }, [](int32_t) {});
    ASSERT_TRUE(turn.Held());
    const int now = ++holders;
    if (now > most) most = now;
    std::this_thread::sleep_for(30ms);
    --holders;
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_GE(waited.load(), 1) << "a session that waits says so";
}

TEST(EngineTurnTest, AStopWhileWaitingGivesUpAtOnceWithoutTakingTheTarget) {
  TEngineTurn holder(nullptr, nullptr, [](int32_t) {});
  ASSERT_TRUE(holder.Held());
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};
  std::atomic<bool> held{true};
  std::chrono::steady_clock::time_point stopped_at, gave_up_at;
  std::thread waiter([&] {
    TEngineTurn turn([&] { return stop.load(); }, [&] { waiting = true; }, [](int32_t) { FAIL(); });
    gave_up_at = std::chrono::steady_clock::now();
    held = turn.Held();
  });
  while (!waiting) std::this_thread::sleep_for(1ms);
  stopped_at = std::chrono::steady_clock::now();
  stop = true;
  waiter.join();
  EXPECT_FALSE(held.load());
  EXPECT_LT(gave_up_at - stopped_at, 500ms);
  // The holder's target is untouched by the one that gave up.
  EXPECT_TRUE(HasModuleProgressTarget());
}

TEST(EngineTurnTest, TheProgressTargetIsTheHoldersAndIsClearedWhenTheTurnIsGivenBack) {
  EXPECT_FALSE(HasModuleProgressTarget());
  EXPECT_FALSE(SetModuleProgress(10)) << "nothing is written without a holder";
  int32_t written = -1;
  {
    TEngineTurn turn(nullptr, nullptr, [&](int32_t p) { written = p; });
    EXPECT_TRUE(SetModuleProgress(42));
    EXPECT_EQ(written, 42);
  }
  EXPECT_FALSE(HasModuleProgressTarget());
  EXPECT_FALSE(SetModuleProgress(77));
  EXPECT_EQ(written, 42) << "a session that gave the turn back hears nothing more";
}

}  // namespace
}  // namespace kvprocessing
