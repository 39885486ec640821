/*
 * Decides when a password check may run and learns from its outcome. MayCheck lists the caller as
 * a waiter, gathers the bounds that hold it and, where more wait than a bound has room for, lets
 * ChooseNext pick who goes. The caller then reports Failed, which moves the bounds' ready times
 * ahead, or Succeeded, which records a usual address; MayCheck itself charges no bound. The public
 * methods lock mutex_ around the shared tables and the private ones expect it held, so a private
 * method must not call a public one. Times are milliseconds of the clock the callers pass in.
 */
#include "transport/message/login_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace TSIP {

namespace {

// How far ahead of now a ready time may lie while a check may still run. For 5 free at 1000 ms
// this is 4000: five failures at once put the ready time 5000 ahead, past the burst, so the next
// check waits.
uint64_t BurstMs(const TLoginLimiter::Rate& rate) {
  return static_cast<uint64_t>(rate.free - 1) * rate.intervalMs;
}

// Drops the quarter of the table's entries with the lowest `Order`.
template <class Table, class Order>
void DropLowestQuarter(Table& table, Order order) {
  // The table must not be empty, as the value at the quarter is read. Entries equal to that value
  // go too, so more than a quarter may be dropped: of eight distinct values the three lowest go,
  // and when all are equal the table is emptied.
  std::vector<uint64_t> values;
  values.reserve(table.size());
  for (const auto& entry : table) values.push_back(order(entry.second));
  auto quarter = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 4);
  std::nth_element(values.begin(), quarter, values.end());
  const uint64_t until = *quarter;
  std::erase_if(table, [&](const auto& entry) { return order(entry.second) <= until; });
}

// A full table of bounds first forgets those whose time has come (they are
// as good as new), then, when every one is still ahead, the quarter nearest
// to its time.
template <class Table>
void MakeRoom(Table& table, size_t bound, uint64_t now) {
  if (table.size() < bound) return;
  std::erase_if(table, [now](const auto& entry) { return entry.second.ready <= now; });
  if (table.size() >= bound) DropLowestQuarter(table, [](const auto& cell) { return cell.ready; });
}

// A time of the limiter's clock, which may lie before its start, as an
// unsigned number of the same order.
uint64_t Ordered(int64_t time) { return static_cast<uint64_t>(time) ^ (uint64_t{1} << 63); }

in_addr_t NetworkOf(in_addr_t address) { return htonl(ntohl(address) & TLoginLimiter::kNetworkMask); }

// Turns older than any waiting check can be have no say in the order.
constexpr uint64_t kTurnMemoryMs = 60000;

}  // namespace

size_t TLoginLimiter::PairHash::operator()(const PairKey& key) const {
  return std::hash<std::string>()(key.user) * 31 + key.address;
}

int TLoginLimiter::Room(const Cell* cell, const Rate& rate, uint64_t now) {
  // A bound without a record counts as quiet, so lookups need not create cells.
  if (cell == nullptr || cell->ready <= now) return rate.free;
  const uint64_t burst = BurstMs(rate);
  if (cell->ready > now + burst) return 0;
  // With a burst of 4000 and an interval of 1000, a ready time 2000 ahead gives (4000 - 2000) /
  // 1000 + 1 = 3. The return above keeps the unsigned subtraction from wrapping.
  return static_cast<int>((now + burst - cell->ready) / rate.intervalMs) + 1;
}

uint64_t TLoginLimiter::RoomAt(const Cell* cell, const Rate& rate) {
  // The moment the ready time is just one burst ahead: 5000 ahead with a burst of 4000 has room in
  // 1000 ms. The min stops at zero instead of wrapping.
  return cell == nullptr ? 0 : cell->ready - std::min(cell->ready, BurstMs(rate));
}

