/*
 * Carries values from the command line into a job's objects. A "PROPERTY=VALUE" text is first
 * split into a key and a text, the key is then resolved against an object to a property number and
 * a kind, and that kind decides how the text is converted before it is written. Refusals come back
 * as an HRESULT, which can be put into words with the key the user typed. Numbering objects and
 * adding a reversed vector work apart from this path and write their properties directly.
 */
#include "tools/kvhost/job_values.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>

#include "platform/framework/property_proxy.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/object_values.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

// A GNSS vector's points and components (dX, dY, dZ), and the values a
// measurement of it the other way round shares: 7, the method (46), the
// solution (60), enabled (99) and the covariance (90-95: sigmas and
// correlations, which do not change sign with the vector).
constexpr int32_t kVectorStart = 3;
constexpr int32_t kVectorEnd = 4;
// Index i here matches index i of the components read in AddReversedVector.
constexpr int32_t kVectorComponents[] = {19, 20, 21};
constexpr int32_t kVectorSharedValues[] = {7, 46, 60, 99, 90, 91, 92, 93, 94, 95};
constexpr double kPi = 3.14159265358979323846;

// The whole text has to be the number: "20x" stops at the x and fails, as do a leading space, a
// plus sign and a value too large for T. `*out` may have been written even when the answer is
// false, as "20x" leaves 20 there.
template <class T>
bool ParseWhole(const std::string& text, T* out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

// Whether the object's class declares the property as text: a name, a
// note, a layer named by its name. Digits written there are text too.
bool TakesText(IPropertyObject* object, const LabelledProperty& property) {
  if (property.kind == ValueKind::kText) return true;
  IPropertyObjectFactory* factory = object->GetMapFactory();
  _bin_value_descr type;
  return factory != nullptr && factory->get_PropType(property.id, &type) == S_OK && type.type == kBinText;
}

}  // namespace

bool ParsePropertyKey(const std::string& text, PropertyKey* key) {
  if (text.empty()) return false;
  // Digits alone are taken as a number and never as a name, so "0" and "99999999999" (too large
  // for 32 bits) are refused. An empty `name` is what later marks the key as given by number.
  if (text.find_first_not_of("0123456789") == std::string::npos) return ParseWhole(text, &key->id) && key->id > 0;
  key->name = text;
  return true;
}

std::string ParseValuesToSet(const std::vector<std::string>& texts, std::vector<ValueToSet>* out) {
  for (const std::string& text : texts) {
    // Only the first equals sign separates: "note=a=b" sets "note" to "a=b", and "note=" sets it
    // to an empty text.
    const size_t equals = text.find('=');
    ValueToSet value;
    if (equals == std::string::npos || !ParsePropertyKey(text.substr(0, equals), &value.property))
      return "--value '" + text + "': a value is PROPERTY=VALUE, PROPERTY a property number above 0 or its name";
    value.text = text.substr(equals + 1);
    out->push_back(value);
  }
  return {};
}

std::vector<std::string> PropertyNames(IPropertyObject* object) {
  std::vector<std::string> names;
  IPropertyObjectFactory* factory = object->GetMapFactory();
  int32_t id = 0;
  for (uint32_t i = 0; factory != nullptr && factory->EnumerateProp(i, &id) == S_OK; ++i) {
    YString name;
    if (factory->get_PropName(id, &name) == S_OK && !name.empty()) names.push_back(name);
  }
  return names;
}

LabelledProperty ResolveProperty(IPropertyObject* object, const PropertyKey& key) {
  // A number is passed on without asking the object; if the object lacks that property, the
  // refusal comes when the value is written.
  if (key.name.empty()) return {key.id, ValueKind::kNumber};
  // Labels of the dump win over the class's own names, since only a label brings a kind such as
  // length or angle with it.
  if (LabelledProperty labelled = LabelledPropertyOf(object, key.name); labelled.id != 0) return labelled;
  IPropertyObjectFactory* factory = object->GetMapFactory();
  int32_t id = 0;
  for (uint32_t i = 0; factory != nullptr && factory->EnumerateProp(i, &id) == S_OK; ++i) {
    YString name;
    if (factory->get_PropName(id, &name) != S_OK || name.size() != key.name.size()) continue;
    bool same = true;
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (size_t c = 0; same && c < name.size(); ++c)
      same = std::tolower(static_cast<unsigned char>(name[c])) == std::tolower(static_cast<unsigned char>(key.name[c]));
    if (same) return {id, ValueKind::kNumber};
  }
  return {};
}

