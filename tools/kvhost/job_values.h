// What `project set` changes in a job: values written into chosen objects,
// the objects numbered in job order, and GNSS vectors measured the other
// way round, so a job can be made ready for a report (enabled objects,
// numbered set-ups and shots, a repeated vector) from a script.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "tools/kvhost/job_dump.h"

namespace kvhost {

// A property named on the command line: by its number ("20"), by a label of
// `project dump` ("target height", "note") or by the name its class gives
// it, in any case of letters.
struct PropertyKey {
  int32_t id = 0;    // given by number
  std::string name;  // given by name
  std::string Text() const { return name.empty() ? std::to_string(id) : name; }
};

struct ValueToSet {
  PropertyKey property;
  std::string text;
};

// Reads "PROPERTY=VALUE" texts; answers why one cannot be used, naming it,
// or an empty text.
std::string ParseValuesToSet(const std::vector<std::string>& texts, std::vector<ValueToSet>* out);
// Reads a property number ("20") or name; false when the text is neither.
bool ParsePropertyKey(const std::string& text, PropertyKey* key);

// The property the key names on the object, and how the dump shows it (a
// label's length in metres, its angle in degrees); id 0 when the object has
// none of that name.
LabelledProperty ResolveProperty(IPropertyObject* object, const PropertyKey& key);
// The names the object's class gives its properties, for a message.
std::vector<std::string> PropertyNames(IPropertyObject* object);

// Writes the value into the resolved property. Under a dump label a length
// or number is read as a decimal number and an angle in degrees, as the
// dump shows them; a property of text (a name, a note, a layer by its name)
// takes the text as it is, digits or not; otherwise a whole number is
// written as an unsigned integer of the width the property takes (32, 8,
// 16 or 64 bits, the first it accepts), any other text as text. Answers the
// property's refusal.
HRESULT SetValue(IPropertyObject* object, const LabelledProperty& property, const std::string& text);
// Why an object refused a value of the property the key names, in words:
// the code's text, and for a property the object lacks its number.
std::string RefusalReason(HRESULT hr, const PropertyKey& key);

// Whether `text`, written into a property that refers to an object by its
// name (a point's layer), found no object of that name: the property then
// only keeps the name, as an import leaves a name it binds later.
bool NamesNothing(IPropertyObject* object, int32_t id, const std::string& text);
// Writes 1, 2, 3 ... into property `id` of the objects, in the given order.
HRESULT NumberObjects(const std::vector<IPropertyObject*>& objects, int32_t id);

// A new GNSS vector of the job like `vector` but from its end point to its
// start point: dX, dY, dZ negated, its other measured values (method,
// solution, enabled, precisions) the same. E_INVALIDARG for an object that
// is no vector with both points and all three components.
HRESULT AddReversedVector(IUnknown* environment, IPropertyObject* job, IPropertyObject* vector);

}  // namespace kvhost
