#pragma once
// Failed logins slowed per source address. Each address may fail a few
// times in a row at once; after that, one more try is let through per
// interval. Only failures count: a login that succeeds costs nothing, so
// honest clients, many from one address included, are never slowed unless
// the same address keeps guessing.
//
// The figures are those of a generic cell rate: an address's "ready time"
// moves one interval ahead with each failure (from now, when it lies in
// the past) and a login may be checked while that time is less than the
// burst ahead of now. The table keeps only addresses that are still ahead,
// up to a fixed number.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace TSIP {

class TLoginLimiter {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr uint64_t kIntervalMs = 1000;
  static constexpr size_t kMaxAddresses = 4096;

  // Whether a login from the address may be checked at `now`.
  bool MayCheck(in_addr_t address, uint64_t now) const;
  // A login from the address failed. True when this was the last failure
  // let through at once: from now on that address waits.
  bool Failed(in_addr_t address, uint64_t now);
  size_t Tracked() const { return ready_.size(); }

 private:
  void MakeRoom(uint64_t now);
  std::unordered_map<in_addr_t, uint64_t> ready_;
};

}  // namespace TSIP
