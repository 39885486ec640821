#include "exchangexml/import/import_element_rules.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/import_writes.h"

namespace exchange_import {

namespace {
constexpr double kNanosPerSecond = 1e9;
constexpr double kLastSecond = 4294967295.0;
}  // namespace

std::optional<int32_t> IntAttribute(const TExchangeXMLElement& element, int32_t id) {
  if (!element.HasAttribute(id)) return std::nullopt;
  const std::optional<int32_t> value = ExchangeXMLSchema::Instance().ParseValue(id, element.GetText(id));
  if (!value) element.GetInt(id, 0);  // logs the value it could not take
  return value;
}

std::optional<double> NumberAttribute(const TExchangeXMLElement& element, int32_t id) {
  const double value = element.GetDouble(id, std::numeric_limits<double>::quiet_NaN());
  if (std::isnan(value)) return std::nullopt;
  return value;
}

bool IsEmptyAttribute(const TExchangeXMLElement& element, int32_t id) {
  return element.HasAttribute(id) && element.GetText(id).empty();
}

void ImportDouble(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property,
                  double factor) {
  if (!element.HasAttribute(attribute)) return;
  if (IsEmptyAttribute(element, attribute)) {
    WriteEmpty(object, property);
    return;
  }
  if (const std::optional<double> value = NumberAttribute(element, attribute)) WriteDouble(object, property, *value * factor);
}

void ImportFloat(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property) {
  if (!element.HasAttribute(attribute)) return;
  if (IsEmptyAttribute(element, attribute)) {
    WriteEmpty(object, property);
    return;
  }
  const std::optional<double> value = NumberAttribute(element, attribute);
  if (!value) return;
  const auto narrow = static_cast<float>(*value);
  if (!std::isfinite(narrow)) {
    LogExchangeXML("Exchange XML: the value " + element.GetText(attribute).substr(0, 40) + " of \"" +
                   YString(ExchangeXMLSchema::AttributeName(attribute)) + "\" is too large and is left out");
    return;
  }
  WriteFloat(object, property, narrow);
}

void ImportText(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property) {
  if (element.HasAttribute(attribute)) WriteText(object, property, element.GetText(attribute));
}

void ImportTime(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property) {
  if (!element.HasAttribute(attribute)) return;
  if (IsEmptyAttribute(element, attribute))
    WriteEmpty(object, property);
  else
    WriteTime(object, property, element.GetTime(attribute));
}

void ImportTimeNS(IPropertyObject* object, const TExchangeXMLElement& element, int32_t attribute, int32_t property) {
  if (!element.HasAttribute(attribute)) return;
  if (IsEmptyAttribute(element, attribute))
    WriteEmpty(object, property);
  else
    WriteTimeNS(object, property, TGPSTimeNS(element.GetTime(attribute)));
}

void ImportOwnership(IPropertyObject* object, IPropertyObject* container, IPropertyObject* source_record) {
  if (!ObjectAt(object, kPropOwner)) WriteObject(object, kPropOwner, container);
  if (source_record != nullptr) WriteObject(object, 51, source_record);
}

void WriteFloat(IPropertyObject* object, int32_t id, float value, int32_t index) {
  WriteValue(object, id, TValueArgument::Of(kBinFloat, value), index);
}

void WriteU16(IPropertyObject* object, int32_t id, uint16_t value) {
  WriteValue(object, id, TValueArgument::Of(kBinUnsigned, value));
}

void WriteTimeNS(IPropertyObject* object, int32_t id, const TGPSTimeNS& value) {
  WriteValue(object, id, TValueArgument::Of(kBinRecord, value));
}

void WriteObjectQuietly(IPropertyObject* object, int32_t id, IPropertyObject* value) {
  TComPropertyObject(object).set_object(id, value, false, CurrentContext(), -1);
}

void SetItemCount(IPropertyObject* object, int32_t id, uint32_t count, bool single_precision) {
  uint32_t held = 0;
  if (FAILED(object->get_ValueDims(id, &held))) return;
  if (held > count) {
    WriteEmpty(object, id, static_cast<int32_t>(count));
    return;
  }
  // Items are added one past the end, which is where the objects take them.
  for (uint32_t i = held; i < count; ++i) {
    if (single_precision)
      WriteFloat(object, id, 0.0f, static_cast<int32_t>(i));
    else
      WriteDouble(object, id, 0.0, static_cast<int32_t>(i));
  }
}

bool HasValue(IPropertyObject* object, int32_t id, int32_t index) {
  TStoredBinValue value;
  return object != nullptr && SUCCEEDED(object->get_Value(id, &value, index)) && value.GetType() != kBinNone &&
         value.GetData() != nullptr;
}

std::optional<TGPSTimeNS> ReadTimeNS(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  if (object == nullptr || FAILED(object->get_Value(id, &value, 0)) || value.GetData() == nullptr ||
      value.GetByteSize() != sizeof(TGPSTimeNS))
    return std::nullopt;
  TGPSTimeNS time;
  std::memcpy(&time, value.GetData(), sizeof time);
  return time;
}

TGPSTimeNS TimeOfSeconds(double seconds) {
  if (!(seconds > 0)) return TGPSTimeNS();
  if (seconds >= kLastSecond) return TGPSTimeNS(static_cast<uint32_t>(kLastSecond), 0);
  const double whole = std::floor(seconds);
  auto nanos = static_cast<uint32_t>(std::llround((seconds - whole) * kNanosPerSecond));
  if (nanos >= 1000000000u) nanos = 999999999u;
  return TGPSTimeNS(static_cast<uint32_t>(whole), nanos);
}

double SecondsOf(const TGPSTimeNS& time) { return time.Seconds() + time.Nanoseconds() / kNanosPerSecond; }

TGPSTimeNS AddSeconds(const TGPSTimeNS& time, double seconds) {
  if (!std::isfinite(seconds)) return time;
  // Whole seconds apart from the fraction, so that large times keep their
  // nanoseconds.
  const double whole = std::floor(seconds);
  const double total_whole = static_cast<double>(time.Seconds()) + whole;
  double fraction = time.Nanoseconds() / kNanosPerSecond + (seconds - whole);
  double base = total_whole;
  if (fraction >= 1.0) {
    base += 1.0;
    fraction -= 1.0;
  }
  if (base < 0) return TGPSTimeNS();
  if (base >= kLastSecond) return TGPSTimeNS(static_cast<uint32_t>(kLastSecond), 0);
  auto nanos = static_cast<uint32_t>(std::llround(fraction * kNanosPerSecond));
  if (nanos >= 1000000000u) nanos = 999999999u;
  return TGPSTimeNS(static_cast<uint32_t>(base), nanos);
}

}  // namespace exchange_import