// Charges one failure and returns true only for the one that used up the last room, so that a
// bound already waiting is not reported again.
bool TLoginLimiter::Fail(Cell& cell, const Rate& rate, uint64_t now) {
  const bool hadRoom = Room(&cell, rate, now) > 0;
  // The cap includes the burst, because RoomAt takes the burst off again: what is left to wait is
  // at most kMaxDelayMs.
  cell.ready = std::min(std::max(cell.ready, now) + rate.intervalMs, now + BurstMs(rate) + kMaxDelayMs);
  return hadRoom && Room(&cell, rate, now) == 0;
}

const TLoginLimiter::Cell* TLoginLimiter::PairCell(in_addr_t address, const std::string& user) const {
  auto it = pairs_.find(PairKey{address, user});
  return it == pairs_.end() ? nullptr : &it->second.cell;
}

const TLoginLimiter::Cell* TLoginLimiter::AddressCell(in_addr_t address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? nullptr : &it->second;
}

const TLoginLimiter::Cell* TLoginLimiter::UserCell(const std::string& user) const {
  auto it = users_.find(user);
  return it == users_.end() ? nullptr : &it->second;
}

// Finds or creates the pair's record and marks it seen. It may drop other pairs to make room, so
// pointers into pairs_ must be taken after this call.
TLoginLimiter::Pair& TLoginLimiter::PairOf(in_addr_t address, const std::string& user, uint64_t now) {
  PairKey key{address, user};
  auto it = pairs_.find(key);
  if (it == pairs_.end()) {
    MakeRoomForPair(now);
    it = pairs_.emplace(std::move(key), Pair{{}, 0, now}).first;
  } else if (it->second.lastSeen + kMemoryMs < now && it->second.cell.ready <= now) {
    // The count of failures starts again too, so the address's bound no longer holds a known user
    // here for old mistakes.
    it->second = Pair{{}, 0, now};  // forgotten: as new
  }
  it->second.lastSeen = now;
  return it->second;
}

void TLoginLimiter::MakeRoomForPair(uint64_t now) {
  if (pairs_.size() < kMaxPairs) return;
  std::erase_if(pairs_, [now](const auto& entry) {
    return entry.second.cell.ready <= now && entry.second.lastSeen + kMemoryMs < now;
  });
  // Those not seen for longest go, a quarter at a time.
  if (pairs_.size() >= kMaxPairs * 7 / 8) DropLowestQuarter(pairs_, [](const Pair& pair) { return pair.lastSeen; });
}

const TLoginLimiter::Account* TLoginLimiter::AccountOf(const std::string& user, uint64_t now) const {
  auto it = accounts_.find(user);
  // An account past its time may still be in the table but counts as absent.
  return it == accounts_.end() || !Remembered(it->second.lastLogin, now) ? nullptr : &it->second;
}

bool TLoginLimiter::Remembered(int64_t login, uint64_t now) {
  // Compared as signed numbers, since a login kept from before the clock's start has a negative
  // time.
  return login + static_cast<int64_t>(kUsualMemoryMs) >= static_cast<int64_t>(now);
}

TLoginLimiter::Holders TLoginLimiter::HoldersOf(in_addr_t address, const Account* account, const Pair* pair,
                                                uint64_t now) {
  if (account != nullptr) {
    for (const Usual& usual : account->usual)
      if (usual.address == address && Remembered(usual.last, now)) return {};
  }
  // The user's bound comes first, then the address's. A known user at a new address with no
  // failures there gets {true, false}; an unknown name gets {true, true}.
  return {true, account == nullptr || (pair != nullptr && pair->failures > 0)};
}

// Looks the bounds up without creating records. The places point into the tables, so the result
// must not be kept past a change that may erase entries.
TLoginLimiter::Standing TLoginLimiter::StandingOf(const Waiter& waiter, uint64_t now) const {
  auto pair = pairs_.find(PairKey{waiter.address, waiter.user});
  const Pair* record = pair == pairs_.end() ? nullptr : &pair->second;
  const Holders holders = HoldersOf(waiter.address, AccountOf(waiter.user, now), record, now);
  Standing standing;
  standing.places[kPairLevel] = {true, record != nullptr ? &record->cell : nullptr, &kUserFromAddress};
  standing.places[kAddressLevel] = {holders.address, AddressCell(waiter.address), &kAddress};
  standing.places[kUserLevel] = {holders.user, UserCell(waiter.user), &kUser};
  // A waiter that is away or past its lease is never ready, whatever room its bounds have.
  standing.ready = !waiter.away && waiter.expires >= now;
  for (const Place& place : standing.places)
    standing.ready = standing.ready && (!place.holds || Room(place.cell, *place.rate, now) > 0);
  return standing;
}

