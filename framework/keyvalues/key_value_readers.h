// Single values of a registry-library key with a default: what the user
// reports file and the epoch view read.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framework/ystring.h"
#include "platform/regkeys/registry_keys.h"

// The key's value `name` as a signed 32-bit integer (any 4-byte integer
// kind), or the default when it has none of that form.
int32_t ReadIntValue(const TGenericRegistryKey& key, std::string_view name, int32_t default_value);
// The key's text value `name`, or the default when it has no text of that
// name.
YString ReadStringValue(const TGenericRegistryKey& key, std::string_view name, const YString& default_value);
