#include "processing/engine/rtk/rtk_epoch.h"

#include <cmath>

#include "platform/proccore/rtk_epoch_message.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // GPS time begins in 1980; a year far past it is no engine's date either.
  if (year < 1980 || year > 2200 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

double Sigma(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

double Correlation(double covariance, double variance_a, double variance_b) {
  if (!(variance_a > 0.0) || !(variance_b > 0.0)) return 0.0;
  return covariance / std::sqrt(variance_a * variance_b);
}

}  // namespace

TRTKMessageKind ReadRTKEpoch(std::span<const uint8_t> message, TRTKEpoch* epoch) {
  const auto decoded = kv::rtkeng::DecodeEpochMessage(message);
  if (!decoded) return TRTKMessageKind::kMalformed;
  if (decoded->skip) return TRTKMessageKind::kSkipped;
  if (!IsCalendarDate(decoded->year, decoded->month, decoded->day)) return TRTKMessageKind::kMalformed;
  // A leap second may make a day one second longer.
  if (!(decoded->seconds_of_day >= 0.0 && decoded->seconds_of_day < 86401.0)) return TRTKMessageKind::kMalformed;
  const TGPSTime midnight(decoded->year, decoded->month, decoded->day, 0, 0, 0);
  epoch->time = TGPSTimeMS(static_cast<double>(midnight.Seconds()) + decoded->seconds_of_day);
  epoch->fixed = decoded->fixed;
  epoch->vector = {decoded->vector[0], decoded->vector[1], decoded->vector[2]};
  // The message holds xx, xy, xz, yy, yz, zz; covar keeps xx, xy, yy, xz, yz, zz.
  const auto& c = decoded->covariance;
  epoch->covariance = covar(c[0], c[1], c[3], c[2], c[4], c[5]);
  epoch->base_antenna = {decoded->base_antenna[0], decoded->base_antenna[1], decoded->base_antenna[2]};
  return TRTKMessageKind::kEpoch;
}

TRTKAccuracy AccuracyOf(const covar& c) {
  const double xx = c(0, 0), yy = c(1, 1), zz = c(2, 2);
  return {{Sigma(xx), Sigma(yy), Sigma(zz), Correlation(c(0, 1), xx, yy), Correlation(c(0, 2), xx, zz),
           Correlation(c(1, 2), yy, zz)}};
}
