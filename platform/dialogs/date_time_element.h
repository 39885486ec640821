// A GPS date and time field: shows and takes "yyyy-MM-dd hh:mm:ss" on the
// GPS time scale, no zone. A time set in code keeps its nanoseconds until
// the user types another; a typed time has none.
#pragma once

#include <optional>
#include <string_view>

#include "platform/dialogs/dialog_element.h"
#include "platform/objcore/gps_time.h"

class CGPSDateTimeDialogElem : public CDialogElement {
 public:
  // `flags` are element flags; the earliest and latest times bound typed
  // input unless both are the zero time (no bounds).
  CGPSDateTimeDialogElem(YString name, int32_t id, uint32_t flags, const TGPSTimeNS& value,
                         const TGPSTimeNS& earliest, const TGPSTimeNS& latest, HINSTANCE instance);

  // The time in the field.
  TGPSTimeNS GetValue() const { return time_; }
  void SetValue(const TGPSTimeNS& time);
  // What the field shows.
  YString GetText() const;

  // "yyyy-MM-dd hh:mm:ss" (one or more blanks or a "T" between date and
  // time); nothing for another text or a time outside the GPS epoch's
  // 32-bit range.
  static std::optional<TGPSTimeNS> ParseText(std::string_view text);

  bool GetBinValue(yq_com::bin_value& value) const override;
  // Takes a TGPSTimeNS value.
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  bool InBounds(const TGPSTimeNS& time) const;

  TGPSTimeNS time_;
  TGPSTimeNS earliest_;
  TGPSTimeNS latest_;
};
