#include "transport/message/login_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace TSIP {

namespace {

uint64_t BurstMs(const TLoginLimiter::Rate& rate) {
  return static_cast<uint64_t>(rate.free - 1) * rate.intervalMs;
}

// Drops the quarter of the table's entries with the lowest `Order`.
template <class Table, class Order>
void DropLowestQuarter(Table& table, Order order) {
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

in_addr_t NetworkOf(in_addr_t address) { return htonl(ntohl(address) & TLoginLimiter::kNetworkMask); }

// Turns older than any waiting check can be have no say in the order.
constexpr uint64_t kTurnMemoryMs = 60000;

}  // namespace

size_t TLoginLimiter::PairHash::operator()(const PairKey& key) const {
  return std::hash<std::string>()(key.user) * 31 + key.address;
}

int TLoginLimiter::Room(const Cell* cell, const Rate& rate, uint64_t now) {
  if (cell == nullptr || cell->ready <= now) return rate.free;
  const uint64_t burst = BurstMs(rate);
  if (cell->ready > now + burst) return 0;
  return static_cast<int>((now + burst - cell->ready) / rate.intervalMs) + 1;
}

uint64_t TLoginLimiter::RoomAt(const Cell* cell, const Rate& rate) {
  return cell == nullptr ? 0 : cell->ready - std::min(cell->ready, BurstMs(rate));
}

bool TLoginLimiter::Fail(Cell& cell, const Rate& rate, uint64_t now) {
  const bool hadRoom = Room(&cell, rate, now) > 0;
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

TLoginLimiter::Pair& TLoginLimiter::PairOf(in_addr_t address, const std::string& user, uint64_t now) {
  PairKey key{address, user};
  auto it = pairs_.find(key);
  if (it == pairs_.end()) {
    MakeRoomForPair(now);
    it = pairs_.emplace(std::move(key), Pair{{}, 0, now}).first;
  } else if (it->second.lastSeen + kMemoryMs < now && it->second.cell.ready <= now) {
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
  return it == accounts_.end() || it->second.lastLogin + kUsualMemoryMs < now ? nullptr : &it->second;
}

TLoginLimiter::Holders TLoginLimiter::HoldersOf(in_addr_t address, const Account* account, const Pair* pair,
                                                uint64_t now) {
  if (account != nullptr) {
    for (const auto& [usual, last] : account->usual)
      if (usual == address && last + kUsualMemoryMs >= now) return {};
  }
  return {true, account == nullptr || (pair != nullptr && pair->failures > 0)};
}

TLoginLimiter::Standing TLoginLimiter::StandingOf(const Waiter& waiter, const Account* account, uint64_t now) const {
  auto pair = pairs_.find(PairKey{waiter.address, waiter.user});
  const Pair* record = pair == pairs_.end() ? nullptr : &pair->second;
  Standing standing{HoldersOf(waiter.address, account, record, now), false};
  standing.ready = waiter.expires >= now && Room(record ? &record->cell : nullptr, kUserFromAddress, now) > 0 &&
                   (!standing.holders.address || Room(AddressCell(waiter.address), kAddress, now) > 0) &&
                   (!standing.holders.user || Room(UserCell(waiter.user), kUser, now) > 0);
  return standing;
}

bool TLoginLimiter::Within(const std::vector<uint64_t>& order, uint64_t waiter, int room) const {
  int ahead = 0;
  for (uint64_t id : order) {
    if (ahead >= room) return false;
    if (id == waiter) return true;
    // Those that ran meanwhile are no longer ahead.
    if (waiters_.contains(id)) ++ahead;
  }
  return false;  // not among the first, or it came after the order was made
}

void TLoginLimiter::RenewOrders(uint64_t now) {
  if (now >= ordersMade_ && now < ordersMade_ + kOrderLifeMs) return;
  orders_.clear();
  ordersMade_ = now;
}

const std::vector<uint64_t>& TLoginLimiter::AddressOrder(in_addr_t address, uint64_t now) {
  RenewOrders(now);
  std::string key = "a" + std::to_string(address);
  auto made = orders_.find(key);
  if (made != orders_.end()) return made->second;
  std::vector<std::pair<uint64_t, uint64_t>> ranks;  // since, id
  if (auto held = waitersOfAddress_.find(address); held != waitersOfAddress_.end()) {
    for (uint64_t id : held->second) {
      const Waiter& waiter = waiters_.at(id);
      const Standing standing = StandingOf(waiter, AccountOf(waiter.user, now), now);
      if (standing.holders.address && standing.ready) ranks.emplace_back(waiter.since, id);
    }
  }
  std::sort(ranks.begin(), ranks.end());
  std::vector<uint64_t> order;
  order.reserve(ranks.size());
  for (const auto& rank : ranks) order.push_back(rank.second);
  return orders_.emplace(std::move(key), std::move(order)).first->second;
}

const std::vector<uint64_t>& TLoginLimiter::UserOrder(const std::string& user, int room, uint64_t now) {
  RenewOrders(now);
  std::string key = "u" + user;
  if (auto made = orders_.find(key); made != orders_.end()) return made->second;
  // A network whose check ran last waits for those that waited meanwhile;
  // within a network the oldest goes first.
  struct Rank {
    uint64_t turn;
    uint64_t since;
    uint64_t id;
    bool operator<(const Rank& other) const {
      if (turn != other.turn) return turn < other.turn;
      return since != other.since ? since < other.since : id < other.id;
    }
  };
  std::vector<Rank> ranks;
  const Account* account = AccountOf(user, now);
  if (auto held = waitersOfUser_.find(user); held != waitersOfUser_.end()) {
    ranks.reserve(held->second.size());
    for (uint64_t id : held->second) {
      const Waiter& waiter = waiters_.at(id);
      const Standing standing = StandingOf(waiter, account, now);
      if (!standing.holders.user || !standing.ready) continue;
      // One that the address's bound holds back does not take the user's turn.
      if (standing.holders.address &&
          !Within(AddressOrder(waiter.address, now), id, Room(AddressCell(waiter.address), kAddress, now)))
        continue;
      ranks.push_back({std::max(waiter.since, LastTurn(user, waiter.address) + 1), waiter.since, id});
    }
  }
  // Only the first few can run before the order is made again (a check
  // that runs makes it anew).
  const size_t first = std::min(ranks.size(), static_cast<size_t>(room) + kOrderSlack);
  std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(first), ranks.end());
  std::vector<uint64_t> order;
  order.reserve(first);
  for (size_t i = 0; i < first; ++i) order.push_back(ranks[i].id);
  // AddressOrder may have added to orders_: the key is looked up afresh.
  return orders_[key] = std::move(order);
}

uint64_t TLoginLimiter::LastTurn(const std::string& user, in_addr_t address) const {
  auto it = turns_.find(PairKey{NetworkOf(address), user});
  return it == turns_.end() ? 0 : it->second;
}

void TLoginLimiter::NoteTurn(const std::string& user, in_addr_t address, uint64_t now) {
  PairKey key{NetworkOf(address), user};
  if (!turns_.contains(key) && turns_.size() >= kMaxPairs) {
    std::erase_if(turns_, [now](const auto& entry) { return entry.second + kTurnMemoryMs < now; });
    if (turns_.size() >= kMaxPairs) DropLowestQuarter(turns_, [](uint64_t turn) { return turn; });
  }
  turns_[std::move(key)] = now;
  orders_.erase("u" + user);  // the next of the user goes by the new turn
}

void TLoginLimiter::EraseWaiter(uint64_t id) {
  auto it = waiters_.find(id);
  if (it == waiters_.end()) return;
  auto unlist = [id](auto& index, const auto& key) {
    auto listed = index.find(key);
    if (listed == index.end()) return;
    listed->second.erase(id);
    if (listed->second.empty()) index.erase(listed);
  };
  unlist(waitersOfUser_, it->second.user);
  unlist(waitersOfAddress_, it->second.address);
  waiters_.erase(it);
}

void TLoginLimiter::ForgetOldWaiters(uint64_t now) {
  if (now < waitersSwept_ + kWaiterLeaseMs / 4) return;
  waitersSwept_ = now;
  std::vector<uint64_t> gone;
  for (const auto& [id, waiter] : waiters_)
    if (waiter.expires < now) gone.push_back(id);
  for (uint64_t id : gone) EraseWaiter(id);
}

bool TLoginLimiter::MayCheck(uint64_t* waiter, in_addr_t address, std::string_view user, uint64_t now,
                             uint64_t* retryAt) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  ForgetOldWaiters(now);
  if (*waiter == 0) *waiter = nextWaiter_++;
  auto found = waiters_.find(*waiter);
  if (found == waiters_.end() || found->second.address != address || found->second.user != key) {
    // New, or gone for not asking: it takes its place now.
    EraseWaiter(*waiter);
    found = waiters_.emplace(*waiter, Waiter{address, key, now, 0}).first;
    waitersOfUser_[key].insert(*waiter);
    waitersOfAddress_[address].insert(*waiter);
  }
  Waiter& me = found->second;
  me.expires = now + kWaiterLeaseMs;
  const Pair& pair = PairOf(address, key, now);
  const Holders holders = HoldersOf(address, AccountOf(key, now), &pair, now);
  const struct {
    bool holds;
    const Cell* cell;
    const Rate& rate;
  } bounds[] = {{true, &pair.cell, kUserFromAddress},
                {holders.address, AddressCell(address), kAddress},
                {holders.user, UserCell(key), kUser}};
  // Not before every bound without room has room again.
  uint64_t next = now;
  bool blocked = false;
  for (const auto& bound : bounds) {
    if (!bound.holds || Room(bound.cell, bound.rate, now) > 0) continue;
    blocked = true;
    next = std::max(next, RoomAt(bound.cell, bound.rate));
  }
  // Room for fewer than wait for a shared bound: they take their turns.
  if (!blocked && holders.address) {
    const int room = Room(AddressCell(address), kAddress, now);
    const auto& waiting = waitersOfAddress_[address];
    blocked = static_cast<size_t>(room) < waiting.size() && !Within(AddressOrder(address, now), *waiter, room);
  }
  if (!blocked && holders.user) {
    const int room = Room(UserCell(key), kUser, now);
    const auto& waiting = waitersOfUser_[key];
    blocked = static_cast<size_t>(room) < waiting.size() && !Within(UserOrder(key, room, now), *waiter, room);
  }
  if (blocked) {
    me.expires = next + kWaiterLeaseMs;
    if (retryAt != nullptr) *retryAt = next;
    return false;
  }
  if (holders.user) NoteTurn(key, address, now);
  EraseWaiter(*waiter);
  *waiter = 0;
  return true;
}

void TLoginLimiter::Withdraw(uint64_t waiter) {
  if (waiter == 0) return;
  std::lock_guard lock(mutex_);
  EraseWaiter(waiter);
}

TLoginLimiter::Slowed TLoginLimiter::Failed(in_addr_t address, std::string_view user, uint64_t now) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  Slowed slowed;
  Pair& pair = PairOf(address, key, now);
  ++pair.failures;
  slowed.userFromAddress = Fail(pair.cell, kUserFromAddress, now);
  if (!addresses_.contains(address)) MakeRoom(addresses_, kMaxAddresses, now);
  slowed.address = Fail(addresses_[address], kAddress, now);
  // A usual address has its own bound: what fails there never makes the
  // user's logins from elsewhere wait.
  if (!HoldersOf(address, AccountOf(key, now), &pair, now).user) return slowed;
  if (!users_.contains(key)) MakeRoom(users_, kMaxUsers, now);
  slowed.user = Fail(users_[key], kUser, now);
  return slowed;
}

