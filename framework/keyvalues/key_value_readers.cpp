/*
 * Reads each value into a holder of the wanted type and returns the caller's default when GetValue
 * reports that the value is missing or does not fit.
 */
#include "framework/keyvalues/key_value_readers.h"

#include "framework/values/typed_value.h"

int32_t ReadIntValue(const TGenericRegistryKey& key, std::string_view name, int32_t default_value) {
  TBinValue<int> value(default_value);
  return key.GetValue(name, value, 0, false) ? value.Get() : default_value;
}

YString ReadStringValue(const TGenericRegistryKey& key, std::string_view name, const YString& default_value) {
  TBinValue<YString> value(default_value);
  return key.GetValue(name, value, 0, false) ? value.Get() : default_value;
}
