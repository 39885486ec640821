// Typed reads of host properties for the element exporters. The property
// interface's raw read copies the property's own type into the caller's
// variable whatever that variable is, so the exporters read through typed
// values and convert here; a property that is empty or cannot be read
// gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"
#include "platform/objcore/gps_time.h"

namespace exchange_xml {

// A value read into room on the stack: an export reads millions of
// numbers, times and short texts, and none of them needs the heap.
class ReadValue final : public yq_com::bin_value {
 public:
  ReadValue() = default;
  ReadValue(const ReadValue&) = delete;
  ReadValue& operator=(const ReadValue&) = delete;

  HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t flags) override;
  HRESULT Assign(const yq_com::bin_value& other) override { return Assign(other.GetDescr(), other.GetData(), 1); }
  _bin_value_descr GetDescr() const override { return descr_; }
  const void* GetDataPtr() const override { return data_; }
  uint32_t GetByteSize() const override { return static_cast<uint32_t>(size_); }
  uint32_t GetType() const override { return descr_.type; }
  const void* GetData() const override { return data_; }
  uint32_t GetSize() const override { return descr_.size; }

 private:
  _bin_value_descr descr_{};
  const void* data_ = nullptr;
  size_t size_ = 0;
  alignas(8) char room_[64];
  std::string heap_;
};

// The text of a property, read into room of its own and handed out as a
// view: the caller copies it once, where it keeps it.
class PropertyText {
 public:
  PropertyText(IPropertyObject* object, int32_t id, int32_t index = 0);
  explicit operator bool() const { return has_; }
  std::string_view View() const;

 private:
  ReadValue value_;
  bool has_;
};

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
