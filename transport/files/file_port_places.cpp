#include "transport/files/file_port_places.h"

#include <netinet/in.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transport/files/transfer_list.h"

namespace TSIP {

namespace {

// The holders whose share of the places is weighed, in turn: the user a
// connection names, its network, its address.
enum PlaceHolderLevel { kPlaceUser, kPlaceNetwork, kPlaceAddress, kPlaceLevels };
constexpr uint32_t kPlaceNetworkMask = 0xFFFFFF00u;

// Why a connection is closed that found no place.
constexpr char kNoPlace[] = "no place before a password is free";

// A holder at a level, as a number: a user by his name's hash (names that
// meet there share as one, which only makes them give way sooner).
uint64_t PlaceHolderOf(const TSIPFilePortConnection& connection, int level) {
  if (level == kPlaceUser) return connection.holder;
  if (level == kPlaceNetwork) return connection.source & kPlaceNetworkMask;
  return connection.source;
}

FilePortClock::time_point HeldSince(const TSIPFilePortConnection& connection) {
  return connection.Served() ? connection.servedAt : connection.placedAt;
}

// Of `held`, those that may give way to `newcomer`: one vouched for gives
// way only to another vouched for, when none that is not is left.
std::vector<TSIPFilePortConnection*> Yielding(const std::vector<TSIPFilePortConnection*>& held,
                                              const TSIPFilePortConnection& newcomer) {
  std::vector<TSIPFilePortConnection*> yielding;
  for (TSIPFilePortConnection* connection : held)
    if (!connection->vouched) yielding.push_back(connection);
  if (yielding.empty() && newcomer.vouched) return held;
  return yielding;
}

// The holders at one level of the connections weighed: how many there
// are, how many each holds, and which holds the most (of equals, the one
// whose first came first). The places are weighed for every newcomer, so
// the count is kept in a table the listener's thread reuses, open
// addressing over plain slots: with a hash table allocating an entry for
// each place held, a sanitized server's listener spent over a third of a
// core on 150 newcomers a second, and on a busy machine fell behind them.
class HolderCounts {
 public:
  void Count(const std::vector<TSIPFilePortConnection*>& held, int level) {
    size_t size = 16;
    while (size < 2 * held.size()) size *= 2;
    slots_.assign(size, Slot{});
    holders_ = 0;
    most_ = nullptr;
    for (size_t i = 0; i < held.size(); ++i) {
      const uint64_t holder = PlaceHolderOf(*held[i], level);
      Slot& slot = Find(holder);
      if (slot.count == 0) {
        slot.holder = holder;
        slot.first = i;
        ++holders_;
      }
      ++slot.count;
      if (most_ == nullptr || slot.count > most_->count || (slot.count == most_->count && slot.first < most_->first))
        most_ = &slot;
    }
  }
  // How many hold a place; whether `holder` is one of them.
  size_t Holders() const { return holders_; }
  bool Holds(uint64_t holder) { return Find(holder).count != 0; }
  // The one that holds the most, and how many it holds (0 for none).
  uint64_t Most() const { return most_ == nullptr ? 0 : most_->holder; }
  size_t MostCount() const { return most_ == nullptr ? 0 : most_->count; }