bool TLoginLimiter::ClearsBelow(uint64_t id, const Waiter& waiter, const Standing& standing, Level level,
                                uint64_t now) {
  // Clears may call ChooseNext, which comes back here for other waiters, but with the same level
  // as its limit, so each round looks only at lower bounds and the recursion ends at the pair's.
  for (int below = kPairLevel; below < level; ++below)
    if (standing.places[below].holds && !Clears(id, waiter, static_cast<Level>(below), now)) return false;
  return true;
}

bool TLoginLimiter::Clears(uint64_t id, const Waiter& waiter, Level level, uint64_t now) {
  // The bound's room, its waiting checks and the checks chosen to go.
  int room = 0;
  size_t waiting = 0;
  Chosen* chosen = nullptr;
  auto find = [&](auto& index, auto& choices, const auto& key, const Cell* cell, const Rate& rate) {
    room = Room(cell, rate, now);
    auto listed = index.find(key);
    waiting = listed == index.end() ? 0 : listed->second.size();
    // Turns matter only when too many wait: with room for 3, three waiters all pass and no choice
    // is made, while a fourth makes all of them depend on it. Waiters that are away count here as
    // well.
    if (room > 0 && waiting > static_cast<size_t>(room)) chosen = &choices[key];
  };
  if (level == kPairLevel) {
    find(waitersOfPair_, pairChosen_, PairKey{waiter.address, waiter.user}, PairCell(waiter.address, waiter.user),
         kUserFromAddress);
  } else if (level == kAddressLevel) {
    find(waitersOfAddress_, addressChosen_, waiter.address, AddressCell(waiter.address), kAddress);
  } else {
    find(waitersOfUser_, userChosen_, waiter.user, UserCell(waiter.user), kUser);
  }
  if (room <= 0) return false;
  if (chosen == nullptr) return true;  // room for every one that waits
  ChooseNext(*chosen, level, waiter, room, now);
  // Being chosen lets the check past this bound only; the caller asks about the others.
  return std::find(chosen->ids.begin(), chosen->ids.end(), id) != chosen->ids.end();
}

