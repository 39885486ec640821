// Reading one value of an object through IPropertyObject and writing it as
// text for the dump, the same on every machine: numbers in the C locale,
// coordinates in their shortest exact form.
#pragma once

#include <optional>
#include <string>

#include "platform/framework/property_object.h"
#include "platform/framework/stored_value.h"

namespace kvhost {

// How a value is shown.
enum class ValueKind {
  kText,
  kNumber,  // as it is
  kLength,  // metres, four decimals
  kAngle,   // radians as stored, shown in degrees with six decimals
  kTime,    // a GPS time of whole seconds
  kTimeNS,  // a GPS time with nanoseconds
  kObject,  // the name of the object it refers to
};

// The value in the form the object's class declares for the property;
// nothing when the object holds none.
std::optional<TStoredBinValue> Stored(IPropertyObject* object, int32_t id);
// A number value (float, signed or unsigned of any width) as a double.
std::optional<double> NumberOf(const TStoredBinValue& value);

// The value as text; nothing when the object holds none.
std::optional<std::string> ValueText(IPropertyObject* object, int32_t id, ValueKind kind);

// A number in its shortest form that reads back to the same value.
std::string ExactNumber(double value);

// The coordinates the object holds (IGeoCoordPoint), as they are stored:
// "WGS84 lat 35.1608750388 lon 139.61383725278 deg, ellipsoidal height
// 70.1535 m"; nothing when it holds none.
std::optional<std::string> CoordinatesText(IPropertyObject* object);

}  // namespace kvhost