 private:
  struct Slot {
    uint64_t holder = 0;
    size_t count = 0;  // 0: free
    size_t first = 0;
  };
  Slot& Find(uint64_t holder) {
    // Users are told apart by a hash already; networks and addresses are
    // mixed, so that neighbours do not crowd one run of slots.
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((holder ^ (holder >> 29)) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (slots_[at].count != 0 && slots_[at].holder != holder) at = (at + 1) & mask;
    return slots_[at];
  }

  std::vector<Slot> slots_;
  size_t holders_ = 0;
  const Slot* most_ = nullptr;
};

// The listener's one table (only its thread weighs places); each count
// replaces the last.
HolderCounts& CountHolders(const std::vector<TSIPFilePortConnection*>& held, int level) {
  thread_local HolderCounts counts;
  counts.Count(held, level);
  return counts;
}

// Of `held`, those of `holder` at `level`.
std::vector<TSIPFilePortConnection*> MembersOf(const std::vector<TSIPFilePortConnection*>& held, int level,
                                               uint64_t holder, size_t count) {
  std::vector<TSIPFilePortConnection*> members;
  members.reserve(count);
  for (TSIPFilePortConnection* connection : held)
    if (PlaceHolderOf(*connection, level) == holder) members.push_back(connection);
  return members;
}

// Of `held`, those of the holder at `level` that holds the most (of equals,
// the one whose first came first).
std::vector<TSIPFilePortConnection*> OfTheMost(const std::vector<TSIPFilePortConnection*>& held, int level) {
  const HolderCounts& counts = CountHolders(held, level);
  if (counts.MostCount() == 0) return {};
  return MembersOf(held, level, counts.Most(), counts.MostCount());
}

// Of `held` (not empty), narrowed level by level from `level` on to the
// holder that holds the most, the one that has held its place longest.
TSIPFilePortConnection* MostFrom(std::vector<TSIPFilePortConnection*> held, int level, int lastLevel) {
  for (; level <= lastLevel; ++level) held = OfTheMost(held, level);
  return *std::min_element(held.begin(), held.end(), [](const auto* a, const auto* b) {
    return HeldSince(*a) < HeldSince(*b);
  });
}

}  // namespace

TSIPFilePortPlaces::Held TSIPFilePortPlaces::Holding(bool served, const uint32_t* source) const {
  Held held;
  for (const auto& connection : connections_) {
    if (connection->Over() || connection->AtDoor() || connection->Served() != served) continue;
    if (source == nullptr || connection->source == *source) held.push_back(connection.get());
  }
  return held;
}

TSIPFilePortConnection* TSIPFilePortPlaces::OverShare(const Held& held, const TSIPFilePortConnection& newcomer) const {
  if (held.empty()) return nullptr;
  for (int level = kPlaceUser; level < kPlaceLevels; ++level) {
    HolderCounts& counts = CountHolders(held, level);
    const size_t holders = counts.Holders() + (counts.Holds(PlaceHolderOf(newcomer, level)) ? 0 : 1);
    const Held most = MembersOf(held, level, counts.Most(), counts.MostCount());
    // An equal share of the places, and one more, is fair.
    if (most.size() * holders <= held.size() + holders) continue;
    return MostFrom(most, level + 1, kPlaceAddress);
  }
  return nullptr;
}

TSIPFilePortConnection* TSIPFilePortPlaces::PastGrace(const Held& held, const TSIPFilePortConnection& newcomer,
                                                      FilePortClock::time_point now) const {
  Held eligible;
  if (newcomer.login.Authenticated()) {
    for (TSIPFilePortConnection* connection : held)
      if (GraceOver(*connection, now)) eligible.push_back(connection);
    return eligible.empty() ? nullptr : MostFrom(eligible, kPlaceUser, kPlaceUser);
  }
  // An idle address's connections give way to a newcomer of an address that
  // is not, in their grace or not; else one past its grace, of an idle
  // address only to an idle newcomer.
  const bool idleNewcomer = IsIdle(newcomer.source);
  if (!idleNewcomer) {
    for (TSIPFilePortConnection* connection : held)
      if (IsIdle(connection->source)) eligible.push_back(connection);
    if (!eligible.empty()) return MostFrom(eligible, kPlaceAddress, kPlaceAddress);
  }
  for (TSIPFilePortConnection* connection : held)
    if (GraceOver(*connection, now) && (!idleNewcomer || IsIdle(connection->source)))
      eligible.push_back(connection);
  return eligible.empty() ? nullptr : MostFrom(eligible, kPlaceAddress, kPlaceAddress);
}

void TSIPFilePortPlaces::Add(UniqueFd socket, uint32_t source, FilePortClock::time_point now) {
  auto connection = std::make_unique<TSIPFilePortConnection>(std::move(socket), source, options_, *this, now);
  // A client may have sent its Login before it was taken in: the user it
  // names counts for its share at once.
  const bool spoke = connection->PeekLogin();
  Named(*connection);
  const bool placed = MakeRoomBeforePassword(*connection, now);
  TSIPFilePortConnection& added = *connection;
  connections_.push_back(std::move(connection));
  if (placed) {
    added.placedAt = now;
  } else if (!spoke) {
    ToTheDoor(added, now);
  } else {
    Refuse(added);
  }
}

void TSIPFilePortPlaces::Knock(TSIPFilePortConnection& connection, FilePortClock::time_point now) {
  if (!connection.PeekLogin()) return;
  Named(connection);
  // Judged while at the door, so that it is not one of those that hold.
  const bool placed = MakeRoomBeforePassword(connection, now);
  connection.doorUntil = {};
  if (placed) {
    connection.placedAt = now;
  } else {
    Refuse(connection);
  }
}

void TSIPFilePortPlaces::ToTheDoor(TSIPFilePortConnection& connection, FilePortClock::time_point now) {
  TSIPFilePortConnection* longest = nullptr;
  size_t waiting = 0;
  for (const auto& other : connections_) {
    if (other->Over() || !other->AtDoor()) continue;
    ++waiting;
    if (longest == nullptr || other->doorUntil < longest->doorUntil) longest = other.get();
  }
  if (waiting >= TSIPFileListener::kMaxAtDoor) Refuse(*longest);
  connection.doorUntil = now + Grace();
}

void TSIPFilePortPlaces::Refuse(TSIPFilePortConnection& connection) {
  connection.doorUntil = {};
  connection.gaveWay = true;
  connection.fd.Reset();
  if (options_.refused) options_.refused(htonl(connection.source), connection.User(), kNoPlace, false);
}

void TSIPFilePortPlaces::Named(TSIPFilePortConnection& connection) {
  const std::string& name = connection.User();
  if (connection.holder != 0 && name == connection.namedAs) return;
  connection.namedAs = name;
  const uint64_t now = connection.Now();
  const bool known =
      !name.empty() && (options_.limiter == nullptr || options_.limiter->IsKnownUser(name, now));
  // Names no user of the server holds, and none, are one holder: a flood
  // of made-up names is nobody's many times over, never many users.
  connection.holder = std::hash<std::string>()(known ? name : std::string());
  connection.vouched = false;
  if (!known) return;
  // One vouched for each transfer of his that awaits a connection from
  // his dialog's address, the first that came.
  size_t vouched = 0;
  for (const auto& other : connections_) {
    if (other.get() != &connection && !other->Over() && other->vouched && !other->Served() &&
        other->source == connection.source && other->namedAs == name)
      ++vouched;
  }
  connection.vouched =
      vouched < AwaitedConnectionsFrom(name, options_.owner, connection.source, connection.acceptedAt);
}

bool TSIPFilePortPlaces::MakeRoomBeforePassword(const TSIPFilePortConnection& newcomer,
                                                FilePortClock::time_point now) {
  const Held own = Holding(false, &newcomer.source);
  if (own.size() >= TSIPFileListener::kMaxBeforePasswordPerAddress) {
    const Held yielding = Yielding(own, newcomer);
    if (yielding.empty()) return false;
    TSIPFilePortConnection* victim = OverShare(yielding, newcomer);
    GiveWay(victim != nullptr ? *victim : *MostFrom(yielding, kPlaceAddress, kPlaceAddress), now);
    return true;
  }
  const Held all = Holding(false, nullptr);
  if (all.size() < TSIPFileListener::kMaxBeforePassword) return true;
  const Held yielding = Yielding(all, newcomer);
  if (yielding.empty()) return false;
  TSIPFilePortConnection* victim = OverShare(yielding, newcomer);
  // One vouched for goes ahead of every one that is not.
  if (victim == nullptr && newcomer.vouched && !yielding.front()->vouched)
    victim = MostFrom(yielding, kPlaceUser, kPlaceAddress);
  if (victim == nullptr) victim = PastGrace(yielding, newcomer, now);
  if (victim == nullptr) return false;
  GiveWay(*victim, now);
  return true;
}

bool TSIPFilePortPlaces::Serve(TSIPFilePortConnection& connection, FilePortClock::time_point now) {
  if (connection.Served()) return true;
  if (connection.placeAskedAt == servedChanges_ && now < connection.placeAgainAt) return false;
  Held held = Holding(true, &connection.source);
  if (held.size() < TSIPFileListener::kMaxServedPerAddress) {
    held = Holding(true, nullptr);
    if (held.size() < TSIPFileListener::kMaxServed) held.clear();
  }
  if (!held.empty()) {
    TSIPFilePortConnection* victim = OverShare(held, connection);
    if (victim == nullptr) victim = PastGrace(held, connection, now);
    if (victim == nullptr) {
      connection.placeAskedAt = servedChanges_;
      connection.placeAgainAt = FilePortClock::time_point::max();
      for (const TSIPFilePortConnection* other : held)
        connection.placeAgainAt = std::min(connection.placeAgainAt, HeldSince(*other) + Grace());
      return false;
    }
    GiveWay(*victim, now);
  }
  ++servedChanges_;
  connection.served = true;
  connection.servedAt = now;
  connection.deadline = now + std::chrono::milliseconds(options_.loginTimeoutMs);
  return true;
}

void TSIPFilePortPlaces::GiveWay(TSIPFilePortConnection& connection, FilePortClock::time_point now) {
  // One that went its grace without its login leaves its address idle: a
  // client sends its lines unasked.
  if (GraceOver(connection, now)) MarkIdle(connection.source, now);
  if (connection.Served()) ++servedChanges_;
  connection.gaveWay = true;
  connection.fd.Reset();
}

bool TSIPFilePortPlaces::GraceOver(const TSIPFilePortConnection& connection, FilePortClock::time_point now) const {
  return now >= HeldSince(connection) + Grace();
}

void TSIPFilePortPlaces::MarkIdle(uint32_t source, FilePortClock::time_point now) {
  if (idle_.size() >= TSIPFileListener::kMaxIdleAddresses && !idle_.contains(source)) return;
  idle_[source] = now + std::chrono::milliseconds(TSIPFileListener::kIdleAddressMs);
}

int TSIPFilePortPlaces::PollTimeout(FilePortClock::time_point now) const {
  std::optional<FilePortClock::time_point> first;
  const auto consider = [&](FilePortClock::time_point when) { first = first ? std::min(*first, when) : when; };
  bool placeWaits = false;
  for (const auto& connection : connections_) {
    if (connection->Over()) continue;
    consider(connection->deadline);
    if (connection->AtDoor()) consider(connection->doorUntil);
    placeWaits = placeWaits || (connection->login.Authenticated() && !connection->Served());
  }
  if (placeWaits) {
    for (const auto& connection : connections_) {
      const auto graceEnds = connection->servedAt + Grace();
      if (connection->Served() && !connection->Over() && graceEnds > now) consider(graceEnds);
    }
  }
  if (!first) return -1;
  if (*first <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*first - now).count());
}

void TSIPFilePortPlaces::Expire(FilePortClock::time_point now) {
  std::erase_if(idle_, [&](const auto& address) { return address.second <= now; });
  for (const auto& connection : connections_) {
    if (!connection->Over() && connection->AtDoor() && connection->doorUntil <= now) {
      // Its grace at the door is over: a last look for a place, which
      // holders past their grace may have left meanwhile.
      const bool placed = MakeRoomBeforePassword(*connection, now);
      connection->doorUntil = {};
      if (placed) {
        connection->placedAt = now;
      } else {
        Refuse(*connection);
      }
    }
    if (connection->Over() || connection->deadline > now) continue;
    connection->expired = true;
    if (!connection->login.Authenticated()) MarkIdle(connection->source, now);
  }
}

void TSIPFilePortPlaces::RemoveOver() {
  std::erase_if(connections_, [this](const std::unique_ptr<TSIPFilePortConnection>& c) {
    if (!c->Over()) return false;
    if (c->Served()) ++servedChanges_;
    return true;
  });
}

}  // namespace TSIP
