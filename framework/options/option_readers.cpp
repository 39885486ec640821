/*
 * Each reader asks ReadProperty for a value of one fixed type and returns the caller's default
 * unless the read succeeds exactly.
 */
#include "framework/options/option_readers.h"

#include "framework/text/rect_value.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"

int32_t ReadIntOption(IUnknown* store, std::string_view key, int32_t default_value, REFCLSID clsid) {
  TBinValue<int> value;
  // S_FALSE would pass a SUCCEEDED test, so the comparison with S_OK is what sends it to the
  // default.
  return ReadProperty(store, key, value, clsid) == S_OK ? value.Get() : default_value;
}

CRect ReadRectProperty(IUnknown* environment, std::string_view name, int32_t default_left, int32_t default_top,
                       int32_t default_right, int32_t default_bottom, REFCLSID clsid) {
  TRectValue value;
  if (ReadProperty(environment, name, value, clsid) == S_OK) return value.Get();
  return CRect(default_left, default_top, default_right, default_bottom);
}

YString ReadStringPropertyOrDefault(IUnknown* source, std::string_view name, REFCLSID clsid,
                                    const YString& default_value) {
  // The type of this holder decides which stored values match.
  TBinValue<YString> value;
  return ReadProperty(source, name, value, clsid) == S_OK ? value.Get() : default_value;
}
