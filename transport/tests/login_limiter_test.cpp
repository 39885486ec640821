#include "transport/message/login_limiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  uint64_t now = 5'000'000;
  for (uint32_t i = 0; i < TLoginLimiter::kMaxPairs + 100; ++i)
    limiter.Failed(htonl(0x0A000000u + i), "user" + std::to_string(i), now);
  // Logins of many users, and checks run from many networks.
  for (uint32_t i = 0; i < TLoginLimiter::kMaxAccounts + 100; ++i) {
    const in_addr_t address = htonl(0x0B000000u + (i << 8));
    limiter.Succeeded(address, "account" + std::to_string(i), now);
    EXPECT_TRUE(MayCheck(limiter, address, "user0", now));
    now += TLoginLimiter::kUser.intervalMs;
  }
  EXPECT_LE(limiter.Tracked(), 2 * TLoginLimiter::kMaxPairs + TLoginLimiter::kMaxAddresses +
                                   TLoginLimiter::kMaxUsers + TLoginLimiter::kMaxAccounts);
}

// Ten guesses from as many networks fill alice's bound of all addresses:
// a check from yet another address waits, but not one from an address she
// logged in from before, and what fails there takes nothing from her bound
// of all addresses (it has its own, five at once, then one a second).
TEST(LoginLimiter, AUsualAddressIsNotHeldByGuessesFromElsewhere) {
  TLoginLimiter limiter;
  uint64_t now = 1'000'000;
  const in_addr_t home = Address("192.0.2.10");
  limiter.Succeeded(home, "alice", now);
  for (int i = 0; i < TLoginLimiter::kUser.free; ++i) {
    const in_addr_t guesser = htonl(0x0A000001u + (static_cast<uint32_t>(i) << 8));
    ASSERT_TRUE(MayCheck(limiter, guesser, "alice", now)) << "guess " << i;
    limiter.Failed(guesser, "alice", now);
  }
  EXPECT_FALSE(MayCheck(limiter, Address("203.0.113.5"), "alice", now)) << "her bound of all addresses is full";
  EXPECT_TRUE(MayCheck(limiter, home, "alice", now)) << "but her own address has a bound of its own";

  now += TLoginLimiter::kUser.intervalMs * TLoginLimiter::kUser.free;  // her bound of all is free again
  for (int i = 0; i < TLoginLimiter::kUserFromAddress.free; ++i) {
    ASSERT_TRUE(MayCheck(limiter, home, "alice", now)) << "mistyped " << i;
    EXPECT_FALSE(limiter.Failed(home, "alice", now).user);
  }
  EXPECT_FALSE(MayCheck(limiter, home, "alice", now)) << "her own address is bounded as any";
  for (int i = 0; i < TLoginLimiter::kUser.free; ++i) {
    const in_addr_t guesser = htonl(0x0A100001u + (static_cast<uint32_t>(i) << 8));
    EXPECT_TRUE(MayCheck(limiter, guesser, "alice", now)) << "her bound of all addresses took none of that";
    limiter.Failed(guesser, "alice", now);
  }
}

// Names nobody logged in under fill an office's bound of all names: alice,
// who logged in there, and bob, who logged in elsewhere and never failed
// there, are not held with them; carol, whom the limiter never saw log in,
// is, and so is bob once his password failed there.
TEST(LoginLimiter, NamesNobodyKnowsFromAnAddressNeverHoldItsUsers) {
  TLoginLimiter limiter;
  const uint64_t now = 1'000'000;
  const in_addr_t office = Address("192.0.2.20");
  limiter.Succeeded(office, "alice", now);
  limiter.Succeeded(Address("198.51.100.7"), "bob", now);
  for (int i = 0; i < TLoginLimiter::kAddress.free; ++i) {
    const std::string name = "nobody" + std::to_string(i);
    ASSERT_TRUE(MayCheck(limiter, office, name.c_str(), now)) << name;
    limiter.Failed(office, name, now);
  }
  EXPECT_FALSE(MayCheck(limiter, office, "nobody-else", now));
  EXPECT_FALSE(MayCheck(limiter, office, "carol", now));
  EXPECT_TRUE(MayCheck(limiter, office, "alice", now));
  EXPECT_TRUE(MayCheck(limiter, office, "bob", now));
  limiter.Failed(office, "bob", now);
  EXPECT_FALSE(MayCheck(limiter, office, "bob", now));
}

