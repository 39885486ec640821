// The rules every observation importer (level, total station, GPS) applies
// to one element: an attribute the element does not carry leaves its
// property alone; an empty text empties the property; numbers, times and
// texts are written with the framework's current notification and context.
// A number the element carries but that cannot be read (too large, not
// finite) reads as absent: the getter has logged it, the property stays.
#pragma once

#include <cstdint>
#include <optional>

#include "exchangexml/exchange_xml_element.h"
#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

namespace exchange_import {

// Degrees in the file, radians in the objects.
inline constexpr double kDegreesToRadians = 0.017453292519943295;

// The attribute's integer when the element carries one that fits 32 bits.
std::optional<int32_t> IntAttribute(const TExchangeXMLElement& element, int32_t id);
// The attribute's number when the element carries a readable one; nothing
// when it is absent, empty or unreadable.
std::optional<double> NumberAttribute(const TExchangeXMLElement& element, int32_t id);
bool IsEmptyAttribute(const TExchangeXMLElement& element, int32_t id);

// Number rule into a 64-bit or a 32-bit floating-point property.
void ImportDouble(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property,
                  double factor = 1.0);
void ImportFloat(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property);
// Text rule: the text as it stands, an empty one included.
void ImportText(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property);
// Time rule, into a whole-second or a nanosecond time property.
void ImportTime(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property);
void ImportTimeNS(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property);
// Ownership rule: an object without owner joins the container; in a change
// file the object records the file it came from.
void ImportOwnership(IPropertyObject* object, IPropertyObject* container, IPropertyObject* source_record);

void WriteFloat(IPropertyObject* object, int32_t id, float value, int32_t index = 0);
void WriteU16(IPropertyObject* object, int32_t id, uint16_t value);
void WriteTimeNS(IPropertyObject* object, int32_t id, const TGPSTimeNS& value);
// A link set without a post of its own; the caller sends one change event.
void WriteObjectQuietly(IPropertyObject* object, int32_t id, IPropertyObject* value);
// Makes a multi-valued property hold exactly `count` items (new ones 0).
void SetItemCount(IPropertyObject* object, int32_t id, uint32_t count, bool single_precision);

bool HasValue(IPropertyObject* object, int32_t id, int32_t index = 0);
std::optional<TGPSTimeNS> ReadTimeNS(IPropertyObject* object, int32_t id);
// Seconds as a nanosecond time, and a time moved by seconds; both kept
// within the time's range.
TGPSTimeNS TimeOfSeconds(double seconds);
TGPSTimeNS AddSeconds(const TGPSTimeNS& time, double seconds);
double SecondsOf(const TGPSTimeNS& time);

}  // namespace exchange_import
