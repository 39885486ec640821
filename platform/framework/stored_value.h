// A typed value that owns a copy of its bytes. The framework keeps old
// values for undo in it; callers may use it to pass a value of any type.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/framework/bin_value.h"
#include "platform/framework/ystring.h"

class TStoredBinValue final : public yq_com::bin_value {
 public:
  TStoredBinValue() = default;
  TStoredBinValue(const _bin_value_descr& descr, const void* data) { Assign(descr, data, 1); }
  explicit TStoredBinValue(const yq_com::bin_value& other) { Assign(other); }
  TStoredBinValue(const TStoredBinValue& other) : descr_(other.descr_), bytes_(other.bytes_), has_data_(other.has_data_) {}
  TStoredBinValue& operator=(const TStoredBinValue& other) {
    descr_ = other.descr_;
    bytes_ = other.bytes_;
    has_data_ = other.has_data_;
    return *this;
  }
  ~TStoredBinValue() = default;

  template <class T>
  static TStoredBinValue Of(uint32_t type, const T& v) {
    return TStoredBinValue({type, sizeof(T), 1}, &v);
  }
  static TStoredBinValue Text(std::string_view text) {
    YString s(text);
    return TStoredBinValue({kBinText, 0, 1}, s.c_str());
  }

  HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t) override {
    descr_ = descr;
    has_data_ = data != nullptr;
    size_t n = 0;
    if (data != nullptr) n = descr.size != 0 ? descr.size : std::strlen(static_cast<const char*>(data)) + 1;
    bytes_.assign(static_cast<const char*>(data), static_cast<const char*>(data) + n);
    return S_OK;
  }
  HRESULT Assign(const yq_com::bin_value& other) override { return Assign(other.GetDescr(), other.GetData(), 1); }
  _bin_value_descr GetDescr() const override { return descr_; }
  const void* GetDataPtr() const override { return GetData(); }
  uint32_t GetByteSize() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t GetType() const override { return descr_.type; }
  const void* GetData() const override { return has_data_ ? bytes_.data() : nullptr; }
  uint32_t GetSize() const override { return descr_.size; }

  bool SameAs(const yq_com::bin_value& other) const {
    if (!(other.GetDescr() == descr_) || other.GetByteSize() != GetByteSize()) return false;
    return bytes_.empty() || std::memcmp(bytes_.data(), other.GetData(), bytes_.size()) == 0;
  }

 private:
  _bin_value_descr descr_{};
  std::vector<char> bytes_;
  bool has_data_ = false;
};
