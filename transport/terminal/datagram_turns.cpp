#include "transport/terminal/datagram_turns.h"

namespace TSIP {

void TDatagramTurns::Push(PacketPtr packet) {
  const in_addr_t address = packet->address.sin_addr.s_addr;
  auto [entry, added] = sources_.try_emplace(address);
  Source& source = entry->second;
  if (added) {
    // A new address takes its turn after every address already waiting.
    source.turn = turns_.insert(turns_.end(), address);
  } else {
    holdings_.erase(HoldingOf(address, source));
  }
  source.packets.push_back({nextOrder_++, std::move(packet)});
  holdings_.insert(HoldingOf(address, source));
  ++size_;
  if (size_ > bound_) TakeOldest(holdings_.begin()->address);
}

PacketPtr TDatagramTurns::Pop() {
  if (turns_.empty()) return nullptr;
  const in_addr_t address = turns_.front();
  // Its turn is over: the next one comes after each other address's.
  turns_.splice(turns_.end(), turns_, turns_.begin());
  return TakeOldest(address);
}

PacketPtr TDatagramTurns::TakeOldest(in_addr_t address) {
  auto entry = sources_.find(address);
  Source& source = entry->second;
  holdings_.erase(HoldingOf(address, source));
  PacketPtr packet = std::move(source.packets.front().packet);
  source.packets.pop_front();
  --size_;
  if (source.packets.empty()) {
    turns_.erase(source.turn);
    sources_.erase(entry);
  } else {
    holdings_.insert(HoldingOf(address, source));
  }
  return packet;
}

}  // namespace TSIP
