// An object's state as the object storage reads and writes it: the values
// a read hands a new object at once (TMapPropertyObjectImp::LoadValues),
// and how any object takes and gives that state through its proxies, which
// is what a class without a quicker way of its own does.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/framework/stored_value.h"

struct IPropertyObject;

// The values of a stored object, in stored order, each a property id with
// its elements (one, or one per index of a multi-valued property).

struct TLoadedValues {
  struct Value {
    int32_t id;
    uint32_t first;  // its first element in `elements`
    uint32_t count;
  };
  std::vector<Value> values;
  std::vector<TStoredBinValue> elements;
  // What the read binds once every object of the file is made, so that an
  // object may keep room for its links now: the number of its references,
  // and the id and member count of each of its sets (a members view's
  // members each link to the object).
  uint32_t references = 0;
  struct SetSize {
    int32_t id;
    uint32_t count;
  };
  std::vector<SetSize> sets;
  // What the object did not take: each value's id and the reason. Elements
  // before the one refused stay written, as separate writes would leave them.
  std::vector<std::pair<int32_t, HRESULT>> refused;

  const TStoredBinValue* ElementsOf(const Value& v) const { return elements.data() + v.first; }
  void Clear() {
    values.clear();
    elements.clear();
    references = 0;
    sets.clear();
    refused.clear();
  }
};

// Each element written as a write without context or notice would write it.
void LoadValuesThroughProxies(IPropertyObject* o, TLoadedValues& values);
// The same for one value: S_OK, or why an element was refused (the
// elements before it stay written).
HRESULT LoadValueThroughProxies(IPropertyObject* o, int32_t id, const TStoredBinValue* elements, uint32_t count);
// What the storage keeps of value property id, read as any reader reads it
// (TMapPropertyObjectImp::StoredValue).
HRESULT StoredValueThroughProxies(IPropertyObject* o, int32_t id, std::vector<TStoredBinValue>* elements);
// The members of the set property id answers (TMapPropertyObjectImp::StoredMembers).
void StoredMembersThroughProxies(IPropertyObject* o, int32_t id, std::vector<IPropertyObject*>* members);
