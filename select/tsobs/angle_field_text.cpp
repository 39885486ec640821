/*
 * Converts angles between radians and the text of an input field. Both directions build a
 * short-lived angle class and ask it for the environment's unit. Without a unit, the number in the
 * text is taken as radians.
 */
#include "select/tsobs/angle_field_text.h"

#include <cstring>

#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/stored_value.h"
#include "select/angle/angle_property_class.h"

namespace kvselect {
namespace {

constexpr _bin_value_descr kDouble{kBinFloat, 8, 1};

// One angle class per use, released after it, with the unit it gives for
// the environment.
struct TAngleText {
  explicit TAngleText(IUnknown* environment) : made(CreateAnglePropClass()) {
    if (made) {
      angle = TComPropertyClass(static_cast<IPropertyClass*>(made.Get()));
      angle.get_meas_unit(environment, unit);
    }
  }
  ComPtr<TCAnglePropClass> made;
  TComPropertyClass angle;
  TComMeasureUnit unit;
};

}  // namespace

YString AngleFieldText(IUnknown* environment, double radians) {
  TAngleText a(environment);
  if (!a.made) return YString();
  const double shown = a.unit ? a.unit.to_unit(radians) : radians;
  YString text;
  if (FAILED(a.angle.as_text(text, TStoredBinValue::Of(kBinFloat, shown), kDouble, 0, environment))) return YString();
  return text;
}

bool ReadAngleFieldText(IUnknown* environment, const YString& text, double& radians) {
  TAngleText a(environment);
  if (!a.made) return false;
  TStoredBinValue value = TStoredBinValue::Of(kBinFloat, 0.0);
  // Anything but S_OK counts as unreadable, other success codes included. The caller's value is
  // assigned only after all checks, so a failed read leaves it unchanged.
  if (a.angle.from_text(text, value, kDouble, 0, environment) != S_OK) return false;
  if (value.GetByteSize() != sizeof(double)) return false;  // an empty text gives no angle
  double read = 0;
  std::memcpy(&read, value.GetData(), sizeof read);
  radians = a.unit ? a.unit.from_unit(read) : read;
  return true;
}

}  // namespace kvselect
