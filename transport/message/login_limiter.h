#pragma once
// Refused logins slowed, for the SIP logins and the file port's alike: one
// limiter, asked from the terminal's loop and from the file port's thread.
//
// A refusal counts only where a password was checked (a wrong answer to a
// challenge this server sent to that address, or a user nobody knows):
// whatever is refused before a check (a malformed request, one that answers
// no challenge) costs nothing, so a peer that cannot see the challenge, as
// one that forges its source cannot, slows nobody. A refusal counts against
// three bounds:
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
// A bound must never become a lock-out: whoever knows the password gets in
// while others guess it. A successful login costs nothing, and the limiter
// remembers the addresses each user logged in from (her usual addresses, a
// few for a month). Which bounds hold a check:
//   - from a usual address of its user: only that user's bound at that
//     address, which its refusals do not take from the user's bound of all
//     addresses. Nobody elsewhere can make her wait there: an answer to a
//     SIP challenge comes from the address the challenge went to, and a TCP
//     connection cannot be forged.
//   - from any other address: that one too, and the user's bound of all
//     addresses; the address's bound of all names holds it only for a name
//     that failed there or that is not known to be a user's (nobody logged
//     in under it), so names nobody knows, tried from an office's address,
//     never hold the users who log in there.
//
// A check that may not run yet waits, and its caller asks again. Where a
// shared bound has room for fewer checks than wait for it, they take turns:
// for a user's bound, the networks of their addresses (/24) in turn, each
// with its oldest check first, so that guesses from a few networks, however
// many addresses they come from, never hold a login from elsewhere for more
// than a few turns; for an address's bound, the oldest first. A newcomer
// never goes before a check that waited longer in its turn.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
  // How long the refusals of a user name from an address are remembered,
  // after its last check.
  static constexpr uint64_t kMemoryMs = 600000;
  // A waiting check not asked for this long after it was told to ask again
  // has gone away.
  static constexpr uint64_t kWaiterLeaseMs = 1000;
  // A user's usual addresses: this many, each for this long after her
  // last login from it.
  static constexpr size_t kUsualAddresses = 8;
  static constexpr uint64_t kUsualMemoryMs = 30ull * 24 * 3600 * 1000;
  // The addresses of a network that takes its turn as one: a /24.
  static constexpr uint32_t kNetworkMask = 0xFFFFFF00u;
  // Bounds of the tables; user names are told apart by this many bytes.
  static constexpr size_t kMaxPairs = 8192;
  static constexpr size_t kMaxAddresses = 4096;
  static constexpr size_t kMaxUsers = 4096;
  static constexpr size_t kMaxAccounts = 4096;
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
  // `user` logged in from `address` with the right password.
  void Succeeded(in_addr_t address, std::string_view user, uint64_t now);
  // Whether `address` is one of `user`'s usual addresses: she logged in
  // from it with the right password before.
  bool IsUsualAddress(in_addr_t address, std::string_view user, uint64_t now) const;

  // Records held, for the bound on the tables.
  size_t Tracked() const;

 private:
  struct Cell {
    uint64_t ready = 0;
  };
  struct Pair {
    Cell cell;
    uint32_t failures = 0;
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
    uint64_t since;    // when it first asked: its place in the turns
    uint64_t expires;  // gone unless it asks again by then
  };
  // The addresses a user logged in from, and when last.
  struct Account {
    std::vector<std::pair<in_addr_t, uint64_t>> usual;
    uint64_t lastLogin = 0;
  };
  // The bounds that hold a check besides its user's at its address.
  struct Holders {
    bool user = false;
    bool address = false;
  };

  Pair& PairOf(in_addr_t address, const std::string& user, uint64_t now);
  // Failures a bound lets through at `now` (0: the check waits).
  static int Room(const Cell* cell, const Rate& rate, uint64_t now);
  // When a bound without room has room again.
  static uint64_t RoomAt(const Cell* cell, const Rate& rate);
  static bool Fail(Cell& cell, const Rate& rate, uint64_t now);
  const Cell* PairCell(in_addr_t address, const std::string& user) const;
  const Cell* AddressCell(in_addr_t address) const;
  const Cell* UserCell(const std::string& user) const;
  // The user's record of logins, unless there is none or it is forgotten.
  const Account* AccountOf(const std::string& user, uint64_t now) const;
  static Holders HoldersOf(in_addr_t address, const Account* account, const Pair* pair, uint64_t now);
  // A waiting check as the bounds see it: which shared ones hold it, and
  // whether it would run now but for the order of their turns.
  struct Standing {
    Holders holders;
    bool ready = false;
  };
  Standing StandingOf(const Waiter& waiter, const Account* account, uint64_t now) const;
  // Whether the waiting check is among the first `room` still waiting of
  // `order`.
  bool Within(const std::vector<uint64_t>& order, uint64_t waiter, int room) const;
  // The order in which the waiting checks held by a shared bound (and that
  // would run now but for it) go, first first: an address's all of them, a
  // user's the first `room` and a few.
  const std::vector<uint64_t>& AddressOrder(in_addr_t address, uint64_t now);
  const std::vector<uint64_t>& UserOrder(const std::string& user, int room, uint64_t now);
  static constexpr size_t kOrderSlack = 4;
  // When the network of the address last had a check of the user run.
  uint64_t LastTurn(const std::string& user, in_addr_t address) const;
  void NoteTurn(const std::string& user, in_addr_t address, uint64_t now);
  void EraseWaiter(uint64_t id);
  void ForgetOldWaiters(uint64_t now);
  void MakeRoomForPair(uint64_t now);

  mutable std::mutex mutex_;
  std::unordered_map<PairKey, Pair, PairHash> pairs_;
  std::unordered_map<in_addr_t, Cell> addresses_;
  std::unordered_map<std::string, Cell> users_;
  std::unordered_map<std::string, Account> accounts_;
  std::unordered_map<uint64_t, Waiter> waiters_;
  // The waiting checks of each user and of each address.
  std::unordered_map<std::string, std::unordered_set<uint64_t>> waitersOfUser_;
  std::unordered_map<in_addr_t, std::unordered_set<uint64_t>> waitersOfAddress_;
  // By user and network (its first address): when a check of theirs last ran.
  std::unordered_map<PairKey, uint64_t, PairHash> turns_;
  // Orders made since ordersMade_, by bound ("a" or "u" and its key): the
  // checks retried in one pass (or a few) share them; a check that came
  // after an order was made waits for the next.
  std::unordered_map<std::string, std::vector<uint64_t>> orders_;
  uint64_t ordersMade_ = 0;
  static constexpr uint64_t kOrderLifeMs = 10;
  void RenewOrders(uint64_t now);
  uint64_t nextWaiter_ = 1;
  uint64_t waitersSwept_ = 0;
};

}  // namespace TSIP
