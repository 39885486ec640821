#pragma once
// Refused logins slowed, for the SIP logins and the file port's alike: one
// limiter, asked from the terminal's loop and from the file port's thread.
//
// A refusal counts only where a password was checked (a wrong answer to a
// challenge this server sent to that address, or a user nobody knows):
// whatever is refused before a check (a malformed request, one that answers
// no challenge) costs nothing, so a peer that cannot see the challenge, as
// one that forges its source cannot, slows nobody. A successful login costs
// nothing either. A refusal counts against three bounds:
//   - the user name from that address: 5 at once, then one a second;
//   - every user name from that address: 30 at once, then ten a second, well
//     above what an office behind one address mistypes;
//   - the user name from every address: 10 at once, then five a second, so
//     that guesses spread over many addresses gain little.
// Each bound is a generic cell rate: its "ready time" moves one interval
// ahead with each failure (from now, when it lies in the past), and a check
// may run while that time is no more than the burst ahead of now. The wait
// a bound builds up never exceeds kMaxDelayMs and wears off while it stays
// quiet.
//
// A check that may not run yet waits, and its caller asks again. Where a
// shared bound (the address's, the user's) has room for fewer checks than
// wait for it, the room goes first to the user name and address with the
// fewest refusals remembered, then to the one that came last: so a correct
// answer is not queued behind another user's wrong ones, nor a client from
// a new address behind a flood that began before it.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace TSIP {

class TLoginLimiter {
 public:
  struct Rate {
    int free;             // failures let through at once
    uint64_t intervalMs;  // then one per interval
  };
  static constexpr Rate kUserFromAddress{5, 1000};
  static constexpr Rate kAddress{30, 100};
  static constexpr Rate kUser{10, 200};
  static constexpr uint64_t kMaxDelayMs = 30000;
  // How long the refusals of a user name from an address are remembered
  // for the order of waiting checks, after its last check.
  static constexpr uint64_t kMemoryMs = 600000;
  // A waiting check not asked for this long after it was told to ask again
  // has gone away.
  static constexpr uint64_t kWaiterLeaseMs = 1000;
  // Bounds of the tables; user names are told apart by this many bytes.
  static constexpr size_t kMaxPairs = 8192;
  static constexpr size_t kMaxAddresses = 4096;
  static constexpr size_t kMaxUsers = 4096;
  static constexpr size_t kUserKeyBytes = 128;

  // Whether the check of `user`'s login from `address` may run at `now`.
  // `waiter` names the check while it waits: 0 the first time it asks; the
  // limiter writes its number there for the next time, and 0 again when the
  // check may run. When it may not, `retryAt` (when given) tells when to ask
  // again: not before the bound that holds it has room; the check keeps its
  // place meanwhile. A caller that gives up a waiting check withdraws it.
  bool MayCheck(uint64_t* waiter, in_addr_t address, std::string_view user, uint64_t now,
                uint64_t* retryAt = nullptr);
  void Withdraw(uint64_t waiter);

  // Which bounds a refusal made wait that did not before.
  struct Slowed {
    bool userFromAddress = false;
    bool address = false;
    bool user = false;
  };
  // A checked login of `user` from `address` was refused.
  Slowed Failed(in_addr_t address, std::string_view user, uint64_t now);

  // Records held, for the bound on the tables.
  size_t Tracked() const;

 private:
  struct Cell {
    uint64_t ready = 0;
  };
  struct Pair {
    Cell cell;
    uint32_t failures = 0;
    uint64_t firstSeen = 0;
    uint64_t lastSeen = 0;
  };
  struct PairKey {
    in_addr_t address;
    std::string user;
    bool operator==(const PairKey&) const = default;
  };
  struct PairHash {
    size_t operator()(const PairKey& key) const;
  };
  struct Waiter {
    in_addr_t address;
    std::string user;
    uint64_t expires;  // gone unless it asks again by then
  };

  Pair& PairOf(in_addr_t address, const std::string& user, uint64_t now);
  // Failures a bound lets through at `now` (0: the check waits).
  static int Room(const Cell* cell, const Rate& rate, uint64_t now);
  // When a bound without room has room again.
  static uint64_t RoomAt(const Cell* cell, const Rate& rate);
  static bool Fail(Cell& cell, const Rate& rate, uint64_t now);
  const Cell* AddressCell(in_addr_t address) const;
  const Cell* UserCell(const std::string& user) const;
  // Whether another waiting check would run now but for the shared bounds.
  bool Ready(const Waiter& waiter, uint64_t now) const;
  // The order in which the waiting checks that share a bound (and would
  // run now but for it) go, best first.
  const std::vector<uint64_t>& Ranking(bool byAddress, in_addr_t address, const std::string& user, uint64_t now);
  void ForgetOldWaiters(uint64_t now);
  void MakeRoomForPair(uint64_t now);

  mutable std::mutex mutex_;
  std::unordered_map<PairKey, Pair, PairHash> pairs_;
  std::unordered_map<in_addr_t, Cell> addresses_;
  std::unordered_map<std::string, Cell> users_;
  std::unordered_map<uint64_t, Waiter> waiters_;
  // Rankings made at rankingsNow_, by bound ("a" or "u" and its key): the
  // checks retried in one pass share them.
  std::unordered_map<std::string, std::vector<uint64_t>> rankings_;
  uint64_t rankingsNow_ = 0;
  uint64_t nextWaiter_ = 1;
  uint64_t waitersSwept_ = 0;
};

}  // namespace TSIP