// alice's bound of all addresses is full and lets one check through each
// interval. Checks that wait take turns by network (/24), each network's
// oldest first: three from network A, then one from network B, another
// from A, and later one from network C. Asked newest first each time, they
// run as a1, b, a2, c, a3, a4: no network twice while another waits, and
// no newcomer before one that waited longer in its turn.
TEST(LoginLimiter, WaitingChecksTakeTurnsByNetworkOldestFirst) {
  TLoginLimiter limiter;
  const uint64_t start = 1'000'000;
  for (int i = 0; i < TLoginLimiter::kUser.free; ++i) {
    const in_addr_t guesser = Address(("10.1.0." + std::to_string(i + 1)).c_str());
    ASSERT_TRUE(MayCheck(limiter, guesser, "alice", start));
    limiter.Failed(guesser, "alice", start);
  }
  struct Check {
    std::string name;
    in_addr_t address;
    uint64_t comes;  // ms after the start
    uint64_t waiter = 0;
    bool ran = false;
  };
  std::vector<Check> checks{{"a1", Address("10.1.0.101"), 0}, {"a2", Address("10.1.0.102"), 10},
                            {"a3", Address("10.1.0.103"), 20}, {"b", Address("10.2.0.1"), 50},
                            {"a4", Address("10.1.0.104"), 60}, {"c", Address("10.3.0.1"), 500}};
  std::vector<std::string> ran;
  for (uint64_t t = 0; t <= 3000; t += 10) {
    for (auto check = checks.rbegin(); check != checks.rend(); ++check) {
      if (check->ran || check->comes > t) continue;
      if (!limiter.MayCheck(&check->waiter, check->address, "alice", start + t)) continue;
      check->ran = true;
      ran.push_back(check->name);
      limiter.Failed(check->address, "alice", start + t);
    }
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b", "a2", "c", "a3", "a4"}));
}

// 80 guesses at alice's password come at once and keep waiting, and her
// bound of all addresses lets 10 through, then 5 a second. While the oldest
// waits less than kInTurnMs, the oldest goes first. Then the next is drawn
// among all that wait: alice, who comes when about 28 guesses still wait,
// is among the next 10 checks about a third of the times (never when the
// oldest go first, always when the newest do). So it is whether each guess
// comes from a network of its own (the networks are drawn) or all of them
// and alice from one network (a campus, a carrier's NAT: its checks are).
TEST(LoginLimiter, OnceTheOldestWaitedTooLongTheNextIsDrawn) {
  struct Case {
    const char* name;
    uint32_t step;  // from one guess's address to the next's (host order)
    in_addr_t alice;
  };
  const Case cases[] = {{"each guess from a network of its own", 1u << 8, Address("192.0.2.7")},
                        {"every guess and alice from one network", 1u, Address("10.0.0.200")}};
  const uint64_t start = 1'000'000;
  const uint64_t late = TLoginLimiter::kInTurnMs + 500;  // when alice comes
  struct Check {
    in_addr_t address;
    uint64_t comes;
    uint64_t waiter = 0;
    bool ran = false;
  };
  const int runs = 60;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    int soon = 0;
    for (int run = 0; run < runs; ++run) {
      TLoginLimiter limiter;
      std::vector<Check> checks;
      for (uint32_t i = 0; i < 80; ++i) checks.push_back({htonl(0x0A000001u + i * one.step), 0});
      int ranAfterAlice = -1;  // checks run since she came; -1 before
      for (uint64_t t = 0; t <= late + 11 * TLoginLimiter::kUser.intervalMs && ranAfterAlice < 10; t += 50) {
        if (t == late) {
          checks.push_back({one.alice, t});
          ranAfterAlice = 0;
        }
        for (Check& check : checks) {
          if (check.ran || !limiter.MayCheck(&check.waiter, check.address, "alice", start + t)) continue;
          check.ran = true;
          if (check.address == one.alice) break;
          // While the oldest still waiting has waited less than kInTurnMs,
          // it goes first.
          auto oldest = std::find_if(checks.begin(), checks.end(), [](const Check& other) { return !other.ran; });
          if (oldest != checks.end() && t < oldest->comes + TLoginLimiter::kInTurnMs) {
            EXPECT_LE(check.comes, oldest->comes) << "at " << t << " ms: the oldest goes first";
          }
          limiter.Failed(check.address, "alice", start + t);
          if (ranAfterAlice >= 0) ++ranAfterAlice;
        }
        if (checks.back().address == one.alice && checks.back().ran) {
          ++soon;
          break;
        }
      }
    }
    EXPECT_GE(soon, runs / 10) << "alice was among the next 10 checks in " << soon << " of " << runs << " runs";
    EXPECT_LE(soon, runs * 3 / 4) << "alice was among the next 10 checks in " << soon << " of " << runs << " runs";
  }
}

