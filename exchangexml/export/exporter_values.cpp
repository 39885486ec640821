#include "exchangexml/export/exporter_values.h"

#include <cstring>
#include <string>

namespace exchange_xml {

HRESULT ReadValue::Assign(const _bin_value_descr& descr, const void* data, uint32_t) {
  descr_ = descr;
  data_ = nullptr;
  size_ = 0;
  if (data == nullptr) return S_OK;
  size_ = descr.size != 0 ? descr.size : std::strlen(static_cast<const char*>(data)) + 1;
  if (size_ <= sizeof room_) {
    std::memcpy(room_, data, size_);
    data_ = room_;
  } else {
    heap_.assign(static_cast<const char*>(data), size_);
    data_ = heap_.data();
  }
  return S_OK;
}

namespace {

// Reads the property into `value`; false when it has no value.
bool ReadStored(IPropertyObject* object, int32_t id, int32_t index, ReadValue& value) {
  return object != nullptr && object->get_Value(id, &value, index) == S_OK && value.GetData() != nullptr;
}

// An integer of any width, an unsigned one taken as its bit pattern.
std::optional<uint32_t> UnsignedOf(const ReadValue& value) {
  const uint32_t type = value.GetType();
  const uint32_t size = value.GetByteSize();
  const void* data = value.GetData();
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

}  // namespace

PropertyText::PropertyText(IPropertyObject* object, int32_t id, int32_t index)
    : has_(ReadStored(object, id, index, value_) && value_.GetType() == kBinText) {}

std::string_view PropertyText::View() const {
  if (!has_) return {};
  const auto* text = static_cast<const char*>(value_.GetData());
  return std::string_view(text, strnlen(text, value_.GetByteSize()));
}

std::optional<YString> ReadText(IPropertyObject* object, int32_t id, int32_t index) {
  ReadValue value;
  if (!ReadStored(object, id, index, value) || value.GetType() != kBinText) return std::nullopt;
  const auto* text = static_cast<const char*>(value.GetData());
  return YString(text, strnlen(text, value.GetByteSize()));
}

std::optional<uint32_t> ReadUnsigned(IPropertyObject* object, int32_t id, int32_t index) {
  ReadValue value;
  if (!ReadStored(object, id, index, value)) return std::nullopt;
  return UnsignedOf(value);
}

std::optional<double> ReadNumber(IPropertyObject* object, int32_t id, int32_t index) {
  ReadValue value;
  if (!ReadStored(object, id, index, value)) return std::nullopt;
  const uint32_t size = value.GetByteSize();
  const void* data = value.GetData();
  switch (value.GetType()) {
    case kBinFloat:
      if (size == 8) {
        double v;
        std::memcpy(&v, data, 8);
        return v;
      }
      if (size == 4) {
        float v;
        std::memcpy(&v, data, 4);
        return v;
      }
      return std::nullopt;
    case kBinSigned:
      if (size == 4) {
        int32_t v;
        std::memcpy(&v, data, 4);
        return v;
      }
      if (size == 8) {
        int64_t v;
        std::memcpy(&v, data, 8);
        return static_cast<double>(v);
      }
      return std::nullopt;
    case kBinUnsigned:
      if (const auto v = UnsignedOf(value)) return *v;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<TGPSTime> ReadTime(IPropertyObject* object, int32_t id, int32_t index) {
  ReadValue value;
  if (!ReadStored(object, id, index, value) || value.GetType() != kBinRecord ||
      value.GetByteSize() != sizeof(uint32_t))
    return std::nullopt;
  uint32_t seconds;
  std::memcpy(&seconds, value.GetData(), sizeof seconds);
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
