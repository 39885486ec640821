// Reads of the values the map-view writer tests for validity: a value
// counts only when the object hands one back (S_OK). An element never
// written, or a property the object's class lacks, is no value.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/property_object.h"

namespace kml_map {

template <class T>
std::optional<T> ReadValid(IPropertyObject* object, int32_t id, int32_t index = 0) {
  if (object == nullptr) return std::nullopt;
  T value{};
  if (object->get_Value_raw(id, &value, index) != S_OK) return std::nullopt;
  return value;
}

// The element count of a multi-valued property; 0 when it has none.
inline uint32_t ElementCount(IPropertyObject* object, int32_t id) {
  uint32_t count = 0;
  if (object == nullptr || FAILED(object->get_ValueDims(id, &count))) return 0;
  return count;
}

}  // namespace kml_map
