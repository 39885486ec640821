// The value an element holds: a type code, an element size and the bytes,
// kept by the element itself so that the dialog library needs none of the
// modules' value classes. Texts are kept without their terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/bin_value.h"

namespace kvdlg {

class ElementValue {
 public:
  ElementValue() = default;
  static ElementValue Text(std::string_view text);
  static ElementValue Bool(bool value);
  static ElementValue Int32(int32_t value);
  static ElementValue Double(double value);

  // Copies any typed value; false (and no change) for a value whose data
  // does not match its descriptor.
  bool Assign(const yq_com::bin_value& value);
  // Hands the value to `out`; false when this holds no value or `out`
  // refuses it.
  bool CopyTo(yq_com::bin_value& out) const;

  // The same kind of value read from a scripted answer: "1"/"0"/"true"/
  // "false" for a bool, decimal digits for integers (range-checked), a
  // number with "." for floating point, any text for a text or for an
  // element that holds no value yet. Empty when the text does not fit.
  std::optional<ElementValue> ParsedLike(std::string_view text) const;

  bool IsEmpty() const { return type_ == kBinNone; }
  uint32_t Type() const { return type_; }
  uint32_t Size() const { return size_; }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }
  std::string AsText() const;  // the text of a text value, else empty
  bool AsBool() const;         // any non-zero byte
  friend bool operator==(const ElementValue&, const ElementValue&) = default;

 private:
  uint32_t type_ = kBinNone;
  uint32_t size_ = 0;
  std::vector<unsigned char> bytes_;
};

}  // namespace kvdlg
