#pragma once
// The names the server's relays give its chat messages (the transport's
// relay id): an addressee who gets a message again (the answer to its last
// send was lost and the server sent it again, in a later dialog, or after a
// restart) shows it once.
//
// A message's name is made from what the history keeps of it (sender,
// addressee, direction, time, text) and from how many messages alike came
// before it in the history: so it is the same at every send and after every
// restart, and no other message of the server's histories takes it, two
// alike written in one second included. It lives beside the history in
// memory, never in it (the history's format stays). User-interface thread.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/framework/yqcom.h"

class TRelayedMessageIds {
 public:
  // The name of `message`, one of `history`'s.
  std::string Of(IPropertyObjectSet* history, IPropertyObject* message);
  // The history was let go (the server stopped).
  void Clear();

 private:
  // Reads the history's messages not yet read, in its order.
  void ReadUpTo(IPropertyObjectSet* history);

  IPropertyObjectSet* history_ = nullptr;
  uint32_t read_ = 0;
  // How many messages alike the history held so far, by their digest (its
  // first eight bytes); and the place among them of each one that is not
  // the first.
  std::unordered_map<uint64_t, uint32_t> alike_;
  std::unordered_map<IPropertyObject*, uint32_t> places_;
};
