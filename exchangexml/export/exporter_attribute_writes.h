// Attribute writes that the GPS, total-station, level and image exporters
// share: each reads one host property and stores it, or, when the object has
// no value and `write_empty` is set (a change file), stores the empty text
// that tells a reader the value was removed.
#pragma once

#include <cstdint>
#include <optional>

#include "exchangexml/exchange_xml_element.h"
#include "platform/framework/property_object.h"
#include "platform/objcore/gps_time.h"

class ExchangeXMLExporter;

namespace exchange_xml {

inline constexpr double kDegreesPerRadian = 57.29577951308232;

void WriteTextOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                 bool write_empty);
// The exported id of the object the property refers to.
void WriteReferenceId(ExchangeXMLExporter& exporter, TExchangeXMLElement* element, IPropertyObject* object,
                      int32_t property_id, int32_t attribute_id, bool write_empty);
// An angle held in radians, written in degrees.
void WriteDegrees(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                  bool write_empty, int decimals);
// A whole-second time (TGPSTime).
void WriteTimeOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                 bool write_empty);
// An integer in decimal, by the attribute's value form.
void WriteIntegerOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                    int32_t attribute_id, bool write_empty);

// A time with nanoseconds (TGPSTimeNS), as GPS objects hold their times.
std::optional<TGPSTimeNS> ReadTimeNS(IPropertyObject* object, int32_t id);

}  // namespace exchange_xml