// An address's bound of all names has room for one check: mallory's three
// file-port checks from there wait, then alice's, which a transfer of hers
// awaits, comes: hers goes first, though his came before.
TEST(LoginLimiter, AnAwaitedCheckGoesBeforeTheOthersOfItsPort) {
  TLoginLimiter limiter;
  const uint64_t start = 1'000'000;
  const in_addr_t shared = Address("192.0.2.30");
  for (int i = 0; i < TLoginLimiter::kAddress.free; ++i) {
    const std::string name = "name" + std::to_string(i);
    ASSERT_TRUE(MayCheck(limiter, shared, name.c_str(), start));
    limiter.Failed(shared, name, start);
  }
  const TLoginLimiter::Check guess{TLoginLimiter::Port::kFile, false};
  const TLoginLimiter::Check awaited{TLoginLimiter::Port::kFile, true};
  uint64_t mallory[3] = {};
  uint64_t alice = 0;
  for (uint64_t& waiter : mallory) EXPECT_FALSE(limiter.MayCheck(&waiter, shared, "mallory", start, nullptr, guess));
  EXPECT_FALSE(limiter.MayCheck(&alice, shared, "alice", start + 1, nullptr, awaited));
  // Room for one: each asks again, his first.
  const uint64_t room = start + TLoginLimiter::kAddress.intervalMs;
  for (uint64_t& waiter : mallory) EXPECT_FALSE(limiter.MayCheck(&waiter, shared, "mallory", room, nullptr, guess));
  EXPECT_TRUE(limiter.MayCheck(&alice, shared, "alice", room, nullptr, awaited));
}

// alice's bound of all addresses has room for one check at a time. Her
// check waits first, then a guess's; her client is away a moment (its
// early dialog was pushed out): the guess goes meanwhile, but a newer
// guess does not go before her once she asks again.
TEST(LoginLimiter, ACheckWhoseClientIsAwayKeepsItsPlaceInTurn) {
  TLoginLimiter limiter;
  const uint64_t start = 1'000'000;
  for (int i = 0; i < TLoginLimiter::kUser.free; ++i) {
    const in_addr_t guesser = Address(("10.1." + std::to_string(i) + ".1").c_str());
    ASSERT_TRUE(MayCheck(limiter, guesser, "alice", start));
    limiter.Failed(guesser, "alice", start);
  }
  const in_addr_t hers = Address("192.0.2.7"), first = Address("10.2.0.1"), later = Address("10.3.0.1");
  uint64_t alice = 0, guess = 0, newer = 0;
  EXPECT_FALSE(limiter.MayCheck(&alice, hers, "alice", start));
  EXPECT_FALSE(limiter.MayCheck(&guess, first, "alice", start + 10));
  limiter.Away(alice, start + 2000);
  uint64_t t = start + TLoginLimiter::kUser.intervalMs;
  EXPECT_TRUE(limiter.MayCheck(&guess, first, "alice", t)) << "none is chosen for a check that is away";
  limiter.Failed(first, "alice", t);
  EXPECT_FALSE(limiter.MayCheck(&newer, later, "alice", t + 10));
  EXPECT_FALSE(limiter.MayCheck(&alice, hers, "alice", t + 50)) << "back, she waits for room";
  t += TLoginLimiter::kUser.intervalMs;
  EXPECT_FALSE(limiter.MayCheck(&newer, later, "alice", t)) << "the newer guess waits for her";
  EXPECT_TRUE(limiter.MayCheck(&alice, hers, "alice", t));
}

}  // namespace
}  // namespace TSIP
