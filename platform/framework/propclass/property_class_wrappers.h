// Value-like wrappers over a property class and a measure unit, what module
// code calls to write a value as text or convert it to the shown unit.
#pragma once

#include "platform/framework/propclass/property_class.h"

// A unit's conversions; an empty wrapper (no unit) converts nothing and has
// no name.
class TComMeasureUnit {
 public:
  TComMeasureUnit() = default;
  TComMeasureUnit(IMeasureUnit* unit) : unit_(unit) {}
  IMeasureUnit* get() const { return unit_.Get(); }
  IMeasureUnit** operator&() { return &unit_; }
  explicit operator bool() const { return static_cast<bool>(unit_); }

  // Base units to the shown unit, and back. A zero scale converts nothing
  // rather than dividing by it.
  double to_unit(double value) const;
  double from_unit(double value) const;
  YString get_name() const;
  // Through the unit's metric face when it has one; otherwise unchanged.
  double to_metr(double value) const;
  double from_metr(double value) const;

 private:
  ComPtr<IMeasureUnit> unit_;
};

class TComPropertyClass {
 public:
  TComPropertyClass() = default;
  // Any object; empty unless it is a property class.
  explicit TComPropertyClass(IUnknown* property_class);
  // The class registered for property id of the factory's class.
  TComPropertyClass(IPropertyObjectFactory* factory, int32_t id);
  IPropertyClass* get() const { return class_.Get(); }
  explicit operator bool() const { return static_cast<bool>(class_); }

  // E_NOINTERFACE without a class.
  HRESULT as_text(YString& text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) const;
  HRESULT from_text(const YString& text, yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) const;
  // S_FALSE and an empty unit when the class shows values in none.
  HRESULT get_meas_unit(IUnknown* environment, TComMeasureUnit& unit) const;

 private:
  ComPtr<IPropertyClass> class_;
};
