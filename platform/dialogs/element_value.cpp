/*
 * Converts between the framework's typed binary values, native C++ values and scripted text, held
 * as a type code, an element size and raw bytes. Assign and CopyTo exchange these with a
 * bin_value, while ParsedLike takes the type and size of the present value as the pattern for
 * reading a text. A text keeps size 0; for other types the element count isn't stored but follows
 * from the number of bytes.
 */
#include "platform/dialogs/element_value.h"

#include <charconv>
#include <cstring>

namespace kvdlg {

namespace {

template <class T>
std::optional<T> ParseNumber(std::string_view text) {
  T number{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars reads "12x" as 12 and stops at the x, so a read counts only when it reaches the end
  // of the text.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

// A signed or unsigned integer of `size` bytes from decimal text, refusing
// what does not fit.
std::optional<std::vector<unsigned char>> ParseInteger(std::string_view text, uint32_t size, bool is_unsigned) {
  std::vector<unsigned char> bytes(size);
  if (is_unsigned) {
    std::optional<uint64_t> n = ParseNumber<uint64_t>(text);
    // For size 1, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and is refused. A size of 8 must
    // skip the shift, as moving a 64-bit number by 64 is undefined.
    if (!n || (size < 8 && *n >> (8 * size) != 0)) return std::nullopt;
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(*n >> (8 * i));
  } else {
    std::optional<int64_t> n = ParseNumber<int64_t>(text);
    if (!n) return std::nullopt;
    if (size < 8) {
      // Size 1 gives 1 << 7 = 128, so -128 to 127 pass. A size of 0 would make the shift count
      // invalid; ParsedLike lets only 1, 2, 4 and 8 through.
      const int64_t limit = int64_t{1} << (8 * size - 1);
      if (*n < -limit || *n >= limit) return std::nullopt;
    }
    // -2 in two bytes becomes FE FF, lowest byte first.
    const uint64_t bits = static_cast<uint64_t>(*n);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  return bytes;
}

}  // namespace

ElementValue ElementValue::Text(std::string_view text) {
  ElementValue v;
  v.type_ = kBinText;
  v.bytes_.assign(text.begin(), text.end());
  return v;
}

ElementValue ElementValue::Bool(bool value) {
  ElementValue v;
  v.type_ = kBinUnsigned;
  v.size_ = 1;
  v.bytes_ = {static_cast<unsigned char>(value ? 1 : 0)};
  return v;
}

// Typed as a record, not as a signed number; ParsedLike reads it as signed all the same.
ElementValue ElementValue::Int32(int32_t value) {
  ElementValue v;
  v.type_ = kBinRecord;
  v.size_ = 4;
  v.bytes_.resize(4);
  std::memcpy(v.bytes_.data(), &value, 4);
  return v;
}

ElementValue ElementValue::Double(double value) {
  ElementValue v;
  v.type_ = kBinFloat;
  v.size_ = 8;
  v.bytes_.resize(8);
  std::memcpy(v.bytes_.data(), &value, 8);
  return v;
}

bool ElementValue::Assign(const yq_com::bin_value& value) {
  const _bin_value_descr descr = value.GetDescr();
  const auto* data = static_cast<const unsigned char*>(value.GetDataPtr());
  if (descr.type == kBinNone) {
    *this = ElementValue();
    return true;
  }
  // Read up to the first zero, whatever size the descriptor names; a null pointer gives an empty
  // text, for which IsEmpty is still false.
  if (descr.type == kBinText) {
    const char* text = static_cast<const char*>(value.GetDataPtr());
    *this = Text(text != nullptr ? std::string_view(text) : std::string_view());
    return true;
  }
  const uint32_t byte_size = value.GetByteSize();
  // Size 4 with count 3 needs exactly 12 bytes. The product is formed in 64 bits, so a large pair
  // can't wrap round to a matching number.
  if (descr.type > kBinText || data == nullptr || byte_size == 0 ||
      byte_size != static_cast<uint64_t>(descr.size) * (descr.count == 0 ? 1 : descr.count)) {
    return false;
  }
  type_ = descr.type;
  size_ = descr.size;
  bytes_.assign(data, data + byte_size);
  return true;
}

bool ElementValue::CopyTo(yq_com::bin_value& out) const {
  if (IsEmpty()) return false;
  _bin_value_descr descr{type_, size_, 1};
  if (type_ == kBinText) {
    std::string text = AsText();
    return out.Assign(descr, text.c_str(), 0) == S_OK;
  }
  descr.count = size_ == 0 ? 1 : static_cast<uint32_t>(bytes_.size() / size_);
  return out.Assign(descr, bytes_.data(), 0) == S_OK;
}

std::optional<ElementValue> ElementValue::ParsedLike(std::string_view text) const {
  switch (type_) {
    case kBinNone:
    case kBinText:
      return Text(text);
    case kBinFloat: {
      std::optional<double> number = ParseNumber<double>(text);
      if (!number) return std::nullopt;
      ElementValue v = Double(*number);
      if (size_ == 4) {
        const float narrow = static_cast<float>(*number);
        v.size_ = 4;
        v.bytes_.resize(4);
        std::memcpy(v.bytes_.data(), &narrow, 4);
      } else if (size_ != 8) {
        return std::nullopt;
      }
      return v;
    }
    case kBinUnsigned:
      // "1" and "0" fall through to the integer case, which gives the same bytes as Bool.
      if (size_ == 1 && (text == "true" || text == "false")) return Bool(text == "true");
      [[fallthrough]];
    case kBinSigned:
    case kBinRecord: {
      // Records of integer width are the framework's plain ints.
      if (size_ != 1 && size_ != 2 && size_ != 4 && size_ != 8) return std::nullopt;
      std::optional<std::vector<unsigned char>> bytes = ParseInteger(text, size_, type_ == kBinUnsigned);
      if (!bytes) return std::nullopt;
      ElementValue v;
      v.type_ = type_;
      v.size_ = size_;
      v.bytes_ = std::move(*bytes);
      return v;
    }
    default:
      return std::nullopt;
  }
}

std::string ElementValue::AsText() const {
  if (type_ != kBinText) return {};
  return std::string(bytes_.begin(), bytes_.end());
}

// A text is judged by its bytes too, so the text "0" is true; a value without bytes is false.
bool ElementValue::AsBool() const {
  for (unsigned char byte : bytes_) {
    if (byte != 0) return true;
  }
  return false;
}

}  // namespace kvdlg
