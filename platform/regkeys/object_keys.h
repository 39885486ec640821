// Moving a property object's values between it and a key (yqcom's
// object-to-key operations).
//
// Each property is a value named after the property, of the property's own
// type (type code, element size, and for a multi-valued property every
// element in order). An empty property is written as "<name> Present" = 0
// (a 32-bit integer) instead. Read-only properties are not written, and a
// value for one is ignored when read, so a computed property never fails a
// read. Object references and sets are not values and are left out.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/wrappers.h"
#include "platform/regkeys/registry_keys.h"

// The suffix of the marker of an empty property.
inline constexpr char kPresentSuffix[] = " Present";

// Sets the object's properties `ids` from the key's values. A property
// without a value in the key keeps what it has. Answers S_OK, or the last
// failure of a refused value (the other properties are still read).
HRESULT ReadObjectFromKey(const TGenericRegistryKey& key, const TComPropertyObject& object,
                          const TComPropertyObjectFactory& factory, const std::vector<int32_t>& ids,
                          bool flag1 = true, bool flag2 = false, bool flag3 = true);

// Writes the object's properties `ids` into the key. Answers S_OK, or the
// first failure, which stops the writing (what was written stays).
HRESULT WriteObjectToKey(TGenericRegistryKey& key, const TComPropertyObject& object,
                         const TComPropertyObjectFactory& factory, const std::vector<int32_t>& ids,
                         bool flag1 = true, bool flag2 = false, bool flag3 = true);

// Whether the object's property refuses every write (a read-only proxy
// answers 0x8004040F for a value other than its own).
bool IsReadOnlyProperty(const TComPropertyObject& object, const TComPropertyObjectFactory& factory, int32_t id);
