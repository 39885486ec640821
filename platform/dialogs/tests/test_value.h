// A plain typed value for the tests: the library sees only the framework's
// abstract value, whatever the modules put behind it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/bin_value.h"

namespace kvdlg::testing {

// Keeps one typed value as a descriptor plus its own copy of the bytes, so a test can hand it to
// code that reads and writes the abstract value and then check the outcome. Data comes in through
// the constructor, Text, Of or Assign, and goes out as a raw pointer, AsText or As. Texts are
// stored with their terminating zero, which AsText relies on to find the end.
class TestValue : public yq_com::bin_value {
 public:
  TestValue() = default;
  TestValue(uint32_t type, uint32_t size, const void* data, uint32_t byte_size) : descr_{type, size, 1} {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bytes_.assign(bytes, bytes + byte_size);
  }
  static TestValue Text(const std::string& text) {
    return TestValue(kBinText, 0, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
  template <class T>
  static TestValue Of(uint32_t type, T value) {
    return TestValue(type, sizeof(T), &value, sizeof(T));
  }
  // Takes anything; a test that wants a refusal sets `refuse`.
  HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t) override {
    // Refusing before any member changes leaves the old value readable after the failure.
    if (refuse) return E_FAIL;
    descr_ = descr;
    // A text is measured by its terminator because its descriptor may carry size 0, as Text gives
    // it: "abc" takes 4 bytes, where 0 * 1 would copy none.
    uint32_t n = descr.type == kBinText ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)) + 1)
                                        : descr.size * descr.count;
    const auto* bytes = static_cast<const unsigned char*>(data);
    bytes_.assign(bytes, bytes + n);
    return S_OK;
  }
  _bin_value_descr GetDescr() const override { return descr_; }
  const void* GetDataPtr() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t GetByteSize() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t GetType() const override { return descr_.type; }
  const void* GetData() const override { return GetDataPtr(); }
  uint32_t GetSize() const override { return descr_.size; }
  HRESULT Assign(const bin_value& other) override {
    return Assign(other.GetDescr(), other.GetDataPtr(), 0);
  }
  std::string AsText() const { return bytes_.empty() ? "" : std::string(reinterpret_cast<const char*>(bytes_.data())); }
  template <class T>
  T As() const {
    T value{};
    // The sizes must match exactly: 4 stored bytes read as an 8-byte type give T{}, not a partly
    // filled value.
    if (bytes_.size() == sizeof(T)) std::memcpy(&value, bytes_.data(), sizeof(T));
    return value;
  }

  bool refuse = false;

 private:
  _bin_value_descr descr_;
  std::vector<unsigned char> bytes_;
};

}  // namespace kvdlg::testing
