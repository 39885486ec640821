/*
 * Turns single properties and coordinates of an object into text. ValueText fetches a value
 * through Stored, passes numbers on to NumberOf and formats the result by the kind asked for;
 * links to other objects and coordinates are read by routes of their own. A value that is absent,
 * or of a type that does not fit, comes back as nullopt, and the caller has to test for it. No
 * state is kept between calls.
 */
#include "tools/kvhost/object_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/framework/stored_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/objcore/gps_time.h"

namespace kvhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Degrees to eleven decimals (a micrometre on the ground), without
// trailing zeros.
std::string Degrees(double radians) {
  std::string text = Fixed(radians * 180.0 / kPi, 11);
  while (text.back() == '0') text.pop_back();
  // The loop stops at the point, so it cannot eat the zeros of a whole number: "450.00000000000"
  // becomes "450." and then "450".
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string AngularUnitName(int32_t unit) {
  switch (unit) {
    case geo::kAngleGons: return "gon";
    case geo::kAngleRadians: return "rad";
    default: return "deg";
  }
}

std::string SystemName(IGeoCoordSystem* system) {
  if (system == nullptr) return "no system";
  ComPtr<IPropertyObject> object;
  if (SUCCEEDED(system->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) && object) {
    // The descriptor asks for text, and property 1 is read as the name, as ValueText does for a
    // linked object.
    TStoredBinValue name({kBinText, 0, 1}, nullptr);
    if (object->get_Value(1, &name, 0) == S_OK && name.GetData() != nullptr)
      return static_cast<const char*>(name.GetData());
  }
  return "unnamed system";
}

// A linear unit by its symbol, so a length reads the same whichever unit
// object the coordinates carry ("Meters" is "m"); a unit of no other known
// length by its own name.
std::string LinearUnitSymbol(IMetricUnit* unit) {
  if (unit == nullptr) return "m";
  // The unit is known by how many metres one of it makes, not by its name.
  const double metres = unit->to_metr(1.0);
  struct Known {
    double metres;
    const char* symbol;
  };
  // The two feet differ by about 6e-7 m, so a tolerance of 1e-12 absorbs rounding and still tells
  // them apart.
  for (const Known& known : {Known{1.0, "m"}, Known{0.3048, "ft"}, Known{1200.0 / 3937.0, "US ft"}})
    if (std::fabs(metres - known.metres) < 1e-12) return known.symbol;
  return unit->get_name();
}

}  // namespace

std::optional<TStoredBinValue> Stored(IPropertyObject* object, int32_t id) {
  IPropertyObjectFactory* factory = object->GetMapFactory();
  _bin_value_descr descr{};
  // The declared type comes first, because the value is built from this descriptor before the
  // object fills it.
  if (factory == nullptr || factory->get_PropType(id, &descr) != S_OK || descr.type == kBinNone) return std::nullopt;
  TStoredBinValue value(descr, nullptr);
  // Only S_OK counts: another success code, or a value without data, is taken as no value.
  if (object->get_Value(id, &value, 0) != S_OK || value.GetData() == nullptr) return std::nullopt;
  return value;
}

std::optional<double> NumberOf(const TStoredBinValue& value) {
  const void* data = value.GetData();
  switch (value.GetType()) {
    case kBinFloat:
      if (value.GetSize() == sizeof(float)) {
        float f;
        std::memcpy(&f, data, sizeof f);
        return f;
      }
      if (value.GetSize() == sizeof(double)) {
        double d;
        std::memcpy(&d, data, sizeof d);
        return d;
      }
      return std::nullopt;
    case kBinSigned:
    case kBinUnsigned: {
      int64_t v = 0;
      const uint32_t size = value.GetSize();
      // More than eight bytes would overrun the integer the value is copied into, and a size of
      // zero holds no number.
      if (size == 0 || size > sizeof v) return std::nullopt;
      uint64_t bits = 0;
      std::memcpy(&bits, data, size);
      // A narrow negative number needs its upper bytes filled with ones: -2 in two bytes is
      // 0xFFFE, whose top bit is set, so the upper 48 bits are set too. Eight bytes skip this,
      // since a shift by 64 is undefined.
      if (value.GetType() == kBinSigned && size < sizeof v && (bits >> (size * 8 - 1)) != 0)
        bits |= ~uint64_t{0} << (size * 8);
      v = static_cast<int64_t>(bits);
      // Unsigned values convert from the raw bits, so those of 2^63 and more stay positive. Whole
      // numbers beyond 2^53 may be rounded, as a double holds no more digits.
      return value.GetType() == kBinUnsigned ? static_cast<double>(bits) : static_cast<double>(v);
    }
    default:
      return std::nullopt;
  }
}


