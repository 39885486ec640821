// Typed reads of host properties for the element exporters. The property
// interface's raw read copies the property's own type into the caller's
// variable whatever that variable is, so the exporters read through typed
// values and convert here; a property that is empty or cannot be read
// gives nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"
#include "platform/objcore/gps_time.h"

namespace exchange_xml {

std::optional<YString> ReadText(IPropertyObject* object, int32_t id, int32_t index = 0);
// Integers of any width, unsigned values taken as their bit pattern.
std::optional<uint32_t> ReadUnsigned(IPropertyObject* object, int32_t id, int32_t index = 0);
// Floats of either width and integers.
std::optional<double> ReadNumber(IPropertyObject* object, int32_t id, int32_t index = 0);
std::optional<TGPSTime> ReadTime(IPropertyObject* object, int32_t id, int32_t index = 0);
// The object a property refers to (a reference of its own taken), or null.
ComPtr<IPropertyObject> ReadObject(IPropertyObject* object, int32_t id);
// The element count of a multi-valued property.
uint32_t ReadCount(IPropertyObject* object, int32_t id);

}  // namespace exchange_xml
