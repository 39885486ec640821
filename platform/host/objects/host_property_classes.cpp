#include "platform/host/objects/host_property_classes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numbers>

#include "platform/framework/propclass/property_class.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/host_values.h"
#include "platform/objcore/gps_time.h"

namespace {

using namespace host_ids;
constexpr double kDegree = std::numbers::pi / 180.0;

// The options a text is written by, read from the environment at each
// writing (a user may change them between two reports).
struct ShownOptions {
  ComPtr<IPropertyObject> unit;      // the linear unit lengths are shown in; null: metres
  ComPtr<IPropertyObject> job_unit;  // the served job's own linear unit (its 31); null: metres
  uint32_t distance_decimals = 3;
  uint32_t dms_decimals = 5;
  uint32_t angle_decimals = 4;
  HostAngularUnit angular_unit = HostAngularUnit::kDms;
  int32_t time_mode = 0;
};

std::optional<int64_t> IntegerProperty(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  if (object == nullptr || FAILED(object->get_Value(id, &v, 0))) return std::nullopt;
  return ValueAsInteger(v);
}

ComPtr<IPropertyObject> Options(IUnknown* environment, REFCLSID clsid) {
  ComPtr<IPropertyObject> options;
  if (THostEnvironment::From(environment) != nullptr) KVCoGetProjectOptions(environment, clsid, &options);
  return options;
}

uint32_t Decimals(const std::optional<int64_t>& value, uint32_t fallback) {
  // More than 12 decimals says nothing about a surveyed value.
  return value && *value >= 0 && *value <= 12 ? static_cast<uint32_t>(*value) : fallback;
}

ShownOptions ReadOptions(IUnknown* environment) {
  ShownOptions o;
  if (environment == nullptr) return o;
  if (ComPtr<IPropertyObject> units = Options(environment, CLSID_HostUnitOptions)) {
    units->get_Object(kUnitOptionsLinearUnit, &o.unit, 0);
    if (auto angular = IntegerProperty(units.Get(), kUnitOptionsAngularUnit); angular && *angular >= 0 && *angular <= 3)
      o.angular_unit = static_cast<HostAngularUnit>(*angular);
  }
  if (THostEnvironment* host = THostEnvironment::From(environment); host != nullptr && host->Project() != nullptr)
    host->Project()->get_Object(kUnitOptionsLinearUnit, &o.job_unit, 0);
  if (!o.unit) o.unit = o.job_unit;
  if (ComPtr<IPropertyObject> precision = Options(environment, CLSID_HostPrecisionOptions)) {
    o.distance_decimals = Decimals(IntegerProperty(precision.Get(), kPrecisionDistanceDecimals), 3);
    o.dms_decimals = Decimals(IntegerProperty(precision.Get(), kPrecisionDmsDecimals), 5);
    o.angle_decimals = Decimals(IntegerProperty(precision.Get(), kPrecisionAngleDecimals), 4);
  }
  if (ComPtr<IPropertyObject> times = Options(environment, CLSID_HostTimeDisplayOptions))
    o.time_mode = static_cast<int32_t>(IntegerProperty(times.Get(), kTimeDisplayMode).value_or(0));
  return o;
}

ComPtr<IPropertyObject> MetersUnit() {
  ComPtr<IPropertyObjectSet> units;
  ComPtr<IPropertyObject> meters;
  if (SUCCEEDED(KVCoGetClassCollection(CLSID_HostMetricUnit, nullptr, &units)) && units)
    units->find_by_key(TStoredBinValue::Text("Meters"), &meters);
  return meters;
}

// Lengths and angles may come as integers too (a caller's whole number).
std::optional<double> ShownNumber(const yq_com::bin_value& value) {
  if (auto number = NumberOf(value)) return number;
  if (auto i = ValueAsInteger(value)) return static_cast<double>(*i);
  return std::nullopt;
}

// A measure unit of angles: its scale is units per radian.
class TAngleUnit : public TComObjectRoot, public IMeasureUnit {
 public:
  TAngleUnit(const char* name, double per_radian) : name_(name), per_radian_(per_radian) {}
  virtual ~TAngleUnit() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IMeasureUnit>(this, iid, ppv); }
  YString get_name() override { return name_; }
  double get_scale() override { return per_radian_; }

 private:
  YString name_;
  double per_radian_;
};

