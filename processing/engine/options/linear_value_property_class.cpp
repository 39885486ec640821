#include "processing/engine/options/linear_value_property_class.h"

#include "framework/values/typed_value.h"
#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/proxy_element.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/unit_options_units.h"

TLinearValuePropertyClass::TLinearValuePropertyClass(Kind kind, uint32_t decimals_property)
    : decimals_property_(decimals_property), kind_(kind) {
  SetElemCreator(new TStdPropertyDialogElemCreator(this, true));
}

TLinearValuePropertyClass::~TLinearValuePropertyClass() { events_.DetachAll(); }

// Listened to directly: a set would let go of a destroyed object before it
// tells its end.
void TLinearValuePropertyClass::Watch(IPropertyObject* object) {
  if (object != nullptr) events_.Attach(object);
}

void TLinearValuePropertyClass::Unwatch(IPropertyObject* object) {
  if (object != nullptr) events_.Detach(object);
}

void TLinearValuePropertyClass::ReadDecimals() {
  TBinValue<unsigned long> decimals(0u);
  if (!precision_ || precision_->get_Value(static_cast<int32_t>(decimals_property_), &decimals, 0) != S_OK)
    decimals = TBinValue<unsigned long>(0u);
  decimals_ = static_cast<int32_t>(decimals.Get());
}

void TLinearValuePropertyClass::RefreshOptions(IUnknown* environment) {
  ComPtr<IUnknown> root;
  KVCoGetRootEnvironment(environment, &root);
  if (root && root.Get() == root_.Get() && units_) return;
  root_ = root;
  IUnknown* asked = environment != nullptr ? environment : root.Get();
  ComPtr<IPropertyObject> units, precision;
  KVCoGetProjectOptions(asked, CLSID_HostUnitOptions, &units);
  KVCoGetProjectOptions(asked, CLSID_HostPrecisionOptions, &precision);
  if (units.Get() != units_.Get()) {
    Unwatch(units_.Get());
    units_ = units;
    Watch(units_.Get());
  }
  if (precision.Get() != precision_.Get()) {
    Unwatch(precision_.Get());
    precision_ = precision;
    if (precision_) {
      Watch(precision_.Get());
      ReadDecimals();
    }
  }
}

HRESULT TLinearValuePropertyClass::get_meas_unit(IUnknown* environment, IMeasureUnit** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  RefreshOptions(environment);
  if (!units_) return S_FALSE;
  ComPtr<IPropertyObject> unit;
  units_->get_Object(kUnitOptionsLinearUnit, &unit, 0);
  if (unit && kind_ != kDistance) {
    ComPtr<IPropertyObject> sub;
    unit->get_Object(kind_ == kSecondUnit ? 35 : 36, &sub, 0);
    unit = sub;
  }
  if (!unit) return S_FALSE;
  unit->QueryInterface(IID_OF(IMeasureUnit), reinterpret_cast<void**>(out));
  return *out != nullptr ? S_OK : S_FALSE;
}

HRESULT TLinearValuePropertyClass::as_text(YString* text, const yq_com::bin_value& value,
                                           const _bin_value_descr& descr, uint32_t flags, IUnknown* environment) {
  RefreshOptions(environment);
  return TPropertyClass::as_text(text, value, descr, MakeDecimalsFlags(flags, static_cast<uint32_t>(decimals_)),
                                 environment);
}

HRESULT TLinearValuePropertyClass::ReceivePostC(const TModifyPost& post) {
  IUnknown* object = post.GetObject();
  auto is = [object](const ComPtr<IPropertyObject>& cached) {
    return cached && object == static_cast<IUnknown*>(cached.Get());
  };
  if (post.GetAction() == kActionDestroyed) {
    if (is(units_)) {
      Unwatch(units_.Get());
      units_.Reset();
    }
    if (is(precision_)) {
      Unwatch(precision_.Get());
      precision_.Reset();
    }
    return S_OK;
  }
  if (post.GetAction() == kUnitOptionsLinearUnit && object != nullptr) {
    ComPtr<IUnitOptionsUnits> units;
    object->QueryInterface(IID_OF(IUnitOptionsUnits), units.AsVoidOut());
    ComPtr<IUnknown> unit;
    if (units && units->GetLinearUnit(&unit) == S_OK && unit) SendPost(unit.Get());
    return S_OK;
  }
  if (is(precision_) && post.GetAction() == static_cast<int32_t>(decimals_property_)) {
    ReadDecimals();
    SendPost(nullptr);
  }
  return S_OK;
}

void TLinearValuePropertyClass::OnElementCreated(CDialogElement* elem) {
  if (auto* editor = dynamic_cast<CProxyDialogElem*>(elem)) elem = editor->GetElement();
  if (elem == nullptr || !elem->IsClassOf("CDoubleDialogElem")) return;
  auto* field = static_cast<CDoubleDialogElem*>(elem);
  field->SetDecimals(decimals_);
  field->SetTextLimit(static_cast<size_t>(decimals_) + 20);
}
