#include "project/merge/job_options.h"

#include <cstring>

#include "framework/propobj/property_access.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/yqcom.h"
#include "project/merge/merge_classes.h"

namespace {

constexpr int32_t kPropGridToGroundInUse = 17;
constexpr int32_t kPropCoordinateSystem = 28;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropCoordinateMode = 39;

// The factory that describes the object's property id: its own class's, or
// its aggregate's for the properties an aggregate serves.
IPropertyObjectFactory* DescribingFactory(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return nullptr;
  IPropertyObjectFactory* own = object->GetMapFactory();
  if (own != nullptr && own->has_Prop(id) == S_OK) return own;
  if (TMapPropertyObjectImp* map = object->GetMapObject())
    if (IPropertyObject* aggregate = map->GetAggregate(0)) {
      IPropertyObjectFactory* inner = aggregate->GetMapFactory();
      if (inner != nullptr && inner->has_Prop(id) == S_OK) return inner;
    }
  return own;
}

bool IsIntegerType(uint32_t type) { return type == kBinSigned || type == kBinUnsigned; }

bool SameValue(const TStoredBinValue& a, const TStoredBinValue& b) {
  const bool same_type = a.GetType() == b.GetType() || (IsIntegerType(a.GetType()) && IsIntegerType(b.GetType()));
  if (!same_type || a.GetSize() != b.GetSize() || a.GetByteSize() != b.GetByteSize()) return false;
  if (a.GetByteSize() == 0) return true;
  if (a.GetData() == nullptr || b.GetData() == nullptr) return a.GetData() == b.GetData();
  return std::memcmp(a.GetData(), b.GetData(), a.GetByteSize()) == 0;
}

bool IsEmptyValue(const TStoredBinValue& v) {
  return v.GetType() == kBinNone || (v.GetType() == kBinText && v.GetByteSize() < 2);
}

// A value as text through the property's class; the host's own properties
// carry no class, and their values read in their plain form.
YString ValueText(IPropertyObject* object, int32_t id, const yq_com::bin_value& value, IUnknown* environment) {
  if (value.GetType() == kBinNone) return {};
  IPropertyObjectFactory* factory = DescribingFactory(object, id);
  YString text;
  if (factory != nullptr) {
    TComPropertyClass property_class(factory, id);
    if (property_class) {
      uint32_t flags = 0;
      factory->get_PropFlags(id, &flags);
      if (SUCCEEDED(property_class.as_text(text, value, value.GetDescr(), flags, environment))) return text;
    }
  }
  text.clear();
  if (FAILED(ValueToText(value, 0, &text))) text.clear();
  return text;
}

YString UnitName(IPropertyObject* object, int32_t id, IUnknown* environment) {
  IPropertyObjectFactory* factory = DescribingFactory(object, id);
  if (factory == nullptr) return {};
  TComPropertyClass property_class(factory, id);
  TComMeasureUnit unit;
  if (!property_class || property_class.get_meas_unit(environment, unit) != S_OK) return {};
  return unit.get_name();
}

void AppendLine(YString& text, const YString& line) {
  if (!text.empty()) text += "\r\n";
  text += line;
}

}  // namespace

ComPtr<IPropertyObject> ObjectProperty(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> out;
  if (object != nullptr) object->get_Object(id, &out, 0);
  return out;
}

YString TextProperty(IPropertyObject* object, int32_t id) {
  return object != nullptr ? GetPropertyString(object, id) : YString();
}

YString PropertyUserName(IPropertyObject* object, int32_t id) {
  YString name;
  if (IPropertyObjectFactory* factory = DescribingFactory(object, id)) factory->get_PropName(id, &name);
  return name;
}

int CompareJobOption(IPropertyObject* project, IPropertyObject* inserted, int32_t id, IUnknown* environment,
                     TOptionTexts* texts) {
  TStoredBinValue mine, theirs;
  project->get_Value(id, &mine, 0);
  inserted->get_Value(id, &theirs, 0);
  if (SameValue(mine, theirs)) return 0;
  if (texts != nullptr) {
    texts->name = PropertyUserName(project, id);
    texts->project = ValueText(project, id, mine, environment);
    texts->inserted = ValueText(project, id, theirs, environment);
  }
  return IsEmptyValue(mine) && !IsEmptyValue(theirs) ? 1 : -1;
}

YString PropertyValueText(IPropertyObject* object, int32_t id, IUnknown* environment) {
  TStoredBinValue value;
  if (object == nullptr || FAILED(object->get_Value(id, &value, 0))) return {};
  return ValueText(object, id, value, environment);
}

void AppendPropertyLine(YString& text, IPropertyObject* object, int32_t id, IUnknown* environment) {
  const YString value = PropertyValueText(object, id, environment);
  if (value.empty()) return;
  YString line = PropertyUserName(object, id);
  const YString unit = UnitName(object, id, environment);
  if (!unit.empty()) line += "(" + unit + ")";
  AppendLine(text, line + " = " + value);
}

YString GridToGroundSummary(IPropertyObject* g2g, IUnknown* environment) {
  if (g2g == nullptr || GetPropertyByte(g2g, kPropGridToGroundInUse) == 0) return {};
  YString text;
  auto lines = [&](std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) AppendPropertyLine(text, g2g, id, environment);
  };
  if (!TextProperty(g2g, 2).empty()) {
    lines({2, 11, 12, 13, 20, 14});
  } else {
    if (GetPropertyByte(g2g, 3) != 0)
      lines({9});
    else
      lines({4, 18});
    lines({5, 6, 7});
  }
  return text;
}

YString LocalizationSummary(IPropertyObjectSet* pairs, IUnknown* environment) {
  if (pairs == nullptr) return {};
  YString text;
  for (uint32_t i = 0, n = pairs->count(); i < n; ++i) {
    ComPtr<IPropertyObject> pair;
    if (pairs->get_at(i, &pair) != S_OK || !pair) continue;
    AppendLine(text, PropertyValueText(pair.Get(), 3, environment) + ":" +
                         PropertyValueText(pair.Get(), 4, environment) + " " + PropertyUserName(pair.Get(), 5) +
                         ":" + PropertyValueText(pair.Get(), 5, environment));
  }
  return text;
}

int32_t ComputeCoordinateMode(IPropertyObject* project) {
  const uint32_t mode = GetPropertyULong(project, kPropCoordinateMode);
  if (mode == 1 || mode == 2) return static_cast<int32_t>(mode);
  if (!ObjectProperty(project, kPropCoordinateSystem)) return 2;
  ComPtr<IPropertyObject> g2g = ObjectProperty(project, kPropGridToGround);
  if (g2g && GetPropertyByte(g2g.Get(), kPropGridToGroundInUse) != 0) return 2;
  return 1;
}
