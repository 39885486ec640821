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
// Owned objects (membership 50).
inline constexpr int32_t kMembersOwned = 50;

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

// The job's objects of class `clsid` that it owns at any depth (property
// 50): an imported file owns what it brought into the job, and a report
// of the job lists those too. Owners come before what they own; members
// keep their set order.
inline TComPropertyObjectSet OwnedObjectsOfClass(IPropertyObject* job, REFCLSID clsid) {
  TComPropertyObjectSet found = TComPropertyObjectSet::NewObj(1, false);
  if (job == nullptr) return found;
  std::vector<ComPtr<IPropertyObject>> owners = {ComPtr<IPropertyObject>(job)};
  for (size_t next = 0; next < owners.size(); ++next) {
    const TComPropertyObjectSet members(owners[next].Get(), kMembersOwned, nullptr);
    const uint32_t count = members ? members.count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
      const TComPropertyObject member = members.get_at(i);
      if (!member) continue;
      if (member->is_GUID(clsid) == S_OK) found.insert_ex(member.get(), false, nullptr, -1);
      owners.emplace_back(member.get());
    }
  }
  return found;
}

}  // namespace table_frame
