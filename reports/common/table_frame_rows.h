// What a table run reads before it writes: the column list from the item's
// options and the rows in the module's order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/framework/wrappers.h"

namespace table_frame {

inline constexpr int32_t kPropColumnSlots = 10;

// The module's fixed leading columns, then the options' column slots
// (property 10, element by element) up to the first 0 or 0xFFFF or the
// last slot. A slot that cannot be read ends the list as well.
inline std::vector<uint16_t> ReadColumnList(IPropertyObject* options, std::span<const uint16_t> leading,
                                            uint32_t slots) {
  std::vector<uint16_t> columns(leading.begin(), leading.end());
  if (options == nullptr) return columns;
  for (uint32_t i = 0; i < slots; ++i) {
    uint16_t id = 0;
    if (FAILED(options->get_Value_raw(kPropColumnSlots, &id, static_cast<int32_t>(i)))) break;
    if (id == 0 || id == 0xFFFF) break;
    columns.push_back(id);
  }
  return columns;
}

}  // namespace table_frame
