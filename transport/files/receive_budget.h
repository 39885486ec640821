#pragma once
// What one peer user may have a server receive at once at its file port.
// Every offer a server accepts holds a worker, two descriptors and a part in
// FileTmp until its sender connects or the wait runs out; a peer that
// offers without end must not hold them without end, nor promise more
// bytes than a disk should take from one user at a time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace TSIP {

inline constexpr size_t kMaxOffersInFlightPerUser = 16;
// Two offers of the largest size a transfer may have.
inline constexpr int64_t kMaxBytesInFlightPerUser = int64_t{4} << 30;

// Takes one offer of `bytes` for the user at the file port `owner`; false
// (and nothing taken) when that would pass either bound.
bool TakeReceiveBudget(const void* owner, const std::string& user, int64_t bytes);
// Gives back what TakeReceiveBudget took.
void ReturnReceiveBudget(const void* owner, const std::string& user, int64_t bytes);

}  // namespace TSIP
