/*
 * Converts GPS times between their stored binary form and calendar text. Formatting goes by the
 * descriptor the value itself holds, while parsing goes by the descriptor the caller asks for;
 * other types go to the base class. A time is either one 4-byte record of seconds or one 8-byte
 * record of seconds followed by nanoseconds.
 */
#include "platform/framework/propclass/date_time_property_class.h"

#include <cstdio>
#include <cstring>

#include "platform/framework/property_proxy.h"
#include "platform/objcore/gps_time.h"

namespace {

bool IsTime(const _bin_value_descr& d) { return d.type == kBinRecord && d.size == 4 && d.count == 1; }
bool IsTimeNS(const _bin_value_descr& d) { return d.type == kBinRecord && d.size == 8 && d.count == 1; }

}  // namespace

HRESULT TDateTimePropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr,
                                        uint32_t flags, IUnknown* environment) {
  if (text == nullptr) return E_POINTER;
  const _bin_value_descr held = value.GetDescr();
  if (value.GetData() == nullptr || held.type == kBinNone) {
    text->clear();
    return S_OK;
  }
  if (IsTime(held)) {
    uint32_t seconds;
    std::memcpy(&seconds, value.GetData(), 4);
    *text = TGPSTime(seconds).AsString();
    return S_OK;
  }
  if (IsTimeNS(held)) {
    uint32_t words[2];
    std::memcpy(words, value.GetData(), 8);
    const TGPSTimeNS time(words[0], words[1]);
    *text = m_Step >= 1000 ? TGPSTime(time.Seconds()).AsString() : time.AsString();
    return S_OK;
  }
  return TPropertyClass::as_text(text, value, descr, flags, environment);
}

HRESULT TDateTimePropertyClass::from_text(const YString& text, yq_com::bin_value* value,
                                          const _bin_value_descr& descr, uint32_t flags, IUnknown* environment) {
  if (value == nullptr) return E_POINTER;
  if (!IsTime(descr) && !IsTimeNS(descr)) return TPropertyClass::from_text(text, value, descr, flags, environment);
  if (text.find_first_not_of(" \t") == YString::npos) return value->Assign({kBinNone, 0, 0}, nullptr, 0);
  int year, month, day, hour, minute, second, used = 0;
  // %n stores how many characters were read but is not counted in the result, so a full match
  // gives 6. The range tests come after that check because fewer matches leave some of the numbers
  // unset.
  if (std::sscanf(text.c_str(), " %4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) !=
          6 ||
      month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
      minute < 0 || second < 0)
    return E_INVALIDARG;
  const TGPSTime whole(year, month, day, hour, minute, second);
  uint32_t nanos = 0;
  const char* rest = text.c_str() + used;
  // For a time of whole seconds the point is left in place, and the end-of-text test below then
  // refuses the text.
  if (*rest == '.' && IsTimeNS(descr)) {
    uint32_t scale = 100000000;
    for (++rest; *rest >= '0' && *rest <= '9'; ++rest) {
      // ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000 ns. After nine digits the
      // scale is 0, so further digits are accepted but add nothing.
      nanos += static_cast<uint32_t>(*rest - '0') * scale;
      scale /= 10;
    }
  }
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (*rest != '\0') return E_INVALIDARG;
  if (IsTime(descr)) {
    const uint32_t seconds = whole.Seconds();
    return value->Assign(descr, &seconds, 1);
  }
  const uint32_t words[2] = {whole.Seconds(), nanos};
  return value->Assign(descr, words, 1);
}