HRESULT SetValue(IPropertyObject* object, const LabelledProperty& property, const std::string& text) {
  const bool measured = property.kind == ValueKind::kLength || property.kind == ValueKind::kAngle;
  if (measured) {
    std::istringstream in(text);
    // The classic locale fixes the point as decimal sign, whatever locale the process runs in.
    in.imbue(std::locale::classic());
    double number = 0;
    // Space after the number is allowed, anything else is not: "1.5 " passes, "1.5m" and "1,5" are
    // refused.
    if (!(in >> number) || !(in >> std::ws).eof()) return E_INVALIDARG;
    // Angles are written in radians: "90" becomes about 1.5708.
    if (property.kind == ValueKind::kAngle) number *= kPi / 180.0;
    return object->set_Value(property.id, TStoredBinValue::Of(kBinFloat, number), 0, 1, nullptr);
  }
  // This test stands before the number parsing, so a note "007" keeps its zeros instead of
  // becoming 7.
  if (TakesText(object, property)) return object->set_Value(property.id, TStoredBinValue::Text(text), 0, 1, nullptr);
  // Unsigned values convert between widths as the property takes them.
  if (uint64_t number = 0; ParseWhole(text, &number)) {
    // Up to 4294967295 the value goes out as 32 bits, from 4294967296 on as 64.
    if (number <= UINT32_MAX)
      return object->set_Value(property.id, TStoredBinValue::Of(kBinUnsigned, static_cast<uint32_t>(number)), 0, 1,
                               nullptr);
    return object->set_Value(property.id, TStoredBinValue::Of(kBinUnsigned, number), 0, 1, nullptr);
  }
  // Signed and decimal texts end up here too: "-5" and "1.5" are no unsigned whole numbers and are
  // handed over as text.
  return object->set_Value(property.id, TStoredBinValue::Text(text), 0, 1, nullptr);
}

std::string RefusalReason(HRESULT hr, const PropertyKey& key) {
  // Module codes share their numbers; while a property is written this one
  // is the framework's: the object has no property of that number.
  if (hr == KV_E_NO_PROPERTY) return "the object has no property " + key.Text();
  return ReasonOf(hr);
}

// Meant to be asked after the text was written, as it looks at what the property refers to by
// then. An empty text, or a property not flagged as an object, answers false.
bool NamesNothing(IPropertyObject* object, int32_t id, const std::string& text) {
  if (text.empty() || (object->get_value_flags(id) & kPropFlagObject) == 0) return false;
  ComPtr<IPropertyObject> target;
  return FAILED(object->get_Object(id, &target, 0)) || !target;
}

HRESULT NumberObjects(const std::vector<IPropertyObject*>& objects, int32_t id) {
  uint32_t number = 0;
  for (IPropertyObject* object : objects) {
    // The count is raised before it is written, so the first object gets 1. A refusal stops the
    // run, and the objects before it keep their new numbers.
    const HRESULT hr = object->set_Value(id, TStoredBinValue::Of(kBinUnsigned, ++number), 0, 1, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AddReversedVector(IUnknown* environment, IPropertyObject* job, IPropertyObject* vector) {
  // Both points and all components are read before anything is created, so an unsuitable object is
  // turned down with the job unchanged.
  ComPtr<IPropertyObject> start, end;
  double components[3];
  bool complete = SUCCEEDED(vector->get_Object(kVectorStart, &start, 0)) && start &&
                  SUCCEEDED(vector->get_Object(kVectorEnd, &end, 0)) && end;
  for (int i = 0; complete && i < 3; ++i) {
    const std::optional<TStoredBinValue> value = Stored(vector, kVectorComponents[i]);
    const std::optional<double> number = value ? NumberOf(*value) : std::nullopt;
    if ((complete = number.has_value())) components[i] = *number;
  }
  if (!complete) return E_INVALIDARG;

  GUID clsid{};
  HRESULT hr = vector->get_CLSID(&clsid);
  ComPtr<IPropertyObject> reversed;
  if (SUCCEEDED(hr)) hr = KVCoGetNewObj(clsid, environment, &reversed);
  // `reversed` is a local reference that goes with this function; the owner link is what ties the
  // new vector to the job.
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kPropOwner, job, 0, nullptr, -1);
  // The ends trade places and the signs turn: A to B with (10, -5, 2) becomes B to A with (-10, 5,
  // -2).
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kVectorStart, end.Get(), 0, nullptr, -1);
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kVectorEnd, start.Get(), 0, nullptr, -1);
  for (int i = 0; SUCCEEDED(hr) && i < 3; ++i)
    hr = reversed->set_Value(kVectorComponents[i], TStoredBinValue::Of(kBinFloat, -components[i]), 0, 1, nullptr);
  for (int32_t id : kVectorSharedValues) {
    if (FAILED(hr)) break;
    // A value the source does not store is skipped, and the new vector keeps what it was created
    // with.
    if (const std::optional<TStoredBinValue> value = Stored(vector, id))
      hr = reversed->set_Value(id, *value, 0, 1, nullptr);
  }
  return hr;
}

}  // namespace kvhost
