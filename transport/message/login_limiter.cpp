#include "transport/message/login_limiter.h"

#include <algorithm>
#include <functional>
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
    it = pairs_.emplace(std::move(key), Pair{{}, 0, now, now}).first;
  } else if (it->second.lastSeen + kMemoryMs < now && it->second.cell.ready <= now) {
    it->second = Pair{{}, 0, now, now};  // forgotten: as new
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

void TLoginLimiter::ForgetOldWaiters(uint64_t now) {
  if (now < waitersSwept_ + kWaiterLeaseMs / 4) return;
  waitersSwept_ = now;
  std::erase_if(waiters_, [now](const auto& entry) { return entry.second.expires < now; });
}

bool TLoginLimiter::Ready(const Waiter& waiter, uint64_t now) const {
  if (waiter.expires < now) return false;
  auto pair = pairs_.find(PairKey{waiter.address, waiter.user});
  return Room(pair == pairs_.end() ? nullptr : &pair->second.cell, kUserFromAddress, now) > 0 &&
         Room(AddressCell(waiter.address), kAddress, now) > 0 && Room(UserCell(waiter.user), kUser, now) > 0;
}

const std::vector<uint64_t>& TLoginLimiter::Ranking(bool byAddress, in_addr_t address, const std::string& user,
                                                     uint64_t now) {
  if (now != rankingsNow_) {
    rankings_.clear();
    rankingsNow_ = now;
  }
  std::string key = byAddress ? "a" + std::to_string(address) : "u" + user;
  auto made = rankings_.find(key);
  if (made != rankings_.end()) return made->second;
  // Fewest refusals of the user name from its address first, then the one
  // first seen last (a flood that began earlier waits behind a newcomer),
  // then the one that waits longest.
  struct Rank {
    uint32_t failures;
    uint64_t firstSeen;
    uint64_t id;
  };
  std::vector<Rank> ranks;
  for (const auto& [id, waiter] : waiters_) {
    if ((byAddress ? waiter.address != address : waiter.user != user) || !Ready(waiter, now)) continue;
    auto pair = pairs_.find(PairKey{waiter.address, waiter.user});
    ranks.push_back({pair == pairs_.end() ? 0 : pair->second.failures, pair == pairs_.end() ? 0 : pair->second.firstSeen,
                     id});
  }
  std::sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
    if (a.failures != b.failures) return a.failures < b.failures;
    if (a.firstSeen != b.firstSeen) return a.firstSeen > b.firstSeen;
    return a.id < b.id;
  });
  std::vector<uint64_t> order;
  order.reserve(ranks.size());
  for (const Rank& rank : ranks) order.push_back(rank.id);
  return rankings_.emplace(std::move(key), std::move(order)).first->second;
}

bool TLoginLimiter::MayCheck(uint64_t* waiter, in_addr_t address, std::string_view user, uint64_t now,
                             uint64_t* retryAt) {
  std::lock_guard lock(mutex_);
  const std::string key(user.substr(0, kUserKeyBytes));
  ForgetOldWaiters(now);
  if (*waiter == 0) *waiter = nextWaiter_++;
  Waiter& me = waiters_[*waiter];
  me = Waiter{address, key, now + kWaiterLeaseMs};
  const Pair& pair = PairOf(address, key, now);
  const struct {
    const Cell* cell;
    const Rate& rate;
    int byAddress;  // -1: the pair's own bound, shared with nobody
  } bounds[] = {{&pair.cell, kUserFromAddress, -1}, {AddressCell(address), kAddress, 1}, {UserCell(key), kUser, 0}};
  // Not before every bound without room has room again.
  uint64_t next = now;
  bool blocked = false;
  for (const auto& bound : bounds) {
    if (Room(bound.cell, bound.rate, now) > 0) continue;
    blocked = true;
    next = std::max(next, RoomAt(bound.cell, bound.rate));
  }
  for (const auto& bound : bounds) {
    const int room = Room(bound.cell, bound.rate, now);
    if (blocked || bound.byAddress < 0 || static_cast<size_t>(room) >= waiters_.size()) continue;
    // Room for fewer than wait: the better ones go first. A check that
    // came after the ranking was made waits for the next.
    const std::vector<uint64_t>& order = Ranking(bound.byAddress == 1, address, key, now);
    const auto place = std::find(order.begin(), order.end(), *waiter);
    blocked = place == order.end() || place - order.begin() >= room;
  }
  if (blocked) {
    me.expires = next + kWaiterLeaseMs;
    if (retryAt != nullptr) *retryAt = next;
    return false;
  }
  waiters_.erase(*waiter);
  *waiter = 0;
  return true;
}

void TLoginLimiter::Withdraw(uint64_t waiter) {
  if (waiter == 0) return;
  std::lock_guard lock(mutex_);
  waiters_.erase(waiter);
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
  if (!users_.contains(key)) MakeRoom(users_, kMaxUsers, now);
  slowed.user = Fail(users_[key], kUser, now);
  return slowed;
}

size_t TLoginLimiter::Tracked() const {
  std::lock_guard lock(mutex_);
  return pairs_.size() + addresses_.size() + users_.size();
}

}  // namespace TSIP
