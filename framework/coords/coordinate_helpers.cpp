#include "framework/coords/coordinate_helpers.h"

#include <algorithm>
#include <atomic>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/framework/object_sets.h"
#include "platform/geo/geo_classes.h"

namespace {

constexpr int32_t kPropBaseSystem = 8;
constexpr int32_t kPropGroundFlag = 17;
constexpr int32_t kPropLocalization = 25;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropGeoid = 33;
constexpr int32_t kPropProject = 50;
constexpr int32_t kPropSigmaFirst = 90;
constexpr int32_t kPropCorrelationFirst = 93;
constexpr float kCorrelationLimit = 0.99f;
// Each routing step moves to another system at most a few times; a deeper
// chain means the project's systems refer to one another in a loop.
constexpr int kMaxRoutingDepth = 16;

TComPropertyObject FindInClass(REFCLSID clsid, const YString& name) {
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(KVCoGetClassCollection(clsid, &set)) || !set) return TComPropertyObject();
  return TComPropertyObjectSet(set.Get()).find_by_key(TBinValue<YString>(name));
}

class LibraryConverter final : public ICoordConverter {
 public:
  bool Convert(const GeoCoordPoint& point, GeoCoordPoint& result, IGeoCoordSystem* target, uint32_t flags,
               IMetricUnit* unit, IGeoid* geoid) override {
    return point.Convert(result, target, flags, unit, geoid, geo::kAllComponents);
  }
};

LibraryConverter library_converter;
std::atomic<ICoordConverter*> current_converter{&library_converter};

// The routing works on property objects; a point names its system by the
// coordinate-system interface.
TComPropertyObject SystemObject(const GeoCoordPoint& point) {
  ComPtr<IPropertyObject> object;
  if (IGeoCoordSystem* system = point.GetSystem()) system->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  return TComPropertyObject(object.Get());
}

void SetPointSystem(GeoCoordPoint& point, const TComPropertyObject& system) {
  point.SetSystem(TPropertyObjectInterface<IGeoCoordSystem>(system).Get());
}

bool Same(const TComPropertyObject& a, const TComPropertyObject& b) { return a.get() == b.get(); }
bool IsGround(const TComPropertyObject& x) { return x && x->is_GUID(CLSID_GroundCoordSystem) == S_OK; }
bool IsLocalized(const TComPropertyObject& x) { return x && x->is_GUID(CLSID_LocalizationSystem) == S_OK; }
TComPropertyObject ObjectOf(const TComPropertyObject& x, int32_t id) { return x ? x.get_object(id) : TComPropertyObject(); }

// An empty point in the target; the routing ends there.
bool Reset(GeoCoordPoint& point, const TComPropertyObject& target, uint32_t flags, IMetricUnit* unit) {
  point = GeoCoordPoint(TPropertyObjectInterface<IGeoCoordSystem>(target).Get(), 0, 0, 0,
                        flags & (geo::kFormMask | geo::kOrthometricHeight), unit);
  return true;
}

// False when the systems turn out to refer to one another in a loop.
bool Route(GeoCoordPoint& p, TComPropertyObject t, uint32_t f, IMetricUnit* u, const TComPropertyObject& j,
           const TComPropertyObject& g, int depth) {
  if (depth > kMaxRoutingDepth) return false;
  auto again = [&](const TComPropertyObject& target, uint32_t flags) {
    return Route(p, target, flags, u, j, g, depth + 1);
  };

  TComPropertyObject s = SystemObject(p);
  if (Same(s, t) && (f & geo::kConvertUnitsOnly)) {
    p.ConvertToUnit(u);
    p.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
    return true;
  }

  bool s_ground = IsGround(s);
  if (s_ground && j) {
    s = j.get_object(kPropGridToGround);
    SetPointSystem(p, s);
  }
  const TComPropertyObject b = s_ground ? ObjectOf(s, kPropBaseSystem) : s;
  const bool b_none = !b, b_local = IsLocalized(b), s_plain = !s_ground && !b_none && !b_local;
  if (s_ground && b && !b_local && GetPropertyByte(s.get(), kPropGroundFlag) == 0) {
    if (TComPropertyObject l = ObjectOf(j, kPropLocalization)) {
      SetPointSystem(p, l);
      return again(t, f);
    }
  }

  bool t_ground = IsGround(t);
  const TComPropertyObject v = t_ground ? ObjectOf(t, kPropBaseSystem) : t;
  const bool v_none = !v, v_local = IsLocalized(v), t_plain = !t_ground && !v_none && !v_local;
  if (t_ground && v && !v_local && GetPropertyByte(t.get(), kPropGroundFlag) == 0) {
    if (TComPropertyObject l = ObjectOf(j, kPropLocalization)) {
      if (!again(l, f)) return false;
      SetPointSystem(p, t);
      return true;
    }
  }
  if (v_local && t_ground) {
    t = v;
    t_ground = false;
  }
  if (b_local && s_ground) {
    s = b;
    SetPointSystem(p, s);
    s_ground = false;
  }
  if ((v_local || t_ground) && (b_local || s_ground)) {
    SetPointSystem(p, t);
    s = t;
  }
  if (!t && (b_local || (s_ground && !b_none))) {
    const TComPropertyObject h = ObjectOf(j, kPropGridToGround);
    s = Same(ObjectOf(h, kPropBaseSystem), s) ? t : h;
    SetPointSystem(p, s);
  }
  if (!s && v_local) {
    const TComPropertyObject k = ObjectOf(j, kPropGridToGround);
    if (!k || Same(ObjectOf(k, kPropBaseSystem), t)) {
      SetPointSystem(p, t);
      s = t;
    } else {
      return again(k, f) && again(t, f);
    }
  }
  if ((!s && t_ground && !v_none) || (!t && s_ground && !b_none)) return Reset(p, t, f, nullptr);
  if ((b_none && t_plain) || (v_none && s_plain)) {
    const TComPropertyObject l = ObjectOf(j, kPropLocalization);
    if (!l) return Reset(p, t, f, nullptr);
    return again(l, (f & ~geo::kFormMask) | geo::kFormGrid) && again(t, f);
  }
  if (!Same(s, t) && (((f & geo::kRefuseLocalization) && (b_local || v_local)) ||
                      ((f & geo::kRefuseGroundSystem) && (s_ground || t_ground)))) {
    return Reset(p, t, f, nullptr);
  }

  TComPropertyObject geoid = g;
  if (!geoid && !(f & geo::kConvertUnitsOnly)) geoid = ObjectOf(j, kPropGeoid);
  if (b_local) p.SetFlags(p.GetFlags() & ~geo::kOrthometricHeight);
  const uint32_t flags = v_local ? (f & ~geo::kOrthometricHeight) : f;
  GeoCoordPoint converted;
  if (!current_converter.load()->Convert(p, converted, TPropertyObjectInterface<IGeoCoordSystem>(t).Get(), flags, u,
                                         TPropertyObjectInterface<IGeoid>(geoid).Get())) {
    return Reset(p, t, f, u);
  }
  p = converted;
  if (v_local) p.SetFlags(p.GetFlags() | geo::kOrthometricHeight);
  if (p.GetPresent() == 0) return Reset(p, t, f, u);
  p.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  return true;
}

}  // namespace

