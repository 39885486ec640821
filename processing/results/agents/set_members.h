// The members of a set as a list of their own: the agents change the sets
// they walk (a vector destroyed, an element added), so they walk copies.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/wrappers.h"

inline std::vector<TComPropertyObject> Members(const TComPropertyObjectSet& set) {
  std::vector<TComPropertyObject> members;
  for (uint32_t i = 0; i < set.count(); ++i)
    if (TComPropertyObject m = set.get_at(i)) members.push_back(m);
  return members;
}

// The members of the object's set property `id`.
inline std::vector<TComPropertyObject> Members(IPropertyObject* object, int32_t id) {
  return Members(TComPropertyObjectSet(object, id, nullptr));
}