std::string ExactNumber(double value) {
  char text[64];
  // Without a precision to_chars writes the shortest text that reads back the same, whatever the
  // locale. It adds no terminator, so the end comes from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::optional<std::string> ValueText(IPropertyObject* object, int32_t id, ValueKind kind) {
  // A link is followed with get_Object and shown by its target's name, so it is dealt with before
  // Stored is asked.
  if (kind == ValueKind::kObject) {
    ComPtr<IPropertyObject> target;
    if (object->get_Object(id, &target, 0) != S_OK || !target) {
      // A link that keeps a name nothing answered (an antenna the job
      // names but does not hold) shows that name, as the link reads it.
      TStoredBinValue kept({kBinText, 0, 1}, nullptr);
      if (object->get_Value(id, &kept, 0) != S_OK || kept.GetType() != kBinText || kept.GetData() == nullptr)
        return std::nullopt;
      return std::string(static_cast<const char*>(kept.GetData()));
    }
    TStoredBinValue name({kBinText, 0, 1}, nullptr);
    if (target->get_Value(1, &name, 0) != S_OK || name.GetData() == nullptr) return std::nullopt;
    return std::string(static_cast<const char*>(name.GetData()));
  }
  const std::optional<TStoredBinValue> value = Stored(object, id);
  if (!value) return std::nullopt;
  switch (kind) {
    case ValueKind::kText:
      if (value->GetType() != kBinText) return std::nullopt;
      return std::string(static_cast<const char*>(value->GetData()));
    case ValueKind::kTime:
    case ValueKind::kTimeNS: {
      if (value->GetType() != kBinRecord) return std::nullopt;
      uint32_t words[2] = {0, 0};
      // The stored size decides the form, not the kind asked for: four bytes are whole seconds,
      // eight are seconds followed by nanoseconds.
      if (value->GetByteSize() == 4) {
        std::memcpy(words, value->GetData(), 4);
        return TGPSTime(words[0]).AsString();
      }
      if (value->GetByteSize() != 8) return std::nullopt;
      std::memcpy(words, value->GetData(), 8);
      return TGPSTimeNS(words[0], words[1]).AsString();
    }
    default:
      break;
  }
  const std::optional<double> number = NumberOf(*value);
  if (!number) return std::nullopt;
  if (kind == ValueKind::kLength) return Fixed(*number, 4) + " m";
  // 0.5 rad reads "28.647890 deg".
  if (kind == ValueKind::kAngle) return Fixed(*number * 180.0 / kPi, 6) + " deg";
  return ExactNumber(*number);
}

std::optional<std::string> CoordinatesText(IPropertyObject* object) {
  ComPtr<IGeoCoordPoint> holder;
  if (FAILED(object->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) || !holder) return std::nullopt;
  GeoCoordPoint point;
  // A point with no coordinate present is treated as no point at all.
  if (holder->ReadCoordPoint(0, &point) != S_OK || point.GetPresent() == 0) return std::nullopt;
  const std::string linear = LinearUnitSymbol(point.GetUnit());
  const std::string angular = AngularUnitName(point.GetAngularUnit());
  const bool orthometric = (point.GetFlags() & geo::kOrthometricHeight) != 0;
  struct Axis {
    const char* label;
    bool angle;
  };
  // The labels stand in the order of the coordinate indexes, since the loop below uses one index
  // for both.
  const Axis geodetic[] = {{"lat", true}, {"lon", true}, {orthometric ? "height" : "ellipsoidal height", false}};
  const Axis grid[] = {{"north", false}, {"east", false}, {orthometric ? "height" : "ellipsoidal height", false}};
  const Axis cartesian[] = {{"X", false}, {"Y", false}, {"Z", false}};
  const Axis* axes = point.IsEllipsoidal() ? geodetic : point.IsGrid() ? grid : cartesian;
  // The angles with their unit, then the lengths with theirs. Angles
  // stored in radians are shown in degrees too, as a surveyor reads them.
  const bool radians = point.GetAngularUnit() == geo::kAngleRadians;
  std::string angles, degrees, lengths;
  for (int i = 0; i < GeoCoordPoint::kDirections; ++i) {
    // An absent coordinate is left out with its label, so a point may show only its height.
    if (!point.GetCoordPresent(i)) continue;
    std::string& part = axes[i].angle ? angles : lengths;
    part += std::string(" ") + axes[i].label + " " + ExactNumber(point.GetCoord(i));
    // Each part starts with a blank; the first one here is dropped again when the bracket is
    // written.
    if (axes[i].angle && radians) degrees += " " + Degrees(point.GetCoord(i));
  }
  // With all coordinates present a point in radians reads "NAME lat 0.5 lon 1 rad (28.64788975654
  // 57.29577951308 deg), height 12.5 m".
  std::string text = SystemName(point.GetSystem());
  if (!angles.empty()) {
    text += angles + " " + angular;
    if (!degrees.empty()) text += " (" + degrees.substr(1) + " deg)";
    if (!lengths.empty()) text += ",";
  }
  if (!lengths.empty()) text += lengths + " " + linear;
  return text;
}

}  // namespace kvhost
