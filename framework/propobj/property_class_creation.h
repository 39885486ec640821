// Objects of a module's property classes (how a property is shown and
// edited). They are no-lock COM objects: a class's registration code takes
// the first reference when it hands one to its factory, so they come out
// with a count of 0.
#pragma once

#include <new>
#include <utility>

#include "platform/framework/com_object.h"

// C derives from TComObjectRoot and its interfaces and answers
// InternalQueryInterface. Null when it cannot be built; the final
// construction runs between one reference taken and given back.
template <class C, class... A>
TComObject<C>* CreatePropClass(A&&... args) {
  auto* object = new (std::nothrow) TComObject<C>(std::forward<A>(args)...);
  if (object == nullptr) return nullptr;
  object->InternalAddRef();
  object->FinalConstruct();
  object->InternalRelease();
  return object;
}

// Enumerated and flag-set property classes are made the same way.
template <class C, class... A>
TComObject<C>* CreateEnumPropClass(A&&... args) {
  return CreatePropClass<C>(std::forward<A>(args)...);
}
