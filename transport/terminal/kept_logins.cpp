/*
 * Holds at most one waiting check per key, and each number that leaves the map is handed back to
 * the caller, who alone can withdraw or resume it.
 */
#include "transport/terminal/kept_logins.h"

#include <algorithm>

namespace TSIP {

uint64_t TKeptLogins::Keep(const std::string& key, uint64_t waiter, uint64_t heard) {
  uint64_t gone = 0;
  if (auto it = kept_.find(key); it != kept_.end()) {
    // The same check kept again only renews its time; answering it would have the caller withdraw
    // a check still kept.
    if (it->second.waiter != waiter) gone = it->second.waiter;
    it->second = {waiter, heard};
    return gone;
  }
  if (kept_.size() >= kMaxKept) {
    auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                   [](const auto& a, const auto& b) { return a.second.heard < b.second.heard; });
    gone = oldest->second.waiter;
    kept_.erase(oldest);
  }
  kept_.emplace(key, Kept{waiter, heard});
  return gone;
}

uint64_t TKeptLogins::Take(const std::string& key) {
  auto it = kept_.find(key);
  if (it == kept_.end()) return 0;
  const uint64_t waiter = it->second.waiter;
  kept_.erase(it);
  return waiter;
}

std::vector<uint64_t> TKeptLogins::Expire(uint64_t now, uint64_t patience) {
  std::vector<uint64_t> gone;
  std::erase_if(kept_, [&](const auto& entry) {
    // Adding keeps a `heard` ahead of `now` from wrapping: heard at 1000 with patience 500, an
    // entry stays at 1500 and goes at 1501.
    if (entry.second.heard + patience >= now) return false;
    gone.push_back(entry.second.waiter);
    return true;
  });
  return gone;
}

}  // namespace TSIP
