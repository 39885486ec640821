// A property class for GPS times (whole seconds, or seconds and
// nanoseconds) shown as calendar text "yyyy-MM-dd hh:mm:ss".
#pragma once

#include "platform/framework/propclass/property_class.h"

class TDateTimePropertyClass : public TPropertyClass {
 public:
  TDateTimePropertyClass() : TPropertyClass(nullptr, nullptr) {}

  // The step the time is shown in, in milliseconds: 1000 and more shows
  // whole seconds, less adds the fraction of a second.
  uint32_t m_Step = 1;

  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  // Reads "yyyy-MM-dd hh:mm:ss" (and a fraction for a time with
  // nanoseconds); the empty text is the empty value.
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;
};
