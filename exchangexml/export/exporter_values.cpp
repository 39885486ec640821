#include "exchangexml/export/exporter_values.h"

#include <cstring>

#include "platform/framework/stored_value.h"

namespace exchange_xml {
namespace {

std::optional<TStoredBinValue> ReadStored(IPropertyObject* object, int32_t id, int32_t index) {
  if (object == nullptr) return std::nullopt;
  TStoredBinValue value;
  if (object->get_Value(id, &value, index) != S_OK || value.GetData() == nullptr) return std::nullopt;
  return value;
}

}  // namespace

std::optional<YString> ReadText(IPropertyObject* object, int32_t id, int32_t index) {
  const auto value = ReadStored(object, id, index);
  if (!value || value->GetType() != kBinText) return std::nullopt;
  const auto* text = static_cast<const char*>(value->GetData());
  return YString(text, strnlen(text, value->GetByteSize()));
}

std::optional<uint32_t> ReadUnsigned(IPropertyObject* object, int32_t id, int32_t index) {
  const auto value = ReadStored(object, id, index);
  if (!value) return std::nullopt;
  const uint32_t type = value->GetType();
  const uint32_t size = value->GetByteSize();
  const void* data = value->GetData();
  if (type == kBinSigned || type == kBinUnsigned || (type == kBinRecord && size <= 4)) {
    switch (size) {
      case 1: return *static_cast<const uint8_t*>(data);
      case 2: {
        uint16_t v;
        std::memcpy(&v, data, 2);
        return v;
      }
      case 4: {
        uint32_t v;
        std::memcpy(&v, data, 4);
        return v;
      }
      case 8: {
        uint64_t v;
        std::memcpy(&v, data, 8);
        return static_cast<uint32_t>(v);
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<double> ReadNumber(IPropertyObject* object, int32_t id, int32_t index) {
  const auto value = ReadStored(object, id, index);
  if (!value) return std::nullopt;
  const uint32_t size = value->GetByteSize();
  if (value->GetType() == kBinFloat) {
    if (size == 8) {
      double v;
      std::memcpy(&v, value->GetData(), 8);
      return v;
    }
    if (size == 4) {
      float v;
      std::memcpy(&v, value->GetData(), 4);
      return v;
    }
    return std::nullopt;
  }
  if (value->GetType() == kBinSigned) {
    if (size == 4) {
      int32_t v;
      std::memcpy(&v, value->GetData(), 4);
      return v;
    }
    if (size == 8) {
      int64_t v;
      std::memcpy(&v, value->GetData(), 8);
      return static_cast<double>(v);
    }
  }
  if (value->GetType() == kBinUnsigned)
    if (const auto v = ReadUnsigned(object, id, index)) return *v;
  return std::nullopt;
}

std::optional<TGPSTime> ReadTime(IPropertyObject* object, int32_t id, int32_t index) {
  const auto value = ReadStored(object, id, index);
  if (!value || value->GetType() != kBinRecord || value->GetByteSize() != sizeof(uint32_t)) return std::nullopt;
  uint32_t seconds;
  std::memcpy(&seconds, value->GetData(), sizeof seconds);
  return TGPSTime(seconds);
}

ComPtr<IPropertyObject> ReadObject(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> target;
  if (object != nullptr && FAILED(object->get_Object(id, &target, 0))) target = nullptr;
  return target;
}

uint32_t ReadCount(IPropertyObject* object, int32_t id) {
  uint32_t count = 0;
  if (object == nullptr || FAILED(object->get_ValueDims(id, &count))) return 0;
  return count;
}

}  // namespace exchange_xml
