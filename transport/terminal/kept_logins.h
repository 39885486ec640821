#pragma once
// SIP logins whose password check waits for its turn while their client is
// away a moment. A peer's early dialog is pushed out by newer INVITEs once
// the early dialogs are full (at a few hundred INVITEs a second, within a
// second), and with it the transaction whose check waited: when the client
// sends its INVITE again, the dialog is taken up again from its challenge,
// and its check would start again at the back of the turn. Kept here by
// the dialog (its peer, Call-ID and tag), the check keeps its place in turn
// for as long as its client may take to send its INVITE again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace TSIP {

class TKeptLogins {
 public:
  // At most this many; when full, the one heard from longest ago gives way.
  static constexpr size_t kMaxKept = 4096;

  // Keeps the waiting check (its number with the login limiter) of the
  // dialog `key`, its client heard last at `heard`. Answers the check of
  // one that gave way to it (to withdraw), or 0.
  uint64_t Keep(const std::string& key, uint64_t waiter, uint64_t heard);
  // The check kept for the dialog, taken out (0: none).
  uint64_t Take(const std::string& key);
  // The checks of those whose client was not heard from within `patience`
  // of `now`, taken out.
  std::vector<uint64_t> Expire(uint64_t now, uint64_t patience);
  size_t Size() const { return kept_.size(); }

 private:
  struct Kept {
    uint64_t waiter;
    uint64_t heard;
  };
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace TSIP
