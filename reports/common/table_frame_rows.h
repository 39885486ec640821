// What a table run reads before it writes: the column list from the item's
// options and the rows in the module's order.
#pragma once

#include <algorithm>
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

// A comparator: negative when the first object comes first.
using RowComparator = int32_t (*)(IPropertyObject*, IPropertyObject*);

// A new plain set of the members of `objects` in ascending order of
// `compare`; objects that compare equal keep their order.
inline TComPropertyObjectSet SortedRows(const TComPropertyObjectSet& objects, RowComparator compare) {
  std::vector<ComPtr<IPropertyObject>> rows;
  const uint32_t count = objects ? objects.count() : 0;
  rows.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TComPropertyObject member = objects.get_at(i);
    if (member) rows.emplace_back(member.get());
  }
  std::stable_sort(rows.begin(), rows.end(), [compare](const ComPtr<IPropertyObject>& a,
                                                       const ComPtr<IPropertyObject>& b) {
    return compare(a.Get(), b.Get()) < 0;
  });
  TComPropertyObjectSet sorted = TComPropertyObjectSet::NewObj(1, false);
  for (const auto& row : rows) sorted.insert_ex(row.Get(), false, nullptr, -1);
  return sorted;
}

}  // namespace table_frame
