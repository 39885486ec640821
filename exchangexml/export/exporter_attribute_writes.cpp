#include "exchangexml/export/exporter_attribute_writes.h"

#include <cstring>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/export/exporter_values.h"
#include "platform/framework/stored_value.h"

namespace exchange_xml {

void WriteTextOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                 bool write_empty) {
  if (const PropertyText text(object, property_id); text)
    element->SetText(attribute_id, text.View());
  else if (write_empty)
    element->SetText(attribute_id, "");
}

void WriteReferenceId(ExchangeXMLExporter& exporter, TExchangeXMLElement* element, IPropertyObject* object,
                      int32_t property_id, int32_t attribute_id, bool write_empty) {
  if (const ComPtr<IPropertyObject> target = ReadObject(object, property_id))
    element->SetText(attribute_id, std::to_string(exporter.GetObjectId(target.Get())));
  else if (write_empty)
    element->SetText(attribute_id, "");
}

void WriteDegrees(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                  bool write_empty, int decimals) {
  if (const auto radians = ReadNumber(object, property_id))
    element->SetDouble(attribute_id, *radians * kDegreesPerRadian, decimals);
  else if (write_empty)
    element->SetText(attribute_id, "");
}

void WriteTimeOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id, int32_t attribute_id,
                 bool write_empty) {
  if (const auto time = ReadTime(object, property_id))
    element->SetTime(attribute_id, *time);
  else if (write_empty)
    element->SetText(attribute_id, "");
}

void WriteIntegerOf(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                    int32_t attribute_id, bool write_empty) {
  if (const auto value = ReadUnsigned(object, property_id))
    element->SetText(attribute_id, std::to_string(*value));
  else if (write_empty)
    element->SetText(attribute_id, "");
}

std::optional<TGPSTimeNS> ReadTimeNS(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return std::nullopt;
  TStoredBinValue value;
  if (object->get_Value(id, &value, 0) != S_OK || value.GetData() == nullptr || value.GetType() != kBinRecord ||
      value.GetByteSize() != 2 * sizeof(uint32_t))
    return std::nullopt;
  uint32_t words[2];
  std::memcpy(words, value.GetData(), sizeof words);
  return TGPSTimeNS(words[0], words[1]);
}

}  // namespace exchange_xml
