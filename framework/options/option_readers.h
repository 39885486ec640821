// Reading single settings from the host's options store with a default:
// the stored value counts only when ReadProperty answers exactly S_OK (a
// missing key, a value of another type, or S_FALSE give the default).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"
#include "platform/ui/geometry.h"

// The signed 32-bit value under `key`.
int32_t ReadIntOption(IUnknown* store, std::string_view key, int32_t default_value, REFCLSID clsid);
inline int32_t ReadIntSetting(IUnknown* store, std::string_view key, int32_t default_value, REFCLSID clsid) {
  return ReadIntOption(store, key, default_value, clsid);
}

// A rectangle (a window position) under `name`, or the four defaults.
CRect ReadRectProperty(IUnknown* environment, std::string_view name, int32_t default_left, int32_t default_top,
                       int32_t default_right, int32_t default_bottom, REFCLSID clsid);

// The text under `name`. Modules pass the class id and the default in
// either order; both are the one reader.
YString ReadStringPropertyOrDefault(IUnknown* source, std::string_view name, REFCLSID clsid,
                                    const YString& default_value);
inline YString ReadStringPropertyOrDefault(IUnknown* source, std::string_view name, const YString& default_value,
                                           REFCLSID clsid) {
  return ReadStringPropertyOrDefault(source, name, clsid, default_value);
}
