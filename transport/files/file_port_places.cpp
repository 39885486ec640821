#include "transport/files/file_port_places.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace TSIP {

namespace {

// The holders whose share of the places is weighed, in turn: the user a
// connection names, its network, its address.
enum PlaceHolderLevel { kPlaceUser, kPlaceNetwork, kPlaceAddress, kPlaceLevels };
constexpr uint32_t kPlaceNetworkMask = 0xFFFFFF00u;

// A holder at a level, as a number: a user by his name's hash (names that
// meet there share as one, which only makes them give way sooner).
uint64_t PlaceHolderOf(const TSIPFilePortConnection& connection, int level) {
  if (level == kPlaceUser) return std::hash<std::string>()(connection.User());
  if (level == kPlaceNetwork) return connection.source & kPlaceNetworkMask;
  return connection.source;
}

FilePortClock::time_point HeldSince(const TSIPFilePortConnection& connection) {
  return connection.Served() ? connection.servedAt : connection.acceptedAt;
}

// Of `held`, those of the holder at `level` that holds the most (of equals,
// the one that came first).
std::vector<TSIPFilePortConnection*> OfTheMost(const std::vector<TSIPFilePortConnection*>& held, int level) {
  std::unordered_map<uint64_t, size_t> counts;
  for (const TSIPFilePortConnection* connection : held) ++counts[PlaceHolderOf(*connection, level)];
  size_t most = 0;
  uint64_t holder = 0;
  for (const TSIPFilePortConnection* connection : held) {
    const uint64_t key = PlaceHolderOf(*connection, level);
    if (counts[key] > most) {
      most = counts[key];
      holder = key;
    }
  }
  std::vector<TSIPFilePortConnection*> members;
  for (TSIPFilePortConnection* connection : held)
    if (PlaceHolderOf(*connection, level) == holder) members.push_back(connection);
  return members;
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
    if (connection->Over() || connection->Served() != served) continue;
    if (source == nullptr || connection->source == *source) held.push_back(connection.get());
  }
  return held;
}

TSIPFilePortConnection* TSIPFilePortPlaces::OverShare(const Held& held, const TSIPFilePortConnection& newcomer) const {
  if (held.empty()) return nullptr;
  for (int level = kPlaceUser; level < kPlaceLevels; ++level) {
    std::unordered_map<uint64_t, size_t> counts;
    for (const TSIPFilePortConnection* connection : held) ++counts[PlaceHolderOf(*connection, level)];
    const size_t holders = counts.size() + (counts.contains(PlaceHolderOf(newcomer, level)) ? 0 : 1);
    const Held most = OfTheMost(held, level);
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
  connection->PeekLogin();
  if (MakeRoomBeforePassword(*connection, now)) connections_.push_back(std::move(connection));
}

bool TSIPFilePortPlaces::MakeRoomBeforePassword(const TSIPFilePortConnection& newcomer,
                                                FilePortClock::time_point now) {
  const Held own = Holding(false, &newcomer.source);
  if (own.size() >= TSIPFileListener::kMaxBeforePasswordPerAddress) {
    TSIPFilePortConnection* victim = OverShare(own, newcomer);
    GiveWay(victim != nullptr ? *victim : *MostFrom(own, kPlaceAddress, kPlaceAddress), now);
    return true;
  }
  const Held all = Holding(false, nullptr);
  if (all.size() < TSIPFileListener::kMaxBeforePassword) return true;
  TSIPFilePortConnection* victim = OverShare(all, newcomer);
  if (victim == nullptr) victim = PastGrace(all, newcomer, now);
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
