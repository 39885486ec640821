// The value forms of the exchange-XML attributes that hold integers under
// names: enumerations (a name per value, else a number in the table's radix)
// and flag sets (names of bit masks joined by ",").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/ystring.h"

// Reads a 32-bit integer the way strtol reads one (leading white space, a
// sign, the digits of `radix`, a "0x" prefix for radix 16; no digits give
// 0), with values up to 0xFFFFFFFF taken as their 32-bit pattern, so that
// ids and colours written unsigned come back exactly. A value that does not
// fit in 32 bits gives nothing.
std::optional<int32_t> ReadInteger32(std::string_view text, int radix);

namespace ExchangeXML {

class IntAttributeParser {
 public:
  virtual ~IntAttributeParser() = default;
  virtual YString ToText(int32_t value) const = 0;
  // Nothing when the text holds a number that does not fit.
  virtual std::optional<int32_t> FromText(std::string_view text) const = 0;
};

class EnumAttributeParser : public IntAttributeParser {
 public:
  // The names take the values first, first + 1, ... in order.
  EnumAttributeParser(std::vector<const char*> names, int32_t first, int radix);
  // The name, else the number in the radix; radix 16 writes the unsigned
  // 32-bit pattern in lower-case digits.
  YString ToText(int32_t value) const override;
  // The value of the name (matched exactly), else the number in the radix.
  std::optional<int32_t> FromText(std::string_view text) const override;

 private:
  std::map<int32_t, YString> names_by_value_;
  std::map<YString, int32_t, std::less<>> values_by_name_;
  int radix_;
};

struct FlagName {
  uint32_t value;
  const char* name;
};

class FlagAttributeParser : public IntAttributeParser {
 public:
  // The order of the entries is the order of the names written.
  explicit FlagAttributeParser(std::vector<FlagName> entries);
  // The names of every entry whose bits are all set, joined by ","; bits
  // that no entry covers are not written.
  YString ToText(int32_t value) const override;
  // The OR of the values of the pieces that are names (matched exactly);
  // other pieces are ignored.
  std::optional<int32_t> FromText(std::string_view text) const override;

 private:
  std::vector<FlagName> entries_;
  std::map<YString, uint32_t, std::less<>> values_by_name_;
};

}  // namespace ExchangeXML
