#include "transport/message/login_limiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace TSIP {
namespace {

in_addr_t Address(const char* text) { return inet_addr(text); }

TEST(LoginLimiter, AnAddressFailsFiveTimesAtOnceThenOncePerInterval) {
  TLoginLimiter limiter;
  const in_addr_t guesser = Address("127.0.0.1");
  uint64_t now = 1'000'000;
  for (int i = 1; i <= TLoginLimiter::kFreeFailures; ++i) {
    ASSERT_TRUE(limiter.MayCheck(guesser, now)) << "failure " << i;
    EXPECT_EQ(limiter.Failed(guesser, now), i == TLoginLimiter::kFreeFailures) << "failure " << i;
  }
  EXPECT_FALSE(limiter.MayCheck(guesser, now));
  EXPECT_FALSE(limiter.MayCheck(guesser, now + TLoginLimiter::kIntervalMs - 1));
  EXPECT_TRUE(limiter.MayCheck(guesser, now + TLoginLimiter::kIntervalMs));
  now += TLoginLimiter::kIntervalMs;
  limiter.Failed(guesser, now);
  EXPECT_FALSE(limiter.MayCheck(guesser, now + TLoginLimiter::kIntervalMs - 1)) << "one try per interval";
  EXPECT_TRUE(limiter.MayCheck(guesser, now + TLoginLimiter::kIntervalMs));
  // Another address is not slowed by the guesser; a quiet address is fresh
  // again once its debt is paid.
  EXPECT_TRUE(limiter.MayCheck(Address("127.0.0.2"), now));
  now += 6 * TLoginLimiter::kIntervalMs;
  for (int i = 1; i < TLoginLimiter::kFreeFailures; ++i) EXPECT_FALSE(limiter.Failed(guesser, now));
  EXPECT_TRUE(limiter.MayCheck(guesser, now));
}

TEST(LoginLimiter, TheTableStaysWithinItsBoundUnderManyAddresses) {
  TLoginLimiter limiter;
  const uint64_t now = 5'000'000;
  for (uint32_t i = 0; i < TLoginLimiter::kMaxAddresses + 100; ++i) limiter.Failed(htonl(0x0A000000u + i), now);
  EXPECT_LE(limiter.Tracked(), TLoginLimiter::kMaxAddresses);
}

}  // namespace
}  // namespace TSIP
