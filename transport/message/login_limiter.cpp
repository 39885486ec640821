#include "transport/message/login_limiter.h"

#include <algorithm>
#include <iterator>

namespace TSIP {

namespace {

constexpr uint64_t kBurstMs = (TLoginLimiter::kFreeFailures - 1) * TLoginLimiter::kIntervalMs;

}  // namespace

bool TLoginLimiter::MayCheck(in_addr_t address, uint64_t now) const {
  auto it = ready_.find(address);
  return it == ready_.end() || it->second <= now + kBurstMs;
}

bool TLoginLimiter::Failed(in_addr_t address, uint64_t now) {
  auto it = ready_.find(address);
  if (it == ready_.end()) {
    MakeRoom(now);
    it = ready_.emplace(address, now).first;
  }
  const bool wasFree = it->second <= now + kBurstMs;
  it->second = std::max(it->second, now) + kIntervalMs;
  return wasFree && it->second > now + kBurstMs;
}

void TLoginLimiter::MakeRoom(uint64_t now) {
  if (ready_.size() < kMaxAddresses) return;
  // An address whose time has come is as good as a new one.
  std::erase_if(ready_, [now](const auto& entry) { return entry.second <= now; });
  if (ready_.size() < kMaxAddresses) return;
  // Every address is still ahead: the one nearest to its time goes.
  ready_.erase(std::min_element(ready_.begin(), ready_.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; }));
}

}  // namespace TSIP