IMeasureUnit* AngleUnit(HostAngularUnit unit) {
  auto make = [](const char* name, double per_radian) -> IMeasureUnit* {
    TComObject<TAngleUnit>* made = nullptr;
    TComObject<TAngleUnit>::Create(&made, name, per_radian);
    return made;  // kept for the process
  };
  static IMeasureUnit* const gons = make("gon", 200.0 / std::numbers::pi);
  static IMeasureUnit* const mils = make("mil", 3200.0 / std::numbers::pi);
  static IMeasureUnit* const radians = make("rad", 1.0);
  switch (unit) {
    case HostAngularUnit::kGons: return gons;
    case HostAngularUnit::kMils: return mils;
    case HostAngularUnit::kRadians: return radians;
    default: return nullptr;
  }
}

class THostShownClass : public TPropertyClass {
 public:
  explicit THostShownClass(HostShown shown) : shown_(shown) {}

  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override {
    if (text == nullptr) return E_POINTER;
    if (value.GetType() == kBinNone || value.GetData() == nullptr) {
      text->clear();
      return S_OK;
    }
    switch (shown_) {
      case HostShown::kLength:
      case HostShown::kJobLength: {
        const auto number = ShownNumber(value);
        if (!number) break;
        const ShownOptions o = ReadOptions(environment);
        double shown = *number;
        if (shown_ == HostShown::kLength && o.unit)
          if (ComPtr<IMetricUnit> unit = o.unit.As<IMetricUnit>()) shown = unit->from_metr(shown);
        *text = FormatFixedDecimals(shown, o.distance_decimals);
        return S_OK;
      }
      case HostShown::kAngle:
      case HostShown::kAngleDegrees: {
        const auto number = ShownNumber(value);
        if (!number) break;
        const ShownOptions o = ReadOptions(environment);
        const double radians = shown_ == HostShown::kAngle ? *number : *number * kDegree;
        *text = FormatAngle(radians, o.angular_unit, o.dms_decimals, o.angle_decimals);
        return S_OK;
      }
      case HostShown::kScale: {
        const auto number = ShownNumber(value);
        if (!number) break;
        *text = FormatFixedDecimals(*number, 8);
        return S_OK;
      }
      case HostShown::kTime: {
        const _bin_value_descr d = value.GetDescr();
        if (d.type != kBinRecord || (d.size != 4 && d.size != 8)) break;
        uint32_t seconds = 0;
        std::memcpy(&seconds, value.GetData(), sizeof seconds);  // a TGPSTimeNS starts with its seconds
        *text = TGPSTime(seconds).AsString(3, ReadOptions(environment).time_mode, "yyyy-MM-dd", "HH:mm:ss");
        return S_OK;
      }
      case HostShown::kGpsMethod:
      case HostShown::kOccupationMethod:
      case HostShown::kGpsSolution:
      case HostShown::kAdjustment:
      case HostShown::kTsKind: {
        const auto number = ValueAsInteger(value);
        if (!number) break;
        const auto v = static_cast<uint32_t>(*number);
        *text = shown_ == HostShown::kGpsMethod          ? GpsMethodText(v)
                : shown_ == HostShown::kOccupationMethod ? OccupationMethodText(v)
                : shown_ == HostShown::kGpsSolution      ? GpsSolutionText(v)
                : shown_ == HostShown::kAdjustment  ? AdjustmentStateText(v)
                                                    : TsObservationKindText(v);
        return S_OK;
      }
      default: break;
    }
    return TPropertyClass::as_text(text, value, descr, flags, environment);
  }

  HRESULT get_meas_unit(IUnknown* environment, IMeasureUnit** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (shown_ == HostShown::kLength || shown_ == HostShown::kJobLength) {
      // The point's coordinates are held in the job's own unit.
      const ShownOptions o = ReadOptions(environment);
      ComPtr<IPropertyObject> unit = shown_ == HostShown::kLength ? o.unit : o.job_unit;
      if (!unit) unit = MetersUnit();
      if (unit && SUCCEEDED(unit->QueryInterface(IID_OF(IMeasureUnit), reinterpret_cast<void**>(out))) && *out)
        return S_OK;
      return S_FALSE;
    }
    if (shown_ == HostShown::kAngle || shown_ == HostShown::kAngleDegrees) {
      if (IMeasureUnit* unit = AngleUnit(ReadOptions(environment).angular_unit)) {
        unit->AddRef();
        *out = unit;
        return S_OK;
      }
    }
    return S_FALSE;
  }

 private:
  HostShown shown_;
};

constexpr size_t kShownKinds = static_cast<size_t>(HostShown::kTsKind) + 1;

}  // namespace

IUnknown* HostPropertyClassOf(HostShown shown) {
  static IUnknown* const* const classes = [] {
    static IUnknown* made[kShownKinds] = {};
    for (size_t i = 1; i < kShownKinds; ++i) {
      TComObject<THostShownClass>* c = nullptr;
      if (TComObject<THostShownClass>::Create(&c, static_cast<HostShown>(i)) == S_OK)
        made[i] = static_cast<IPropertyClass*>(c);  // kept for the process
    }
    return made;
  }();
  const auto i = static_cast<size_t>(shown);
  return i < kShownKinds ? classes[i] : nullptr;
}

