// The one pointer an object is known by in the project's maps: the outer
// object of an aggregate, else the object itself. Posts name objects the
// same way, so a deletion finds the entries made for it.
#pragma once

#include "platform/framework/map_object.h"

inline IPropertyObject* ObjectIdentity(IPropertyObject* object) {
  TMapPropertyObjectImp* impl = object != nullptr ? object->GetMapObject() : nullptr;
  return impl != nullptr ? impl->Identity() : object;
}
