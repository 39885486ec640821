/*
 * Wraps host property calls so that filters can chain them without checking each step. Every
 * function accepts a null object and answers false, null, zero or empty text for it. The set and
 * object reads also turn a failed call into null.
 */
#include "select/frame/object_reading.h"

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"

namespace kvselect {

bool IsOfClass(IPropertyObject* object, REFCLSID clsid) { return object != nullptr && object->is_GUID(clsid) == S_OK; }

bool IsExactlyOfClass(IPropertyObject* object, REFCLSID clsid) {
  IPropertyObjectFactory* factory = object != nullptr ? object->GetMapFactory() : nullptr;
  GUID made{};
  return factory != nullptr && SUCCEEDED(factory->get_CLSID(&made)) && made == clsid;
}

ComPtr<IPropertyObject> ObjectIn(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> held;
  if (object == nullptr || FAILED(object->get_Object(id, &held, 0))) held.Reset();
  return held;
}

ComPtr<IPropertyObjectSet> MembersIn(IPropertyObject* object, int32_t id, const GUID* clsid) {
  ComPtr<IPropertyObjectSet> set;
  if (object == nullptr || FAILED(object->get_Members(id, clsid, &set))) set.Reset();
  return set;
}

uint32_t MemberCount(IPropertyObject* object, int32_t id, REFCLSID clsid) {
  ComPtr<IPropertyObjectSet> set = MembersIn(object, id, &clsid);
  return set ? set->count() : 0;
}

// Compares with S_OK because S_FALSE is a success code too, and SUCCEEDED would take it for a yes.
bool IsValid(IPropertyObject* object, int32_t id) { return object != nullptr && object->IsValidProperty(id) == S_OK; }

YString TextProperty(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return YString();
  TBinValue<YString> text;
  // A typed read that fails or yields no valid value falls through to the raw string read.
  if (object->get_Value(id, &text, 0) == S_OK && text.IsValid()) return text.Get();
  return GetPropertyString(object, id);
}

}  // namespace kvselect
