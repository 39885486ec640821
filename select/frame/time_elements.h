// The time elements of the GPS criteria dialogs: a duration as days,
// hours, minutes and seconds, and a GPS date and time typed as
// "yyyy-MM-dd hh:mm:ss" (GPS time scale, no zone).
#pragma once

#include <optional>
#include <string_view>

#include "platform/dialogs/container_element.h"
#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/objcore/gps_time.h"

// The duration element: four spin edits (ids 8024 days 0..9999, 8025 h,
// 8026 m, 8027 s), each followed by its label. Whole seconds; a stored
// duration past 9999 days shows at the limit.
class TDurationDialogElement : public CContainerDialogElem {
 public:
  static constexpr int32_t kDaysId = 8024, kHoursId = 8025, kMinutesId = 8026, kSecondsId = 8027;
  static constexpr int32_t kMaxDays = 9999;

  TDurationDialogElement(YString label, int32_t id, uint32_t flags, TGPSTimeNS value, TGPSTimeNS earliest,
                         TGPSTimeNS latest, HINSTANCE module);
  TGPSTimeNS GetValue() const;
  void SetValue(TGPSTimeNS value);

 private:
  CSpinEditDialogElem* days_ = nullptr;
  CSpinEditDialogElem* hours_ = nullptr;
  CSpinEditDialogElem* minutes_ = nullptr;
  CSpinEditDialogElem* seconds_ = nullptr;
};

// "yyyy-MM-dd hh:mm:ss" of a GPS time, and back (nothing for other text).
YString GpsDateTimeText(TGPSTimeNS time);
std::optional<TGPSTimeNS> ParseGpsDateTime(std::string_view text);

// A GPS date and time typed as text; an answer that is no date and time
// does not fit.
class TGpsDateTimeElem : public CStringDialogElem {
 public:
  TGpsDateTimeElem(YString label, int32_t id, TGPSTimeNS value, HINSTANCE module);
  TGPSTimeNS GetValue() const;
  void SetValue(TGPSTimeNS value);
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
};

// The current time as a GPS time (the system clock, GPS seconds since
// 1980-01-06 with the leap seconds since then).
TGPSTimeNS CurrentGpsTime();