void TLoginLimiter::Succeeded(in_addr_t address, std::string_view user, uint64_t now) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  if (!accounts_.contains(key) && accounts_.size() >= kMaxAccounts) {
    std::erase_if(accounts_, [now](const auto& entry) { return entry.second.lastLogin + kUsualMemoryMs < now; });
    if (accounts_.size() >= kMaxAccounts)
      DropLowestQuarter(accounts_, [](const Account& account) { return account.lastLogin; });
  }
  Account& account = accounts_[key];
  account.lastLogin = now;
  auto usual = std::find_if(account.usual.begin(), account.usual.end(),
                            [address](const auto& entry) { return entry.first == address; });
  if (usual == account.usual.end()) {
    // A new one takes the place of the one she logged in from longest ago.
    if (account.usual.size() < kUsualAddresses) {
      usual = account.usual.insert(account.usual.end(), {address, now});
    } else {
      usual = std::min_element(account.usual.begin(), account.usual.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
      usual->first = address;
    }
  }
  usual->second = now;
}

bool TLoginLimiter::IsUsualAddress(in_addr_t address, std::string_view user, uint64_t now) const {
  std::lock_guard lock(mutex_);
  const Account* account = AccountOf(std::string(user.substr(0, kUserKeyBytes)), now);
  return account != nullptr && !HoldersOf(address, account, nullptr, now).user;
}

size_t TLoginLimiter::Tracked() const {
  std::lock_guard lock(mutex_);
  return pairs_.size() + addresses_.size() + users_.size() + accounts_.size() + turns_.size();
}

}  // namespace TSIP
