/*
 * Writes and reads angles in the project's own unit, angle format and number of decimals. Text and
 * unit requests first go through RefreshOptions, which fetches the option objects of the root
 * environment; Hold then watches each new one and has OnOptionsChanged copy its value into cached
 * fields. ReceivePost updates those fields when a watched option changes and sends a post on.
 * FormatsAsDms decides from the cached unit and format whether TDegreePropertyClass or the plain
 * TPropertyClass does the conversion.
 */
#include "select/angle/angle_property_class.h"

#include <algorithm>

#include "framework/propobj/property_access.h"
#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/framework/object_environment.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"

namespace {

// The separator texts of the angle formats that write degrees, minutes and
// seconds (format 0 takes the class's default texts).
constexpr uint32_t kFormatDefault = 0, kFormatBlanks = 2, kFormatPacked = 3;
constexpr uint32_t kDecimalsShift = 28;
// Equals 0x0FFFFFFF, the flags below the four decimals bits.
constexpr uint32_t kLowFlags = (1u << kDecimalsShift) - 1;
// The text flags carry the decimals in their top four bits.
constexpr uint32_t kMostDecimals = 15;

// One COM object can have different pointers for different interfaces, so identity is decided by
// comparing the IUnknown each side returns. A null on either side is never a match.
bool IsObject(IUnknown* a, IPropertyObject* b) {
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_OF(IUnknown), ua.AsVoidOut());
  b->QueryInterface(IID_OF(IUnknown), ub.AsVoidOut());
  return ua.Get() == ub.Get();
}

}  // namespace

TAngularValuePropertyClass::TAngularValuePropertyClass(int32_t format_property_id, uint32_t degree_flags)
    : TDegreePropertyClass(degree_flags), format_property_id_(format_property_id) {
  KVCoCreateFastPropertyObjectSet(1, &watched_);
  if (watched_) events_.Attach(watched_.Get());
  TComObject<TScalePropertyMeasUnit>* unit = nullptr;
  if (SUCCEEDED(TComObject<TScalePropertyMeasUnit>::Create(&unit)))
    unit_ = ComPtr<TScalePropertyMeasUnit>::Adopt(unit);
  SetElemCreator(new TStdPropertyDialogElemCreator(this, true));
}

TAngularValuePropertyClass::~TAngularValuePropertyClass() {
  // Events are detached before the options are released, because ReceivePost reads these pointers.
  events_.DetachAll();
  unit_options_ = nullptr;
  format_options_ = nullptr;
  precision_options_ = nullptr;
}

// The angle format counts only while the unit is degrees; in other units the angle is a plain
// number whatever the format says.
bool TAngularValuePropertyClass::FormatsAsDms() const {
  return angular_unit_ == geo::kAngleDegrees &&
         (angle_format_ == kFormatDefault || angle_format_ == kFormatBlanks || angle_format_ == kFormatPacked);
}

int32_t TAngularValuePropertyClass::GetDecimalsPropertyId() const {
  return FormatsAsDms() ? kDmsDecimals : kNumberDecimals;
}

int32_t TAngularValuePropertyClass::GetAngularUnitIndex(IPropertyObject* unit_options) {
  const uint32_t index = ReadUlongSetting(unit_options, kUnitOptionsAngularUnit);
  // A stored index is outside input: past the table it is unknown.
  return index < static_cast<uint32_t>(geo::kAngularUnitCount) ? static_cast<int32_t>(index) : -1;
}

// An object already held is not read again. A null one empties the slot but leaves the values
// cached from the previous object in use.
void TAngularValuePropertyClass::Hold(ComPtr<IPropertyObject>& held, ComPtr<IPropertyObject> fetched) {
  if (held.Get() == fetched.Get()) return;
  // The member must be set before OnOptionsChanged runs, since that method tells the kind of
  // options by comparing its argument with the members.
  held = fetched;
  if (!held) return;
  if (watched_) watched_->insert(held.Get(), 0, nullptr, -1);
  OnOptionsChanged(held.Get());
}

void TAngularValuePropertyClass::RefreshOptions(IUnknown* environment) {
  ComPtr<IUnknown> root;
  if (environment != nullptr) KVCoGetRootEnvironment(environment, &root);
  // The shortcut needs the unit options as well as the same root: once ReceivePost has cleared
  // them, the next call fetches all three objects again.
  if (root.Get() == root_.Get() && unit_options_) return;
  root_ = root;
  ComPtr<IPropertyObject> units, precision, format;
  if (root_) {
    KVCoGetProjectOptions(root_.Get(), CLSID_HostUnitOptions, &units);
    KVCoGetProjectOptions(root_.Get(), CLSID_HostPrecisionOptions, &precision);
    KVCoGetProjectOptions(root_.Get(), CLSID_HostFormatOptions, &format);
  }
  Hold(unit_options_, units);
  Hold(format_options_, format);
  // Precision comes last because GetDecimalsPropertyId chooses the property from the unit and
  // format that the two calls above have just stored.
  Hold(precision_options_, precision);
}