void TLoginLimiter::ChooseNext(Chosen& chosen, Level level, const Waiter& holder, int room, uint64_t now) {
  // Whether a waiting check of the bound could go now but for its turn.
  auto couldGo = [&](uint64_t id) {
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return false;
    const Standing standing = StandingOf(it->second, now);
    return standing.ready && standing.places[level].holds && ClearsBelow(id, it->second, standing, level, now);
  };
  // Done before counting, so that a chosen check that ran, went away or is held elsewhere gives
  // its place to another at once.
  std::erase_if(chosen.ids, [&](uint64_t id) { return !couldGo(id); });
  if (chosen.ids.size() >= static_cast<size_t>(room)) return;
  // A choice dated later than `now` does not block a new one, so a caller whose time lies a little
  // behind is not held up by it.
  if (now < chosen.madeAt + kChoiceLifeMs && now >= chosen.madeAt) return;
  chosen.madeAt = now;
  // The lookups with at() rely on the holder being listed: MayCheck puts a waiter into all three
  // indexes before it asks about any bound.
  const std::unordered_set<uint64_t>& waiting = level == kPairLevel
                                                    ? waitersOfPair_.at(PairKey{holder.address, holder.user})
                                                : level == kAddressLevel ? waitersOfAddress_.at(holder.address)
                                                                         : waitersOfUser_.at(holder.user);
  std::vector<uint64_t> candidates;
  for (uint64_t id : waiting)
    if (std::find(chosen.ids.begin(), chosen.ids.end(), id) == chosen.ids.end() && couldGo(id))
      candidates.push_back(id);
  std::vector<in_addr_t> chosenNetworks;  // a user's, as if their checks had run
  while (chosen.ids.size() < static_cast<size_t>(room) && !candidates.empty()) {
    // The port whose check was chosen last waits for the other's; of a
    // port's checks, those awaited go first.
    std::vector<uint64_t> turn;
    for (uint64_t id : candidates)
      if (waiters_.at(id).check.port != chosen.last) turn.push_back(id);
    // Only the port chosen last has checks left, so it goes again instead of leaving room unused.
    // With kSip last and two SIP checks and one file check waiting, the file check goes first,
    // then a SIP one.
    if (turn.empty()) turn = candidates;
    std::vector<uint64_t> awaited;
    for (uint64_t id : turn)
      if (waiters_.at(id).check.awaited) awaited.push_back(id);
    if (!awaited.empty()) turn = std::move(awaited);
    uint64_t next;
    if (level == kUserLevel) {
      next = NextByNetwork(holder.user, turn, chosenNetworks, now);
      // Turns are noted only when a check runs, so this list keeps one network from taking several
      // places of the same choice while others are due.
      chosenNetworks.push_back(NetworkOf(waiters_.at(next).address));
    } else {
      next = NextInTurn(turn, now);
    }
    chosen.last = waiters_.at(next).check.port;
    chosen.ids.push_back(next);
    std::erase(candidates, next);
  }
}

// Equal times are settled by the lower number, so the result does not depend on the order of the
// set the checks came from.
uint64_t TLoginLimiter::NextInTurn(const std::vector<uint64_t>& checks, uint64_t now) {
  auto earlier = [this](uint64_t a, uint64_t b) {
    const uint64_t sinceA = waiters_.at(a).since, sinceB = waiters_.at(b).since;
    return sinceA != sinceB ? sinceA < sinceB : a < b;
  };
  const uint64_t oldest = *std::min_element(checks.begin(), checks.end(), earlier);
  if (InTurn(waiters_.at(oldest).since, now)) return oldest;
  // Both ends of the distribution are included, hence the size less one; an empty list would wrap
  // here.
  return checks[std::uniform_int_distribution<size_t>(0, checks.size() - 1)(random_)];
}

// An oldest check that came at 1000 keeps the order by age up to 8999; from 9000 on the next is
// drawn.
bool TLoginLimiter::InTurn(uint64_t oldestSince, uint64_t now) { return now < oldestSince + kInTurnMs; }

