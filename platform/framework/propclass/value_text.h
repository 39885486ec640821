// Text forms of typed values, as the property classes show them when a class
// adds no form of its own: texts as they are, integers in decimal, floating
// point with "." (a fixed number of decimals when the caller asks for one).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/framework/stored_value.h"

// Flag bit that asks for a fixed number of decimals, given in bits 28-31.
inline constexpr uint32_t kTextFlagDecimals = 0x08000000u;
inline constexpr uint32_t MakeDecimalsFlags(uint32_t flags, uint32_t decimals) {
  return (flags & 0x07FFFFFFu) | kTextFlagDecimals | ((decimals & 0xFu) << 28);
}

// An empty value (no data) gives the empty text. A record, or a value of
// several elements, has no plain text form: KV_E_WRONG_VALUE_TYPE.
HRESULT ValueToText(const yq_com::bin_value& value, uint32_t flags, YString* text);

// Reads text as a value of `descr`. The empty text (spaces aside) gives the
// empty value of kind 0 for every kind but text. Numbers must fill the text
// and fit the width: E_INVALIDARG otherwise, the output untouched.
HRESULT TextToValue(std::string_view text, const _bin_value_descr& descr, yq_com::bin_value* out);

// An integer or bool value of any width; empty for any other value.
std::optional<int64_t> ValueAsInteger(const yq_com::bin_value& value);
// `number` as a value of the integer kind and width of `descr`; false when
// `descr` is no integer kind or the number does not fit.
bool IntegerAsValue(int64_t number, const _bin_value_descr& descr, TStoredBinValue* out);
