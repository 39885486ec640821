// Angles as degrees, minutes and seconds of arc. The value is a number of
// degrees (a double or float); its text is degrees, the first separator,
// two-digit minutes, the second, two-digit seconds, then the seconds'
// decimals after the fourth separator (the decimal point) and last the
// third separator. The defaults are "°", "'", "\"", ".": 12°34'56.78".
// With "." and three empty texts the text is the surveyors' packed form
// DDD.MMSSss ("12.345678"); with " ", " ", "", "." it is "12 34 56.78".
//
// Decimals of the seconds: the flags' top four bits when the flags carry
// kTextFlagDecimals (0x08000000), else the class's own count.
#pragma once

#include <array>
#include <string_view>

#include "platform/framework/propclass/property_class.h"

class TDegreePropertyClass : public TPropertyClass {
 public:
  static constexpr int32_t kDefaultDecimals = 2;
  enum Separator { kAfterDegrees = 0, kAfterMinutes = 1, kAfterSeconds = 2, kDecimalPoint = 3 };

  // `flags` are kept for deriving classes (0: the usual form).
  explicit TDegreePropertyClass(uint32_t flags = 0, IMeasureUnit* unit = nullptr,
                                TPropertyDialogElemCreator* creator = nullptr);

  // The four texts in the order of Separator.
  void SetStrings(const YString& after_degrees, const YString& after_minutes, const YString& after_seconds,
                  const YString& decimal_point);
  void SetDefaultStrings();
  const YString& GetString(Separator which) const { return strings_[which]; }
  uint32_t GetDegreeFlags() const { return degree_flags_; }
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }
  int32_t GetDecimals() const { return decimals_; }

  // A degree value as text; KV_E_WRONG_VALUE_TYPE (as the plain class) for
  // a value that is no number, the empty text for an empty value.
  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  // Reads text in this class's form, or any form with separators that are
  // no digits ("12 34 56.78", "12°34'56.78\"", a plain "12.5" when the
  // first separator is not "."); E_INVALIDARG (value untouched) for text
  // that is no angle or minutes or seconds past 59. The empty text gives
  // the empty value.
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;

  // The two conversions on plain numbers.
  YString FormatDegrees(double degrees, int32_t decimals) const;
  bool ParseDegrees(std::string_view text, double& degrees) const;

 private:
  uint32_t degree_flags_;
  int32_t decimals_ = kDefaultDecimals;
  std::array<YString, 4> strings_;
};