TComPropertyObject FindGridSystemByName(const YString& name) { return FindInClass(CLSID_GridCoordSystem, name); }
TComPropertyObject FindDatumSystemByName(const YString& name) { return FindInClass(CLSID_DatumSystem, name); }

TComPropertyObjectSet GetMetricUnitCollection() {
  ComPtr<IPropertyObjectSet> set;
  KVCoGetClassCollection(CLSID_MetricUnit, &set);
  return TComPropertyObjectSet(set.Get());
}

TComPropertyObject FindMetricUnitByName(const YString& name) {
  // Worker threads may make the first call as well: a local static is
  // initialised once whoever comes first.
  static const TComPropertyObjectSet units = GetMetricUnitCollection();
  return units ? units.find_by_key(TBinValue<YString>(name)) : TComPropertyObject();
}

GeoCoordPoint GetObjectCoordPoint(IPropertyObject* object, IPropertyObject* target, IPropertyObject* unit,
                                  IPropertyObject* geoid, int32_t kind, bool flag20, IPropertyObject* source,
                                  uint32_t extra_flags, IPropertyObject* project, uint32_t point_flags) {
  const bool ground_case = IsGroundCoordinateCase(target, kind);
  const uint32_t kind_bit = geo::IsDatumKind(kind) ? geo::kFormGeodetic : geo::kFormGrid;
  if (point_flags == 0 && ground_case) point_flags = geo::kPointGroundCase;
  GeoCoordPoint point(TPropertyObjectInterface<IGeoCoordPoint>(source != nullptr ? source : object).Get(),
                      point_flags);
  const uint32_t flags = kind_bit | (flag20 ? geo::kOrthometricHeight : 0) | extra_flags;
  TComPropertyObject owner = project != nullptr ? TComPropertyObject(project) : ObjectOf(object, kPropProject);
  ConvertCoordPoint(point, target, flags, TPropertyObjectInterface<IMetricUnit>(unit).Get(), owner.get(), geoid);
  return point;
}

void ConvertCoordPoint(GeoCoordPoint& point, IPropertyObject* target, uint32_t flags, IMetricUnit* unit,
                       IPropertyObject* project, IPropertyObject* geoid) {
  const TComPropertyObject t(target);
  if (!Route(point, t, flags, unit, TComPropertyObject(project), TComPropertyObject(geoid), 0)) {
    Reset(point, t, flags, nullptr);
  }
}

covar ReadCovarianceFromProperties(IPropertyObject* object, int32_t read_flags) {
  // Only a value the object actually delivers counts: a read that fails or
  // hands nothing back leaves the holder invalid.
  TBinValue<float> first;
  first.ClearValid();
  if (object == nullptr || FAILED(TComPropertyObject(object).get_value(kPropSigmaFirst, first, read_flags)) ||
      !first.IsValid()) {
    return covar(0);
  }
  const double s1 = first.Get();
  const double s2 = GetPropertyFloat(object, kPropSigmaFirst + 1, read_flags);
  const double s3 = GetPropertyFloat(object, kPropSigmaFirst + 2, read_flags);
  auto correlation = [&](int32_t offset) {
    const float r = static_cast<float>(GetPropertyFloat(object, kPropCorrelationFirst + offset, read_flags));
    return static_cast<double>(std::clamp(r, -kCorrelationLimit, kCorrelationLimit));
  };
  const double r12 = correlation(0), r13 = correlation(1), r23 = correlation(2);
  return covar(s1 * s1, r12 * s1 * s2, s2 * s2, r13 * s1 * s3, r23 * s2 * s3, s3 * s3);
}

ICoordConverter* SetCoordConverter(ICoordConverter* converter) {
  ICoordConverter* previous = current_converter.exchange(converter != nullptr ? converter : &library_converter);
  return previous == &library_converter ? nullptr : previous;
}
