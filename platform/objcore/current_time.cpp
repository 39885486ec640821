#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/objcore/gps_time.h"
#include "platform/objcore/leap_seconds.h"

namespace {

constexpr int64_t kGpsEpochUnix = 315964800;  // 1980-01-06 00:00:00 UTC

std::mutex g_now_mutex;
std::optional<TGPSTimeNS> g_fixed_now;

}  // namespace

TGPSTimeNS::TGPSTimeNS(double seconds) {
  if (!(seconds > 0)) return;  // also not a number
  if (seconds >= 4294967295.0) {
    seconds_ = 0xFFFFFFFFu;
    return;
  }
  const double whole = std::floor(seconds);
  auto nanos = static_cast<int64_t>(std::llround((seconds - whole) * 1e9));
  auto secs = static_cast<int64_t>(whole);
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++secs;
  }
  if (secs > 0xFFFFFFFFll) {
    seconds_ = 0xFFFFFFFFu;
    return;
  }
  seconds_ = static_cast<uint32_t>(secs);
  nanoseconds_ = static_cast<uint32_t>(nanos);
}

void KVSetCurrentTimeForTests(const TGPSTimeNS* now) {
  std::lock_guard lock(g_now_mutex);
  if (now != nullptr) {
    g_fixed_now = *now;
  } else {
    g_fixed_now.reset();
  }
}

TCurrentTime::TCurrentTime() {
  {
    std::lock_guard lock(g_now_mutex);
    if (g_fixed_now) {
      static_cast<TGPSTimeNS&>(*this) = *g_fixed_now;
      return;
    }
  }
  const auto since_unix = std::chrono::system_clock::now().time_since_epoch();
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count();
  const int64_t utc_seconds = nanos / 1000000000 - kGpsEpochUnix;
  if (utc_seconds <= 0) return;
  const auto utc = static_cast<uint32_t>(std::min<int64_t>(utc_seconds, 0xFFFFFFFFll));
  const int64_t gps = int64_t{utc} + GpsMinusUtcAt(TGPSTime(utc));
  static_cast<TGPSTimeNS&>(*this) =
      TGPSTimeNS(static_cast<uint32_t>(std::min<int64_t>(gps, 0xFFFFFFFFll)), static_cast<uint32_t>(nanos % 1000000000));
}
