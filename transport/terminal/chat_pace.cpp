#include "transport/terminal/chat_pace.h"

#include <algorithm>

namespace TSIP {

TChatPace::Bucket& TChatPace::Of(const std::string& user, uint64_t now) {
  auto it = users_.find(user);
  if (it == users_.end()) {
    // Only logged-in users chat, but a table that held every one of them
    // for ever would still grow: a full bucket after its burst is the same
    // as none.
    if (users_.size() >= kMaxUsers) {
      std::erase_if(users_, [&](const auto& entry) {
        const Bucket& b = entry.second;
        const double filled = b.messages + static_cast<double>(now - b.filledAt) * kPerSecond / 1000;
        return filled >= kBurst && (!b.refusing || now >= b.lastRefusal + kQuietMs);
      });
    }
    it = users_.emplace(user, Bucket{}).first;
    it->second.filledAt = now;
  }
  Bucket& bucket = it->second;
  if (now > bucket.filledAt) {
    bucket.messages = std::min(kBurst, bucket.messages + static_cast<double>(now - bucket.filledAt) * kPerSecond / 1000);
    bucket.filledAt = now;
  }
  return bucket;
}

bool TChatPace::Take(const std::string& user, uint64_t now) {
  Bucket& bucket = Of(user, now);
  if (bucket.messages < 1) return false;
  bucket.messages -= 1;
  return true;
}

bool TChatPace::Refused(const std::string& user, uint64_t now) {
  Bucket& bucket = Of(user, now);
  const bool begins = !bucket.refusing || now >= bucket.lastRefusal + kQuietMs;
  bucket.refusing = true;
  bucket.lastRefusal = now;
  return begins;
}

}  // namespace TSIP
