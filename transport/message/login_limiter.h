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
// few for a month: those she logs in from most often, then the latest; the
// owner may keep them across a restart). Which bounds hold a check:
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
// bound has room for fewer checks than wait for it, they go in turn: the
// oldest first, for a user's bound of all addresses by network (/24), each
// network's oldest first, a network whose check ran waiting for those that
// waited meanwhile; so guesses from a few networks, however many addresses
// they come from, hold a login from elsewhere for a few turns. That keeps
// its promise while the checks that wait are made within kInTurnMs of
// their coming (a guesser's guesses that give up leave their places). Once
// the oldest has waited longer, more keep waiting than the bound lets
// through, as a guesser who keeps his guesses waiting makes them, and in
// turn a login would wait behind all of them until its deadline: then the
// one that goes is drawn at random, each network whose turn it is alike,
// then each of its checks alike, so that a waiting login has the same
// share of the checks made as any other, however many a guesser keeps
// waiting, from however many networks, and whenever he sends them. A check
// chosen keeps its turn until it runs, gives up, or another bound holds it.
// A check whose client is away a moment (Away) keeps its place in turn but
// is not chosen until it asks again.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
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
  // Checks that wait go in turn while the oldest of them came less than
  // this ago (less than the 10 s a file-port login has, more than a guess
  // given up keeps its place), else they are drawn.
  static constexpr uint64_t kInTurnMs = 8000;
  // A user's usual addresses: this many, each for this long after her
  // last login from it. A new one takes the place of the one she logged in
  // from least often, and of those the one longest ago.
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

  // Where a login comes: a SIP login or the file port's. Where a bound has
  // room for fewer checks than wait for it, the two take turns, so that
  // guesses on one, however many wait, never hold the logins on the other
  // for more than every other turn.
  enum class Port { kSip, kFile };
  // What the caller knows of a check: where it comes, and whether it is
  // awaited (a data connection of a user whose transfer waited for it
  // when it came: the client connects the moment its transfer waits).
  // Where checks of one port wait in turn, awaited ones go first: guesses
  // of a neighbour behind her address, however many wait, then hold her
  // file's connection a turn or two.
  struct Check {
    Port port;  // kSip unless told
    bool awaited;
  };

  // Whether the check of `user`'s login from `address` may run at `now`.
  // `waiter` names the check while it waits: 0 the first time it asks; the
  // limiter writes its number there for the next time, and 0 again when the
  // check may run. When it may not, `retryAt` (when given) tells when to ask
  // again: not before the bound that holds it has room; the check keeps its
  // place meanwhile. A caller that gives up a waiting check withdraws it.
  bool MayCheck(uint64_t* waiter, in_addr_t address, std::string_view user, uint64_t now,
                uint64_t* retryAt = nullptr, Check check = {});
  void Withdraw(uint64_t waiter);
  // A waiting check whose client is away a moment (it will ask again
  // under the same number, from the same address for the same user, once
  // its client sends its login again): it keeps its place in turn until
  // `until`, and none is chosen for it meanwhile.
  void Away(uint64_t waiter, uint64_t until);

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
  // `user` may no longer log in (removed): her right logins are forgotten,
  // so that the addresses she logged in from are no longer a user's, unless
  // another user's usual addresses hold them (one office's address, many
  // users). What her refusals counted stays.
  void Forget(std::string_view user);
  // Whether `address` is one of `user`'s usual addresses: she logged in
  // from it with the right password before.
  bool IsUsualAddress(in_addr_t address, std::string_view user, uint64_t now) const;
  // Whether `address` is a usual address of some user: what comes from
  // there is, as far as logins tell, a user's.
  bool IsSomeUsersUsualAddress(in_addr_t address, uint64_t now) const;
  // Whether a user logged in under `user` with the right password within
  // the time her usual addresses are remembered: else the name is, as far
  // as logins tell, one nobody holds.
  bool IsKnownUser(std::string_view user, uint64_t now) const;

  // Records held, for the bound on the tables.
  size_t Tracked() const;

  // The usual addresses remembered, for their owner to keep: each with
  // its user, its right logins and how long ago the last was.
  struct UsualAddress {
    std::string user;
    in_addr_t address;
    uint32_t logins;
    uint64_t ageMs;
  };
  std::vector<UsualAddress> UsualAddresses(uint64_t now) const;
  // Takes usual addresses kept before (those still within their month),
  // as if their logins had been made here.
  void RememberUsualAddresses(const std::vector<UsualAddress>& kept, uint64_t now);
  // Counts each change of the usual addresses, so that their owner knows
  // when to keep them again.
  uint64_t UsualAddressesVersion() const;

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
    uint64_t since;    // when it first asked: its network's turn, when the oldest there
    uint64_t expires;  // gone unless it asks again by then
    Check check;
    bool away = false;  // its client is away: it keeps its place, but may not go
  };
  // An address a user logged in from: how often, and when last (on the
  // limiter's clock; before its start for one kept from before).
  struct Usual {
    in_addr_t address;
    int64_t last;
    uint32_t logins;
  };
  struct Account {
    std::vector<Usual> usual;
    int64_t lastLogin = 0;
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
  // Whether a login at `login` (the limiter's clock) is remembered at `now`.
  static bool Remembered(int64_t login, uint64_t now);
  // The bounds a check is held by, from the pair's bound (the first) to the
  // user's of all addresses (the last); one that does not hold it has no
  // cell.
  enum Level { kPairLevel, kAddressLevel, kUserLevel, kLevels };
  struct Place {
    bool holds = false;
    const Cell* cell = nullptr;
    const Rate* rate = nullptr;
  };
  struct Standing {
    Place places[kLevels];
    bool ready = false;  // not gone, and every bound that holds it has room
  };
  Standing StandingOf(const Waiter& waiter, uint64_t now) const;
  // The checks chosen to go next past one bound, at most its room.
  struct Chosen {
    std::vector<uint64_t> ids;
    uint64_t madeAt = 0;
    Port last = Port::kSip;  // the port of the check chosen last
  };
  // Whether the waiting check may go past the bound at `level` (which has
  // room): no more wait for it than it has room, or it was chosen.
  bool Clears(uint64_t id, const Waiter& waiter, Level level, uint64_t now);
  // Whether it may go past every bound below `level` that holds it.
  bool ClearsBelow(uint64_t id, const Waiter& waiter, const Standing& standing, Level level, uint64_t now);
  // Chooses, from the checks of the bound that could go now, as many as
  // its room has left; a chosen check that can no longer go loses its
  // turn. The choice is made again no sooner than kChoiceLifeMs after the
  // last, as a few hundred checks may ask in one pass.
  void ChooseNext(Chosen& chosen, Level level, const Waiter& holder, int room, uint64_t now);
  static constexpr uint64_t kChoiceLifeMs = 10;
  static bool InTurn(uint64_t oldestSince, uint64_t now);
  // The next of `checks` (not empty): the oldest, or any alike once the
  // oldest waited too long.
  uint64_t NextInTurn(const std::vector<uint64_t>& checks, uint64_t now);
  // The next of a user's checks: a network's whose turn it is, then one of
  // its checks; the networks chosen before in the same choice count as
  // having had their turn now.
  uint64_t NextByNetwork(const std::string& user, const std::vector<uint64_t>& candidates,
                         const std::vector<in_addr_t>& chosenNetworks, uint64_t now);
  // When the network of the address last had a check of the user run.
  uint64_t LastTurn(const std::string& user, in_addr_t address) const;
  void NoteTurn(const std::string& user, in_addr_t address, uint64_t now);
  void EraseWaiter(uint64_t id);
  // Notes a login of some user from `address` at `last` in usualIndex_.
  void IndexUsual(in_addr_t address, int64_t last);
  // Makes usualIndex_ anew from the accounts' usual addresses alone.
  void ReindexUsual();
  void ForgetOldWaiters(uint64_t now);
  void MakeRoomForPair(uint64_t now);
  Account& AccountFor(const std::string& user, uint64_t now);

  mutable std::mutex mutex_;
  std::unordered_map<PairKey, Pair, PairHash> pairs_;
  std::unordered_map<in_addr_t, Cell> addresses_;
  std::unordered_map<std::string, Cell> users_;
  std::unordered_map<std::string, Account> accounts_;
  // Each address some user logged in from, with the latest of those logins:
  // of the accounts' usual addresses, and of a few more that an account has
  // since let go (they are dropped when the index outgrows the accounts, or
  // a user is forgotten).
  std::unordered_map<in_addr_t, int64_t> usualIndex_;
  std::unordered_map<uint64_t, Waiter> waiters_;
  // The waiting checks of each bound, and the checks chosen of those that have
  // more waiting than room.
  std::unordered_map<PairKey, std::unordered_set<uint64_t>, PairHash> waitersOfPair_;
  std::unordered_map<in_addr_t, std::unordered_set<uint64_t>> waitersOfAddress_;
  std::unordered_map<std::string, std::unordered_set<uint64_t>> waitersOfUser_;
  std::unordered_map<PairKey, Chosen, PairHash> pairChosen_;
  std::unordered_map<in_addr_t, Chosen> addressChosen_;
  std::unordered_map<std::string, Chosen> userChosen_;
  // By user and network (its first address): when a check of theirs last ran.
  std::unordered_map<PairKey, uint64_t, PairHash> turns_;
  std::mt19937_64 random_{std::random_device{}()};
  uint64_t nextWaiter_ = 1;
  uint64_t waitersSwept_ = 0;
  uint64_t usualVersion_ = 0;
};

}  // namespace TSIP
