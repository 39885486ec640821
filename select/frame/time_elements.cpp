/*
 * Converts GPS times to and from what a user edits: a duration split over four spin edits, and a
 * date and time as one line of text. Both elements hold their value only in their controls, so
 * GetValue computes it anew from what is shown. The text element relies on ParseGpsDateTime for
 * reading and for refusing input, and that function in turn checks itself against GpsDateTimeText.
 */
#include "select/frame/time_elements.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "framework/strings/module_string.h"
#include "select/frame/criteria_elements.h"
#include "select/frame/select_ids.h"

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
// Seconds from 1970-01-01 to the GPS epoch 1980-01-06, and the GPS-UTC
// offset since 2017.
constexpr int64_t kGpsEpochUnix = 315964800;
constexpr int64_t kLeapSeconds = 18;

CSpinEditDialogElem* Spin(int32_t id, int32_t max, HINSTANCE module) {
  return new CSpinEditDialogElem("", id, 0, 0, max, 0, module);
}

// A spin edit without a number counts as 0, so a partly filled duration still has a value.
int32_t NumberOf(const CSpinEditDialogElem* spin) { return spin->GetNumber().value_or(0); }

}  // namespace

TDurationDialogElement::TDurationDialogElement(YString label, int32_t id, uint32_t, TGPSTimeNS value, TGPSTimeNS,
                                               TGPSTimeNS, HINSTANCE module)
    : CContainerDialogElem(std::move(label), id, 512, 1, module) {
  days_ = Spin(kDaysId, kMaxDays, module);
  hours_ = Spin(kHoursId, 23, module);
  minutes_ = Spin(kMinutesId, 59, module);
  seconds_ = Spin(kSecondsId, 59, module);
  // The two arrays run in parallel: label i is added right after spin i, so their orders must
  // change together.
  const uint32_t labels[] = {165, 166, 167, 168};
  CSpinEditDialogElem* spins[] = {days_, hours_, minutes_, seconds_};
  for (int i = 0; i < 4; ++i) {
    AddItem(spins[i], 0, 0.0, false);
    AddItem(new CStaticDialogElem(LoadModuleString(labels[i]), kLabelId, 0, module), 0, 0.0, false);
  }
  // Has to follow the creation of the spins, because SetValue writes through all four pointers.
  SetValue(value);
}

TGPSTimeNS TDurationDialogElement::GetValue() const {
  // The sum is formed in 64 bits and capped before it is narrowed. At the spin limits, 9999 days
  // 23:59:59, it is 863999999 and fits.
  const uint64_t seconds = static_cast<uint64_t>(NumberOf(days_)) * kSecondsPerDay +
                           static_cast<uint64_t>(NumberOf(hours_)) * 3600 + NumberOf(minutes_) * 60u +
                           NumberOf(seconds_);
  return TGPSTimeNS(static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX)), 0);
}

void TDurationDialogElement::SetValue(TGPSTimeNS value) {
  const uint32_t s = value.Seconds();
  // Only the days are capped: 93784 s shows as 1 day 2 h 3 min 4 s, but 10000 days and 5 s show as
  // 9999 days and 5 s, which GetValue then returns.
  days_->SetNumber(static_cast<int32_t>(std::min<uint32_t>(s / kSecondsPerDay, kMaxDays)));
  hours_->SetNumber(static_cast<int32_t>(s % kSecondsPerDay / 3600));
  minutes_->SetNumber(static_cast<int32_t>(s % 3600 / 60));
  seconds_->SetNumber(static_cast<int32_t>(s % 60));
}

YString GpsDateTimeText(TGPSTimeNS time) { return time.AsString(0, 0, "yyyy-MM-dd"); }

std::optional<TGPSTimeNS> ParseGpsDateTime(std::string_view text) {
  int year, month, day, hour, minute, second;
  char tail;
  const std::string copy(text);
  // Exactly six conversions are wanted: a seventh means that a character follows the seconds,
  // fewer that a part is missing.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
      6)
    return std::nullopt;
  if (year < 1980 || year > 2105 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || hour < 0 || minute < 0 || second < 0)
    return std::nullopt;
  const TGPSTime time(year, month, day, hour, minute, second);
  // Writing the time again also refuses loose spellings that sscanf takes, such as a month without
  // its leading zero.
  if (GpsDateTimeText(TGPSTimeNS(time)) != copy) return std::nullopt;  // 2005-02-30 and the like
  return TGPSTimeNS(time);
}

TGpsDateTimeElem::TGpsDateTimeElem(YString label, int32_t id, TGPSTimeNS value, HINSTANCE module)
    : CStringDialogElem(std::move(label), id, 0, module) {
  SetValue(value);
}

TGPSTimeNS TGpsDateTimeElem::GetValue() const {
  // Text that does not parse reads as a default TGPSTimeNS, the same as if that time had been
  // typed.
  return ParseGpsDateTime(kvselect::ElementText(this)).value_or(TGPSTimeNS());
}

void TGpsDateTimeElem::SetValue(TGPSTimeNS value) { kvselect::SetElementText(this, GpsDateTimeText(value)); }

bool TGpsDateTimeElem::AcceptsInput(std::string_view text) const {
  return ParseGpsDateTime(text).has_value() && CStringDialogElem::AcceptsInput(text);
}

bool TGpsDateTimeElem::PutInput(std::string_view text) {
  return ParseGpsDateTime(text).has_value() && CStringDialogElem::PutInput(text);
}

TGPSTimeNS CurrentGpsTime() {
  const int64_t unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // For 2020-01-01 00:00:00 UTC this is 1577836800 - 315964800 + 18 = 1261872018. A clock set
  // before the GPS epoch gives 0 through the clamp.
  const int64_t gps = unix_seconds - kGpsEpochUnix + kLeapSeconds;
  return TGPSTimeNS(static_cast<uint32_t>(std::clamp<int64_t>(gps, 0, UINT32_MAX)), 0);
}