YString FormatFixedDecimals(double value, uint32_t decimals) {
  if (!std::isfinite(value)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals > 12 ? 12 : decimals), value);
  YString s = text;
  // A negative value that rounds to zero is zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == YString::npos) s.erase(0, 1);
  return s;
}

YString FormatDms(double degrees, uint32_t second_decimals) {
  if (!std::isfinite(degrees)) return {};
  if (second_decimals > 9) second_decimals = 9;
  const bool negative = degrees < 0;
  // Whole units of the last decimal of the second, so that rounding
  // carries into minutes and degrees (59.999995" never shows as 60").
  const double unit = std::pow(10.0, second_decimals);
  const double total = std::round(std::fabs(degrees) * 3600.0 * unit);
  const double per_minute = 60.0 * unit, per_degree = 3600.0 * unit;
  const double whole_degrees = std::floor(total / per_degree);
  const double rest = total - whole_degrees * per_degree;
  const double minutes = std::floor(rest / per_minute);
  const double seconds = (rest - minutes * per_minute) / unit;
  char text[96];
  const int width = second_decimals == 0 ? 2 : static_cast<int>(second_decimals) + 3;
  std::snprintf(text, sizeof text, "%s%.0f\u00B0%02.0f'%0*.*f\"", negative && total != 0 ? "-" : "", whole_degrees,
                minutes, width, static_cast<int>(second_decimals), seconds);
  return text;
}

YString FormatAngle(double radians, HostAngularUnit unit, uint32_t dms_decimals, uint32_t decimals) {
  switch (unit) {
    case HostAngularUnit::kGons: return FormatFixedDecimals(radians * 200.0 / std::numbers::pi, decimals);
    case HostAngularUnit::kMils: return FormatFixedDecimals(radians * 3200.0 / std::numbers::pi, decimals);
    case HostAngularUnit::kRadians: return FormatFixedDecimals(radians, decimals);
    default: return FormatDms(radians / kDegree, dms_decimals);
  }
}

YString GpsMethodText(uint32_t method) {
  switch (method) {
    case 1: return "PP Static";
    case 2: return "RTK Topo";
    case 5: return "PP Kinematic";
    case 6: return "RTK AutoTopo";
    case 9: return "PP Stop";
    case 13: return "PP Go";
    default: return std::to_string(method);
  }
}

YString OccupationMethodText(uint32_t method) {
  static constexpr const char* kMethods[] = {"Base", "Topo",       "Autotopo", "Static", "Kinematic",
                                             "Stop", "Go",         "Standalone", "Code"};
  if (method < std::size(kMethods)) return kMethods[method];
  return "Method " + std::to_string(method);
}

YString GpsSolutionText(uint32_t solution) {
  if ((solution & 0xF0) == 0xF0) return "failed";
  if ((solution & 0xFF) == 0) return "none";
  YString text;
  switch (solution & 0x0C) {
    case 0x0C: text = "fixed"; break;
    case 0x04: case 0x08: text = "float"; break;
    default: break;
  }
  const char* frequency = nullptr;
  switch (solution & 0xF0) {
    case 0x10: frequency = "L1"; break;
    case 0x20: frequency = "L2"; break;
    case 0x30: frequency = "widelane"; break;
    case 0x50: frequency = "L1L2C"; break;
    case 0x60: frequency = "code"; break;
    case 0x90: frequency = "phase difference"; break;
    default: frequency = "L1L2"; break;
  }
  if (!text.empty()) text += ", ";
  text += frequency;
  if (solution & 0x1000) text += ", laser aided";
  return text;
}

YString AdjustmentStateText(uint32_t state) {
  switch (state & 0x3F) {
    case 0: return "not adjusted";
    case 1: return "adjusted";
    case 2: return "disabled from adjustment";
    case 4: return "auto-rejected";
    default: return std::to_string(state);
  }
}

YString TsObservationKindText(uint32_t kind) {
  static const char* const kTargets[] = {"sideshot", "backsight", "foresight", "check backsight"};
  static const char* const kOffsets[] = {nullptr,          "side offset", "centre offset", "vertical offset",
                                         "line offset",    "plane offset", "corner offset", "horizontal and vertical offset"};
  YString text = kTargets[kind & 0x03];
  if (kind & 0x08) text += ", horizontal resection";
  if (kind & 0x10) text += ", height resection";
  if (const char* offset = kOffsets[(kind >> 5) & 0x07]) {
    text += ", ";
    text += offset;
  }
  return text;
}
