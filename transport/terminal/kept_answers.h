#pragma once
// The answers a dialog gave to its peer's requests, kept for their resends.
// A peer sends a request again for 32 s while no answer reaches it (its
// transaction's time-out: 64 times its first resend interval of 0.5 s), and
// may have had later requests answered meanwhile. A resend of a request
// that was answered, all of whose answers were lost, gets that answer
// again: never a 500 for a request out of order, which would tell its
// sender that the request was not taken and make it send it anew (a chat
// message twice). The transactions themselves go 3 s after their last
// event (they are heavier, and a busy server keeps thousands); their
// answers stay 32 s as printed, at most kMaxAnswers and kMaxBytes of them a
// dialog, the oldest giving way first, so that a peer answered as fast as
// it sends makes the dialog hold no more. The bound holds what a user's
// chat at its pace (20 a second, 500 at once) is answered in about 25 s.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "transport/message/sip_message.h"

namespace TSIP {

class TKeptAnswers {
 public:
  static constexpr uint64_t kKeptMs = 32000;
  static constexpr size_t kMaxAnswers = 512;
  static constexpr size_t kMaxBytes = 128 * 1024;

  // `answer` went at `now` to the request whose top Via branch and CSeq it
  // copies. `latestOnly`: the dialog keeps this answer alone (a peer that
  // has not logged in keeps nothing beyond a fixed bound).
  void Keep(TSIPMessage* answer, uint64_t now, bool latestOnly);
  // The answer kept for the request (its top Via branch and its CSeq), as
  // it was printed, or null when none is, or its time ran out by `now`.
  const std::string* Find(const TSIPMessage& request, uint64_t now);
  size_t Size() const { return kept_.size(); }

 private:
  struct Kept {
    std::string branch;
    std::string cseq;  // number and method, as the request wrote them
    std::string printed;
    uint64_t at;
  };
  static bool Expired(const Kept& kept, uint64_t now);
  void DropOldest();

  std::deque<Kept> kept_;  // oldest first
  size_t bytes_ = 0;       // of the printed answers
};

}  // namespace TSIP
