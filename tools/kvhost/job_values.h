// What `project set` changes in a job: values written into chosen objects,
// the objects numbered in job order, and GNSS vectors measured the other
// way round, so a job can be made ready for a report (enabled objects,
// numbered set-ups and shots, a repeated vector) from a script.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/property_object.h"

namespace kvhost {

struct ValueToSet {
  int32_t id = 0;
  std::string text;  // a whole number is written as one, anything else as text
};

// Reads "ID=VALUE" texts; answers why one cannot be used, naming it, or an
// empty text.
std::string ParseValuesToSet(const std::vector<std::string>& texts, std::vector<ValueToSet>* out);
// Reads a property id ("20"); false when the text is none.
bool ParsePropertyId(const std::string& text, int32_t* id);

// Writes the value: a whole number as an unsigned integer of the width the
// property takes (32, 8, 16 or 64 bits, the first it accepts), any other
// text as text. Answers the property's refusal.
HRESULT SetValue(IPropertyObject* object, const ValueToSet& value);
// Writes 1, 2, 3 ... into property `id` of the objects, in the given order.
HRESULT NumberObjects(const std::vector<IPropertyObject*>& objects, int32_t id);

// A new GNSS vector of the job like `vector` but from its end point to its
// start point: dX, dY, dZ negated, its other measured values (method,
// solution, enabled, precisions) the same. E_INVALIDARG for an object that
// is no vector with both points and all three components.
HRESULT AddReversedVector(IUnknown* environment, IPropertyObject* job, IPropertyObject* vector);

}  // namespace kvhost
