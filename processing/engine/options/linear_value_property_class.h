// Property classes of lengths and other linear values: they show a value
// in the project's linear unit with the project's number of decimals, and
// tell their dialogs when either changes.
#pragma once

#include "platform/dialogs/dialog_com_element.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/wrappers.h"

// The precision options' property that holds the decimals of distances.
inline constexpr uint32_t kDistanceDecimalsProperty = 40;

class TLinearValuePropertyClass : public TPropertyClass, public TPOPostTarget, public TStdDialogElemHook {
 public:
  // Kinds of linear value: 1 a distance (the linear unit itself), 2 and 3
  // the unit's sub-units (its objects 35 and 36).
  enum Kind : int32_t { kDistance = 1, kSecondUnit = 2, kThirdUnit = 3 };

  TLinearValuePropertyClass(Kind kind, uint32_t decimals_property);
  ~TLinearValuePropertyClass() override;

  // The unit of the project's units options: S_FALSE and null without
  // them or without a unit of this kind.
  HRESULT get_meas_unit(IUnknown* environment, IMeasureUnit** out) override;
  // The framework's text with the project's number of decimals.
  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;

  // Posts of the watched options: a changed linear unit or number of
  // decimals is passed on as a post of the class; a destroyed options
  // object is forgotten and fetched again when next needed.
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IPropertyClass*>(this); }

  // The class's own creator lays out a number field with the class's
  // decimals (and their text limit).
  void OnElementCreated(CDialogElement* elem) override;

  int32_t GetDecimals() const { return decimals_; }
  Kind GetLinearKind() const { return kind_; }
  IPropertyObject* CachedUnitsOptions() const { return units_.Get(); }
  IPropertyObject* CachedPrecisionOptions() const { return precision_.Get(); }

 private:
  // Fetches the project's units and precision options once per root
  // environment (again after one of them was forgotten).
  void RefreshOptions(IUnknown* environment);
  void ReadDecimals();
  void Watch(IPropertyObject* object);
  void Unwatch(IPropertyObject* object);

  uint32_t decimals_property_;
  int32_t decimals_ = 5;
  Kind kind_;
  ComPtr<IPropertyObject> units_;
  ComPtr<IPropertyObject> precision_;
  ComPtr<IUnknown> root_;
  // Listens to the two options objects.
  TPropertyObjectEventsImpl events_{this};
};

class TDistLinearValuePropertyClass : public TLinearValuePropertyClass {
 public:
  TDistLinearValuePropertyClass() : TLinearValuePropertyClass(kDistance, kDistanceDecimalsProperty) {}
};