uint64_t TLoginLimiter::NextByNetwork(const std::string& user, const std::vector<uint64_t>& candidates,
                                      const std::vector<in_addr_t>& chosenNetworks, uint64_t now) {
  // Each network's checks, its last turn, and when it became due a turn:
  // when its oldest check came, or just after its last turn.
  struct Network {
    std::vector<uint64_t> checks;
    uint64_t lastTurn = 0;
    uint64_t dueSince = 0;
  };
  std::map<in_addr_t, Network> networks;
  for (uint64_t id : candidates) {
    const Waiter& waiter = waiters_.at(id);
    const in_addr_t network = NetworkOf(waiter.address);
    auto [it, added] = networks.try_emplace(network);
    if (added) {
      const bool chosen = std::find(chosenNetworks.begin(), chosenNetworks.end(), network) != chosenNetworks.end();
      // Looked up once per network, with its first check; a network already chosen in this round
      // counts as served just now.
      it->second.lastTurn = chosen ? now : LastTurn(user, waiter.address);
      it->second.dueSince = waiter.since;
    }
    it->second.checks.push_back(id);
    it->second.dueSince = std::min(it->second.dueSince, waiter.since);
  }
  // A network whose check ran while another waited for its turn waits for
  // that one: the others are due.
  uint64_t first = UINT64_MAX, second = UINT64_MAX;
  in_addr_t firstNetwork = 0;
  for (auto& [network, record] : networks) {
    // With checks waiting since 1000 and a turn at 5000, a network is due since 5001; one waiting
    // since 3000 without a turn is due since 3000 and goes first.
    record.dueSince = std::max(record.dueSince, record.lastTurn + 1);
    if (record.dueSince < first) {
      // The two earliest due times are kept because each network is compared with the others, not
      // with itself: the first network needs the second time, the rest the first.
      second = first;
      first = record.dueSince;
      firstNetwork = network;
    } else if (record.dueSince < second) {
      second = record.dueSince;
    }
  }
  // In turn, the one due longest; once that one has waited too long, any
  // of them alike.
  if (InTurn(first, now)) return NextInTurn(networks.at(firstNetwork).checks, now);
  // Never empty: the first network's last turn lies before its own due time, which is no later
  // than the second's. A network served at 5000 while another is due since 3000 is left out.
  std::vector<const Network*> due;
  for (const auto& [network, record] : networks) {
    const uint64_t othersDue = network == firstNetwork ? second : first;
    if (record.lastTurn < othersDue) due.push_back(&record);
  }
  // Drawing the network before the check gives each network the same chance, however many checks
  // it has waiting.
  return NextInTurn(due[std::uniform_int_distribution<size_t>(0, due.size() - 1)(random_)]->checks, now);
}

uint64_t TLoginLimiter::LastTurn(const std::string& user, in_addr_t address) const {
  auto it = turns_.find(PairKey{NetworkOf(address), user});
  // Zero for no known turn, so such a network is due from the moment its oldest check came.
  return it == turns_.end() ? 0 : it->second;
}

void TLoginLimiter::NoteTurn(const std::string& user, in_addr_t address, uint64_t now) {
  PairKey key{NetworkOf(address), user};
  // Only a new key can need room; renewing a known network's turn drops nothing.
  if (!turns_.contains(key) && turns_.size() >= kMaxPairs) {
    std::erase_if(turns_, [now](const auto& entry) { return entry.second + kTurnMemoryMs < now; });
    if (turns_.size() >= kMaxPairs) DropLowestQuarter(turns_, [](uint64_t turn) { return turn; });
  }
  turns_[std::move(key)] = now;
}

void TLoginLimiter::EraseWaiter(uint64_t id) {
  auto it = waiters_.find(id);
  // An unknown number is no error: MayCheck calls this for new numbers too, before listing them.
  if (it == waiters_.end()) return;
  // Out of the bound's waiting checks and those chosen; a bound nobody waits
  // for forgets both.
  auto unlist = [id](auto& index, auto& choices, const auto& key) {
    auto listed = index.find(key);
    if (listed == index.end()) return;
    listed->second.erase(id);
    if (listed->second.empty()) {
      index.erase(listed);
      // Together with the choice goes the memory of the port chosen last, so the next waiters of
      // this bound start anew.
      choices.erase(key);
    } else if (auto choice = choices.find(key); choice != choices.end()) {
      std::erase(choice->second.ids, id);
    }
  };
  // The keys are read from the waiter's own record, so that record is erased last.
  const Waiter& waiter = it->second;
  unlist(waitersOfPair_, pairChosen_, PairKey{waiter.address, waiter.user});
  unlist(waitersOfAddress_, addressChosen_, waiter.address);
  unlist(waitersOfUser_, userChosen_, waiter.user);
  waiters_.erase(it);
}

void TLoginLimiter::ForgetOldWaiters(uint64_t now) {
  // Sweeps at most once in 250 ms, as this runs on every MayCheck.
  if (now < waitersSwept_ + kWaiterLeaseMs / 4) return;
  waitersSwept_ = now;
  // Collected first, because EraseWaiter changes the map being walked.
  std::vector<uint64_t> gone;
  for (const auto& [id, waiter] : waiters_)
    if (waiter.expires < now) gone.push_back(id);
  for (uint64_t id : gone) EraseWaiter(id);
}

