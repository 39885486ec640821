#include "tools/kvhost/job_values.h"

#include <charconv>
#include <cstdint>

#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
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
constexpr int32_t kVectorComponents[] = {19, 20, 21};
constexpr int32_t kVectorSharedValues[] = {7, 46, 60, 99, 90, 91, 92, 93, 94, 95};

template <class T>
bool ParseWhole(const std::string& text, T* out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

}  // namespace

bool ParsePropertyId(const std::string& text, int32_t* id) { return ParseWhole(text, id) && *id > 0; }

std::string ParseValuesToSet(const std::vector<std::string>& texts, std::vector<ValueToSet>* out) {
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    ValueToSet value;
    if (equals == std::string::npos || !ParsePropertyId(text.substr(0, equals), &value.id))
      return "--value '" + text + "': a value is ID=VALUE, ID a property number above 0";
    value.text = text.substr(equals + 1);
    out->push_back(value);
  }
  return {};
}

HRESULT SetValue(IPropertyObject* object, const ValueToSet& value) {
  // Unsigned values convert between widths as the property takes them.
  if (uint64_t number = 0; ParseWhole(value.text, &number)) {
    if (number <= UINT32_MAX)
      return object->set_Value(value.id, TStoredBinValue::Of(kBinUnsigned, static_cast<uint32_t>(number)), 0, 1,
                               nullptr);
    return object->set_Value(value.id, TStoredBinValue::Of(kBinUnsigned, number), 0, 1, nullptr);
  }
  return object->set_Value(value.id, TStoredBinValue::Text(value.text), 0, 1, nullptr);
}

HRESULT NumberObjects(const std::vector<IPropertyObject*>& objects, int32_t id) {
  uint32_t number = 0;
  for (IPropertyObject* object : objects) {
    const HRESULT hr = object->set_Value(id, TStoredBinValue::Of(kBinUnsigned, ++number), 0, 1, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AddReversedVector(IUnknown* environment, IPropertyObject* job, IPropertyObject* vector) {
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
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kPropOwner, job, 0, nullptr, -1);
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kVectorStart, end.Get(), 0, nullptr, -1);
  if (SUCCEEDED(hr)) hr = reversed->set_Object(kVectorEnd, start.Get(), 0, nullptr, -1);
  for (int i = 0; SUCCEEDED(hr) && i < 3; ++i)
    hr = reversed->set_Value(kVectorComponents[i], TStoredBinValue::Of(kBinFloat, -components[i]), 0, 1, nullptr);
  for (int32_t id : kVectorSharedValues) {
    if (FAILED(hr)) break;
    if (const std::optional<TStoredBinValue> value = Stored(vector, id))
      hr = reversed->set_Value(id, *value, 0, 1, nullptr);
  }
  return hr;
}

}  // namespace kvhost
