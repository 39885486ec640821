// Small reads of host objects the criteria filters share.
#pragma once

#include "platform/framework/property_object.h"

namespace kvselect {

// The object's class is `clsid` or derives from it.
bool IsOfClass(IPropertyObject* object, REFCLSID clsid);
// The class the object's factory makes is `clsid` itself, not a class
// derived from it.
bool IsExactlyOfClass(IPropertyObject* object, REFCLSID clsid);
// The object held in property `id`; null when there is none.
ComPtr<IPropertyObject> ObjectIn(IPropertyObject* object, int32_t id);
// The members of set property `id` restricted to `clsid` (null: any class);
// an empty set's count is 0, a missing set answers null.
ComPtr<IPropertyObjectSet> MembersIn(IPropertyObject* object, int32_t id, const GUID* clsid);
// The number of members of set property `id` of class `clsid`.
uint32_t MemberCount(IPropertyObject* object, int32_t id, REFCLSID clsid);
bool IsValid(IPropertyObject* object, int32_t id);
// The text of a property through the object's typed read: a named link
// (an occupation's station) reads as the key text of what it names, where
// the raw read has no text.
YString TextProperty(IPropertyObject* object, int32_t id);

}  // namespace kvselect