bool TLoginLimiter::MayCheck(uint64_t* waiter, in_addr_t address, std::string_view user, uint64_t now,
                             uint64_t* retryAt, Check check) {
  std::lock_guard lock(mutex_);
  // Every table is keyed by the name cut to the same length, so names alike in their first 128
  // bytes share their bounds and their account.
  const std::string key(user.substr(0, kUserKeyBytes));
  ForgetOldWaiters(now);
  // A waiter dropped for not asking comes back under the same number, but with a new `since`, so
  // it has lost its place.
  if (*waiter == 0) *waiter = nextWaiter_++;
  auto found = waiters_.find(*waiter);
  if (found == waiters_.end() || found->second.address != address || found->second.user != key) {
    // New, or gone for not asking: it takes its place now.
    EraseWaiter(*waiter);
    found = waiters_.emplace(*waiter, Waiter{address, key, now, 0, check}).first;
    waitersOfPair_[PairKey{address, key}].insert(*waiter);
    waitersOfAddress_[address].insert(*waiter);
    waitersOfUser_[key].insert(*waiter);
  }
  Waiter& me = found->second;
  me.expires = now + kWaiterLeaseMs;
  me.check = check;
  me.away = false;
  // Called for its effects: it marks the pair seen and may drop others, so it must come before
  // StandingOf takes pointers into pairs_.
  PairOf(address, key, now);
  const Standing standing = StandingOf(me, now);
  // Not before every bound without room has room again.
  uint64_t next = now;
  bool blocked = false;
  for (const Place& place : standing.places) {
    if (!place.holds || Room(place.cell, *place.rate, now) > 0) continue;
    blocked = true;
    // The latest of the blocked bounds counts: if the pair has room in 1000 ms and the user in
    // 200, asking before 1000 would be in vain.
    next = std::max(next, RoomAt(place.cell, *place.rate));
  }
  // Room for fewer than wait: it goes when its turn comes.
  if (!blocked) blocked = !ClearsBelow(*waiter, me, standing, kLevels, now);
  if (blocked) {
    // The lease runs from the time the caller is told to ask again, not from now, so a long wait
    // does not cost it its place. When only its turn is missing, `next` is still `now`.
    me.expires = next + kWaiterLeaseMs;
    if (retryAt != nullptr) *retryAt = next;
    return false;
  }
  // A check from a usual address was not held by the user's bound, so it uses up no turn of its
  // network.
  if (standing.places[kUserLevel].holds) NoteTurn(key, address, now);
  // Frees its place in every index, so the others no longer count it; `me` refers to an erased
  // record from here on.
  EraseWaiter(*waiter);
  *waiter = 0;
  return true;
}

void TLoginLimiter::Withdraw(uint64_t waiter) {
  // Zero names no waiting check, so a caller may withdraw without knowing whether it still waits.
  if (waiter == 0) return;
  std::lock_guard lock(mutex_);
  EraseWaiter(waiter);
}

void TLoginLimiter::Away(uint64_t waiter, uint64_t until) {
  std::lock_guard lock(mutex_);
  auto it = waiters_.find(waiter);
  if (it == waiters_.end()) return;
  it->second.away = true;
  // Replaces the lease, so the place lasts until `until` without further asking; the next MayCheck
  // under this number sets both back.
  it->second.expires = until;
}

TLoginLimiter::Slowed TLoginLimiter::Failed(in_addr_t address, std::string_view user, uint64_t now) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  Slowed slowed;
  Pair& pair = PairOf(address, key, now);
  // From now on the address's bound holds this name here even if it is a known user's, as
  // HoldersOf looks at this count.
  ++pair.failures;
  slowed.userFromAddress = Fail(pair.cell, kUserFromAddress, now);
  // Room is made only for a new address, so a known one cannot lose its own record just before
  // being charged.
  if (!addresses_.contains(address)) MakeRoom(addresses_, kMaxAddresses, now);
  slowed.address = Fail(addresses_[address], kAddress, now);
  // A usual address has its own bound: what fails there never makes the
  // user's logins from elsewhere wait.
  if (!HoldersOf(address, AccountOf(key, now), &pair, now).user) return slowed;
  if (!users_.contains(key)) MakeRoom(users_, kMaxUsers, now);
  slowed.user = Fail(users_[key], kUser, now);
  return slowed;
}

