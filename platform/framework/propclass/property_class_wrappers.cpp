#include "platform/framework/propclass/property_class_wrappers.h"

double TComMeasureUnit::to_unit(double value) const {
  if (!unit_) return value;
  const double scale = unit_->get_scale();
  return scale != 0 ? value * scale : value;
}

double TComMeasureUnit::from_unit(double value) const {
  if (!unit_) return value;
  const double scale = unit_->get_scale();
  return scale != 0 ? value / scale : value;
}

YString TComMeasureUnit::get_name() const { return unit_ ? unit_->get_name() : YString(); }

double TComMeasureUnit::to_metr(double value) const {
  ComPtr<IMetricUnit> metric = unit_.As<IMetricUnit>();
  return metric ? metric->to_metr(value) : value;
}

double TComMeasureUnit::from_metr(double value) const {
  ComPtr<IMetricUnit> metric = unit_.As<IMetricUnit>();
  return metric ? metric->from_metr(value) : value;
}

TComPropertyClass::TComPropertyClass(IUnknown* property_class) {
  if (property_class != nullptr) property_class->QueryInterface(IID_OF(IPropertyClass), class_.AsVoidOut());
}

TComPropertyClass::TComPropertyClass(IPropertyObjectFactory* factory, int32_t id)
    : TComPropertyClass(factory != nullptr ? factory->get_class(id) : nullptr) {}

HRESULT TComPropertyClass::as_text(YString& text, const yq_com::bin_value& value, const _bin_value_descr& descr,
                                   uint32_t flags, IUnknown* environment) const {
  if (!class_) return E_NOINTERFACE;
  return class_->as_text(&text, value, descr, flags, environment);
}

HRESULT TComPropertyClass::from_text(const YString& text, yq_com::bin_value& value, const _bin_value_descr& descr,
                                     uint32_t flags, IUnknown* environment) const {
  if (!class_) return E_NOINTERFACE;
  return class_->from_text(text, &value, descr, flags, environment);
}

HRESULT TComPropertyClass::get_meas_unit(IUnknown* environment, TComMeasureUnit& unit) const {
  unit = TComMeasureUnit();
  if (!class_) return S_FALSE;
  return class_->get_meas_unit(environment, &unit);
}
