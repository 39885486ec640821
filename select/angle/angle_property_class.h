// Angles as the project shows them: in the project's angular unit, as
// degrees, minutes and seconds in one of its angle formats or as a plain
// number, with its number of decimals. The class follows changes of the
// project's unit, format and precision options while it lives.
#pragma once

#include <mutex>

#include "platform/dialogs/dialog_com_element.h"
#include "platform/framework/posts.h"
#include "platform/framework/propclass/degree_property_class.h"
#include "platform/framework/property_object.h"

// The unit an angle class gives: its scale is units per radian.
class TScalePropertyMeasUnit : public TComObjectRoot, public TScalePropertyMeasUnitImpl {
 public:
  TScalePropertyMeasUnit() = default;
  virtual ~TScalePropertyMeasUnit() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IMeasureUnit>(this, iid, ppv);
  }
  double get_scale() override {
    std::lock_guard<std::mutex> lock(scale_lock_);
    return TScalePropertyMeasUnitImpl::get_scale();
  }
  void SetScaleLocked(double scale) {
    std::lock_guard<std::mutex> lock(scale_lock_);
    SetScale(scale);
  }

 private:
  std::mutex scale_lock_;
};

class TAngularValuePropertyClass : public TDegreePropertyClass, public TPOPostTarget, public TStdDialogElemHook {
 public:
  static constexpr int32_t kUnitOptionsAngularUnit = 32;
  static constexpr int32_t kDmsDecimals = 43, kNumberDecimals = 44;

  TAngularValuePropertyClass(int32_t format_property_id, uint32_t degree_flags);
  ~TAngularValuePropertyClass() override;

  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;
  // The project's angular unit; S_FALSE and null while it is unknown.
  HRESULT get_meas_unit(IUnknown* environment, IMeasureUnit** out) override;

  // The options object's values as they are now.
  virtual void OnOptionsChanged(IPropertyObject* options);
  // The unit options' angular unit; -1 (unknown) for an index outside the
  // table of angular units.
  virtual int32_t GetAngularUnitIndex(IPropertyObject* unit_options);
  virtual int32_t GetDecimalsPropertyId() const;
  bool FormatsAsDms() const;
  int32_t AngularUnitIndex() const { return angular_unit_; }
  int32_t Decimals() const { return decimals_; }

  HRESULT ReceivePost(const TModifyPost& post) override;
  // A number field made for the class shows the project's decimals.
  void OnElementCreated(CDialogElement* elem) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IPropertyClass*>(this); }

 private:
  void RefreshOptions(IUnknown* environment);
  void Hold(ComPtr<IPropertyObject>& held, ComPtr<IPropertyObject> fetched);

  ComPtr<IPropertyObject> unit_options_, format_options_, precision_options_;
  ComPtr<IUnknown> root_;
  int32_t angular_unit_ = -1;
  uint32_t angle_format_ = 0;
  int32_t format_property_id_;
  int32_t decimals_ = 2;
  ComPtr<TScalePropertyMeasUnit> unit_;
  ComPtr<IPropertyObjectSet> watched_;
  TPropertyObjectEventsImpl events_{this};
};

// Bound to the project's vertical-angle format option (format options
// property 35).
class TVerAngularValuePropertyClass : public TAngularValuePropertyClass {
 public:
  static constexpr int32_t kVerticalAngleFormat = 35;
  TVerAngularValuePropertyClass() : TAngularValuePropertyClass(kVerticalAngleFormat, 0) {}
};

// What a dialog makes for its angle fields, one reference taken.
class TCAnglePropClass : public TVerAngularValuePropertyClass {};
ComPtr<TCAnglePropClass> CreateAnglePropClass();