// A new record starts with a last login of 0, so callers must set lastLogin themselves, or it will
// be judged by that time.
TLoginLimiter::Account& TLoginLimiter::AccountFor(const std::string& user, uint64_t now) {
  if (!accounts_.contains(user) && accounts_.size() >= kMaxAccounts) {
    std::erase_if(accounts_, [now](const auto& entry) { return !Remembered(entry.second.lastLogin, now); });
    if (accounts_.size() >= kMaxAccounts)
      DropLowestQuarter(accounts_, [](const Account& account) { return Ordered(account.lastLogin); });
  }
  return accounts_[user];
}

void TLoginLimiter::Succeeded(in_addr_t address, std::string_view user, uint64_t now) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  Account& account = AccountFor(key, now);
  const int64_t at = static_cast<int64_t>(now);
  account.lastLogin = at;
  auto usual = std::find_if(account.usual.begin(), account.usual.end(),
                            [address](const Usual& entry) { return entry.address == address; });
  if (usual == account.usual.end()) {
    if (account.usual.size() < kUsualAddresses) {
      // Starts at 0 because the login is counted below, the same way for new and known addresses.
      usual = account.usual.insert(account.usual.end(), {address, at, 0});
    } else {
      // A new one takes the place of one forgotten, else of the one she
      // logged in from least often, of those the one longest ago: her
      // roaming never pushes out the addresses she comes back to.
      auto rank = [now](const Usual& entry) {
        // False sorts before true, so forgotten entries go first. Among remembered ones with 12, 3
        // and 3 logins, the older of the two with 3 is replaced.
        return std::make_tuple(Remembered(entry.last, now), entry.logins, entry.last);
      };
      usual = std::min_element(account.usual.begin(), account.usual.end(),
                               [&rank](const Usual& a, const Usual& b) { return rank(a) < rank(b); });
      *usual = {address, at, 0};
    }
  } else if (!Remembered(usual->last, now)) {
    usual->logins = 0;  // forgotten: as new
  }
  usual->last = at;
  // Stops at the top: wrapping to 0 would make her most used address the first to be replaced.
  if (usual->logins < UINT32_MAX) ++usual->logins;
  // Comes after the account's entry is written, since it may rebuild the index from the accounts.
  IndexUsual(address, at);
  ++usualVersion_;
}

void TLoginLimiter::Forget(std::string_view user) {
  std::lock_guard lock(mutex_);
  // Without an account nothing changed, so the index and the version stay as they are.
  if (accounts_.erase(std::string(user.substr(0, kUserKeyBytes))) == 0) return;
  // Her addresses leave the index unless another account holds them, which
  // then keeps its own latest login there.
  ReindexUsual();
  ++usualVersion_;
}

void TLoginLimiter::IndexUsual(in_addr_t address, int64_t last) {
  // The limit is 65536 entries, twice what 4096 accounts of 8 addresses can hold, so a rebuild at
  // least halves the index and is seldom needed.
  if (usualIndex_.size() >= 2 * kMaxAccounts * kUsualAddresses && !usualIndex_.contains(address)) ReindexUsual();
  auto [entry, added] = usualIndex_.try_emplace(address, last);
  // Several users may share an address; the latest login decides how long it counts.
  if (!added) entry->second = std::max(entry->second, last);
}

void TLoginLimiter::ReindexUsual() {
  usualIndex_.clear();
  for (const auto& [user, account] : accounts_)
    for (const Usual& usual : account.usual) {
      auto [entry, added] = usualIndex_.try_emplace(usual.address, usual.last);
      if (!added) entry->second = std::max(entry->second, usual.last);
    }
}