void TAngularValuePropertyClass::OnOptionsChanged(IPropertyObject* options) {
  if (options == nullptr) return;
  if (options == unit_options_.Get()) {
    angular_unit_ = GetAngularUnitIndex(options);
    // The unknown index -1 must not reach the table. The scale is the inverse of the coefficient,
    // so a unit of pi/180 radians gives about 57.2958 units per radian. For an unknown unit the
    // old scale stays, but get_meas_unit does not hand it out.
    if (angular_unit_ != -1 && unit_)
      unit_->SetScaleLocked(1.0 / GeoCoordPoint::AngularUnitCoef[angular_unit_]);
  }
  if (options == format_options_.Get()) {
    angle_format_ = ReadUlongSetting(options, format_property_id_);
    // Any other format leaves the separators as they were, which does no harm because FormatsAsDms
    // then sends the text through the plain number path.
    if (angle_format_ == kFormatDefault) SetDefaultStrings();
    else if (angle_format_ == kFormatBlanks) SetStrings(" ", " ", "", ".");
    else if (angle_format_ == kFormatPacked) SetStrings(".", "", "", "");
  }
  // More decimals than the flags can carry are as many as they carry, not
  // that number modulo 16 (16 would give none).
  if (precision_options_ && options == precision_options_.Get())
    decimals_ = static_cast<int32_t>(std::min(ReadUlongSetting(options, GetDecimalsPropertyId()), kMostDecimals));
}

HRESULT TAngularValuePropertyClass::as_text(YString* text, const yq_com::bin_value& value,
                                            const _bin_value_descr& descr, uint32_t flags, IUnknown* environment) {
  RefreshOptions(environment);
  flags |= kTextFlagDecimals;
  // The mask drops whatever the caller had in the top four bits, so the project's decimals win:
  // with 3 decimals those bits become 0x30000000.
  if (decimals_ != -1) flags = (static_cast<uint32_t>(decimals_) << kDecimalsShift) | (flags & kLowFlags);
  return FormatsAsDms() ? TDegreePropertyClass::as_text(text, value, descr, flags, environment)
                        : TPropertyClass::as_text(text, value, descr, flags, environment);
}

HRESULT TAngularValuePropertyClass::from_text(const YString& text, yq_com::bin_value* value,
                                              const _bin_value_descr& descr, uint32_t flags, IUnknown* environment) {
  RefreshOptions(environment);
  // Makes the same choice as as_text, so text is read by the base class that writes it under the
  // current options.
  return FormatsAsDms() ? TDegreePropertyClass::from_text(text, value, descr, flags, environment)
                        : TPropertyClass::from_text(text, value, descr, flags, environment);
}

HRESULT TAngularValuePropertyClass::get_meas_unit(IUnknown* environment, IMeasureUnit** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  RefreshOptions(environment);
  // Callers share the class's single unit object and own one reference to it. A later change of
  // the project's unit therefore also changes the scale of units handed out before.
  if (angular_unit_ == -1 || !unit_) return S_FALSE;
  *out = static_cast<IMeasureUnit*>(unit_.Get());
  (*out)->AddRef();
  return S_OK;
}

HRESULT TAngularValuePropertyClass::ReceivePost(const TModifyPost& post) {
  IUnknown* object = post.GetObject();
  // A destroyed options object is only let go; the cached unit, format and decimals stay in use.
  if (post.IsAction(kActionDestroyed)) {
    if (IsObject(object, unit_options_.Get())) unit_options_ = nullptr;
    if (IsObject(object, format_options_.Get())) format_options_ = nullptr;
    if (IsObject(object, precision_options_.Get())) precision_options_ = nullptr;
    return S_OK;
  }
  ComPtr<IPropertyObject> changed;
  if (object != nullptr) object->QueryInterface(IID_OF(IPropertyObject), changed.AsVoidOut());
  if (!changed) return S_OK;
  // Unit options are recognised by class and not by pointer, so the change of an object not yet
  // held is also noticed. The root comparison below keeps another project's change from altering
  // this class's unit.
  if (changed->is_GUID(CLSID_HostUnitOptions) == S_OK && post.IsAction(kUnitOptionsAngularUnit)) {
    ComPtr<IUnknown> environment = KVCoGetObjectEnvironment(changed.Get()), root;
    if (environment) KVCoGetRootEnvironment(environment.Get(), &root);
    if (root && root.Get() == root_.Get()) {
      // The post may be of a unit options object this class has not held yet.
      if (changed.Get() != unit_options_.Get()) unit_options_ = changed;
      OnOptionsChanged(changed.Get());
    }
    // Sent whether or not the root matched, and with the changed object's environment; the format
    // and precision posts pass null.
    SendPost(environment.Get());
  } else if (changed.Get() == format_options_.Get() && post.IsAction(format_property_id_)) {
    OnOptionsChanged(changed.Get());
    SendPost(nullptr);
  } else if (precision_options_ && changed.Get() == precision_options_.Get() &&
             post.IsAction(GetDecimalsPropertyId())) {
    OnOptionsChanged(changed.Get());
    SendPost(nullptr);
  }
  return S_OK;
}

void TAngularValuePropertyClass::OnElementCreated(CDialogElement* elem) {
  // The cast picks out number fields and leaves other elements alone. No environment is at hand
  // here for a refresh, so the decimals are those last cached, or 2 if no precision options have
  // been read.
  if (auto* number = dynamic_cast<CDoubleDialogElem*>(elem)) number->SetSignsAfterPt(decimals_);
}

ComPtr<TCAnglePropClass> CreateAnglePropClass() {
  TComObject<TCAnglePropClass>* made = nullptr;
  if (FAILED(TComObject<TCAnglePropClass>::Create(&made))) return nullptr;
  // Adopt takes over the reference that Create hands out without adding another; a failed creation
  // returns null.
  return ComPtr<TCAnglePropClass>::Adopt(made);
}
