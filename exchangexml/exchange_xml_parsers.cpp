#include "exchangexml/exchange_xml_parsers.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<int32_t> ReadInteger32(std::string_view text, int radix) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (radix == 16 && at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
      DigitValue(text[at + 2]) < 16)
    at += 2;
  constexpr uint64_t kLargest = 0xFFFFFFFFu;
  uint64_t magnitude = 0;
  for (; at < text.size() && DigitValue(text[at]) < radix; ++at) {
    magnitude = magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(DigitValue(text[at]));
    if (magnitude > kLargest) return std::nullopt;
  }
  if (negative) {
    if (magnitude > 0x80000000u) return std::nullopt;
    return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  }
  return static_cast<int32_t>(static_cast<uint32_t>(magnitude));
}

namespace ExchangeXML {

EnumAttributeParser::EnumAttributeParser(std::vector<const char*> names, int32_t first, int radix) : radix_(radix) {
  int32_t value = first;
  for (const char* name : names) {
    names_by_value_.emplace(value, name);
    values_by_name_.emplace(name, value);
    ++value;
  }
}

YString EnumAttributeParser::ToText(int32_t value) const {
  if (const auto found = names_by_value_.find(value); found != names_by_value_.end()) return found->second;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Radix 10 keeps the sign; any other radix writes the 32-bit pattern.
  const bool negative = radix_ == 10 && value < 0;
  uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[40];
  size_t count = 0;
  do {
    digits[count++] = kDigits[rest % static_cast<uint32_t>(radix_)];
    rest /= static_cast<uint32_t>(radix_);
  } while (rest != 0);
  YString text = negative ? "-" : "";
  while (count > 0) text += digits[--count];
  return text;
}

std::optional<int32_t> EnumAttributeParser::FromText(std::string_view text) const {
  if (const auto found = values_by_name_.find(text); found != values_by_name_.end()) return found->second;
  return ReadInteger32(text, radix_);
}

FlagAttributeParser::FlagAttributeParser(std::vector<FlagName> entries) : entries_(std::move(entries)) {
  for (const FlagName& entry : entries_) values_by_name_.emplace(entry.name, entry.value);
}

YString FlagAttributeParser::ToText(int32_t value) const {
  const auto bits = static_cast<uint32_t>(value);
  YString text;
  for (const FlagName& entry : entries_) {
    if ((bits & entry.value) != entry.value) continue;
    if (!text.empty()) text += ',';
    text += entry.name;
  }
  return text;
}

std::optional<int32_t> FlagAttributeParser::FromText(std::string_view text) const {
  uint32_t bits = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (const auto found = values_by_name_.find(piece); found != values_by_name_.end()) bits |= found->second;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return static_cast<int32_t>(bits);
}

}  // namespace ExchangeXML