std::vector<TLoginLimiter::UsualAddress> TLoginLimiter::UsualAddresses(uint64_t now) const {
  std::lock_guard lock(mutex_);
  std::vector<UsualAddress> usual;
  for (const auto& [user, account] : accounts_) {
    for (const Usual& entry : account.usual) {
      if (!Remembered(entry.last, now)) continue;
      // Given as an age, not a time, so that it still holds on a clock that started anew. A login
      // noted with a slightly later time than `now` counts as age 0.
      usual.push_back({user, entry.address, entry.logins,
                       static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(now) - entry.last))});
    }
  }
  return usual;
}

void TLoginLimiter::RememberUsualAddresses(const std::vector<UsualAddress>& kept, uint64_t now) {
  std::lock_guard lock(mutex_);
  for (const UsualAddress& entry : kept) {
    // Must come before the age is turned into a signed number, which a huge one would not fit.
    if (entry.ageMs > kUsualMemoryMs || entry.logins == 0) continue;
    const std::string key = entry.user.substr(0, kUserKeyBytes);
    // May be negative: at 5000, a login 60000 ms old lies at -55000.
    const int64_t last = static_cast<int64_t>(now) - static_cast<int64_t>(entry.ageMs);
    auto known = accounts_.find(key);
    if (known != accounts_.end()) {
      auto usual = std::find_if(known->second.usual.begin(), known->second.usual.end(),
                                [&entry](const Usual& held) { return held.address == entry.address; });
      if (usual != known->second.usual.end()) {
        // The larger values are taken, not sums, so handing in the same list twice counts no login
        // twice.
        usual->last = std::max(usual->last, last);
        usual->logins = std::max(usual->logins, entry.logins);
        IndexUsual(entry.address, usual->last);
        continue;
      }
      // A full account keeps what it has; kept addresses never push out those already there.
      if (known->second.usual.size() >= kUsualAddresses) continue;
    }
    Account& account = AccountFor(key, now);
    // A new account's 0 would beat a negative time in the max and make the login look later than
    // it was, so an account without addresses takes `last` as it is.
    account.lastLogin = account.usual.empty() ? last : std::max(account.lastLogin, last);
    account.usual.push_back({entry.address, last, entry.logins});
    IndexUsual(entry.address, last);
  }
  ++usualVersion_;
}

uint64_t TLoginLimiter::UsualAddressesVersion() const {
  std::lock_guard lock(mutex_);
  return usualVersion_;
}

bool TLoginLimiter::IsUsualAddress(in_addr_t address, std::string_view user, uint64_t now) const {
  std::lock_guard lock(mutex_);
  const Account* account = AccountOf(std::string(user.substr(0, kUserKeyBytes)), now);
  // HoldersOf leaves out the user's bound only for a remembered usual address, so that flag
  // answers the question.
  return account != nullptr && !HoldersOf(address, account, nullptr, now).user;
}

bool TLoginLimiter::IsSomeUsersUsualAddress(in_addr_t address, uint64_t now) const {
  std::lock_guard lock(mutex_);
  // The index may still hold an address its account has let go, which then counts until it is too
  // old or the index is rebuilt.
  auto entry = usualIndex_.find(address);
  return entry != usualIndex_.end() && Remembered(entry->second, now);
}

bool TLoginLimiter::IsKnownUser(std::string_view user, uint64_t now) const {
  std::lock_guard lock(mutex_);
  return AccountOf(std::string(user.substr(0, kUserKeyBytes)), now) != nullptr;
}

size_t TLoginLimiter::Tracked() const {
  std::lock_guard lock(mutex_);
  // At most 28672 by the tables' bounds: 8192 each for pairs and turns, 4096 each for the other
  // three. Waiters and the address index are not counted.
  return pairs_.size() + addresses_.size() + users_.size() + accounts_.size() + turns_.size();
}

}  // namespace TSIP
