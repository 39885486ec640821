#pragma once
// Datagrams taken from a socket and not yet handled, of one kind of source
// (a server's loop keeps two: from its users' usual addresses and from any
// other). The source addresses take turns, each its oldest datagram first,
// so that an address sending faster than the loop serves delays each other
// address by one of its datagrams a turn, not by all it sent before them.
// The queue holds at most its bound: a datagram beyond it pushes out the
// oldest of the address that holds the most (of those alike, the one whose
// oldest came first), so that a flood pays for itself and the one datagram
// of a login from elsewhere stays. UDP may lose any datagram; its sender
// sends it again.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>

#include "transport/terminal/socket_pool.h"

namespace TSIP {

class TDatagramTurns {
 public:
  explicit TDatagramTurns(size_t bound) : bound_(bound) {}
  TDatagramTurns(const TDatagramTurns&) = delete;
  TDatagramTurns& operator=(const TDatagramTurns&) = delete;

  void Push(PacketPtr packet);
  // The next address's oldest datagram; null when none waits.
  PacketPtr Pop();
  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }

 private:
  struct Queued {
    uint64_t order;  // when it came, among all of this queue's
    PacketPtr packet;
  };
  struct Source {
    std::deque<Queued> packets;
    std::list<in_addr_t>::iterator turn;  // its place in turns_
  };
  // Orders the sources by what they hold, the most first; of those alike,
  // the one whose oldest came first.
  struct Holding {
    size_t held;
    uint64_t oldest;
    in_addr_t address;
    bool operator<(const Holding& other) const {
      if (held != other.held) return held > other.held;
      if (oldest != other.oldest) return oldest < other.oldest;
      return address < other.address;
    }
  };
  static Holding HoldingOf(in_addr_t address, const Source& source) {
    return {source.packets.size(), source.packets.front().order, address};
  }
  // Takes the oldest datagram of `address`, which holds one at least.
  PacketPtr TakeOldest(in_addr_t address);

  size_t bound_;
  size_t size_ = 0;
  uint64_t nextOrder_ = 0;
  std::unordered_map<in_addr_t, Source> sources_;  // those holding a datagram
  std::list<in_addr_t> turns_;                     // their order of turns, the next first
  std::set<Holding> holdings_;                     // of each of them
};

}  // namespace TSIP
