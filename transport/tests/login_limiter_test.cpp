#include "transport/message/login_limiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace TSIP {
namespace {

in_addr_t Address(const char* text) { return inet_addr(text); }

// Asks as a check that runs when it may (and withdraws when it may not).
bool MayCheck(TLoginLimiter& limiter, in_addr_t address, const char* user, uint64_t now) {
  uint64_t waiter = 0;
  const bool may = limiter.MayCheck(&waiter, address, user, now);
  limiter.Withdraw(waiter);
  return may;
}

TEST(LoginLimiter, AUserFailsFiveTimesAtOnceFromAnAddressThenOncePerInterval) {
  TLoginLimiter limiter;
  const in_addr_t guesser = Address("127.0.0.1");
  const uint64_t interval = TLoginLimiter::kUserFromAddress.intervalMs;
  uint64_t now = 1'000'000;
  for (int i = 1; i <= TLoginLimiter::kUserFromAddress.free; ++i) {
    ASSERT_TRUE(MayCheck(limiter, guesser, "bob", now)) << "failure " << i;
    EXPECT_EQ(limiter.Failed(guesser, "bob", now).userFromAddress, i == TLoginLimiter::kUserFromAddress.free)
        << "failure " << i;
  }
  EXPECT_FALSE(MayCheck(limiter, guesser, "bob", now));
  EXPECT_FALSE(MayCheck(limiter, guesser, "bob", now + interval - 1));
  EXPECT_TRUE(MayCheck(limiter, guesser, "bob", now + interval));
  now += interval;
  limiter.Failed(guesser, "bob", now);
  EXPECT_FALSE(MayCheck(limiter, guesser, "bob", now + interval - 1)) << "one try per interval";
  EXPECT_TRUE(MayCheck(limiter, guesser, "bob", now + interval));
  // Another user from that address, and bob from another, are not slowed;
  // a quiet pair is fresh again once its debt is paid.
  EXPECT_TRUE(MayCheck(limiter, guesser, "alice", now));
  EXPECT_TRUE(MayCheck(limiter, Address("127.0.0.2"), "bob", now));
  now += 6 * interval;
  for (int i = 1; i < TLoginLimiter::kUserFromAddress.free; ++i)
    EXPECT_FALSE(limiter.Failed(guesser, "bob", now).userFromAddress);
  EXPECT_TRUE(MayCheck(limiter, guesser, "bob", now));
}

TEST(LoginLimiter, TheTablesStayWithinTheirBoundsUnderManyAddressesAndNames) {
  TLoginLimiter limiter;
  const uint64_t now = 5'000'000;
  for (uint32_t i = 0; i < TLoginLimiter::kMaxPairs + 100; ++i)
    limiter.Failed(htonl(0x0A000000u + i), "user" + std::to_string(i), now);
  EXPECT_LE(limiter.Tracked(), TLoginLimiter::kMaxPairs + TLoginLimiter::kMaxAddresses + TLoginLimiter::kMaxUsers);
}

}  // namespace
}  // namespace TSIP
