// The properties of the host's objects that kvhost reads and writes by id.
#pragma once

#include <cstdint>

namespace kvhost {

inline constexpr int32_t kPropName = 1;
inline constexpr int32_t kPropFilePath = 4;  // of a file object
inline constexpr int32_t kPropNote = 16;     // of a point
inline constexpr int32_t kPropCodeHolder = 48;  // of a point code: the point it is on
inline constexpr int32_t kPropCodesText = 49;   // of a point: its codes' names
inline constexpr int32_t kPropOwner = 50;
inline constexpr int32_t kPropLayer = 64;  // of a point, read and written as the layer's name

}  // namespace kvhost
