/*
 * Moves single typed values between the selection code and ReadProperty and WriteProperty, each
 * wrapped in a TBinValue, or a TRectValue for a rectangle, that fixes the stored type. The readers
 * let the caller name the section through clsid while the writers use CLSID_Options, so reading
 * back a written setting takes that section and the same key. SettingKey joins the two parts of
 * such a key.
 */
#include "select/frame/select_settings.h"

#include "framework/text/rect_value.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"

bool ReadBoolSetting(IUnknown* environment, std::string_view key, bool default_value, REFCLSID clsid) {
  TBinValue<bool> value;
  // S_FALSE gives the default too, so SUCCEEDED would not be an equal test here.
  return ReadProperty(environment, key, value, clsid) == S_OK ? value.Get() : default_value;
}

double ReadDoubleSetting(IUnknown* environment, std::string_view key, double default_value, REFCLSID clsid) {
  TBinValue<double> value;
  return ReadProperty(environment, key, value, clsid) == S_OK ? value.Get() : default_value;
}

TGPSTimeNS ReadTimeSetting(IUnknown* environment, std::string_view key, TGPSTimeNS default_value, REFCLSID clsid) {
  TBinValue<TGPSTimeNS> value;
  return ReadProperty(environment, key, value, clsid) == S_OK ? value.Get() : default_value;
}

namespace kvselect {

void WriteTextSetting(IUnknown* environment, std::string_view key, const YString& value) {
  WriteProperty(environment, key, TBinValue<YString>(value), CLSID_Options);
}

void WriteUlongSetting(IUnknown* environment, std::string_view key, uint32_t value) {
  WriteProperty(environment, key, TBinValue<unsigned long>(value), CLSID_Options);
}

void WriteDoubleSetting(IUnknown* environment, std::string_view key, double value) {
  WriteProperty(environment, key, TBinValue<double>(value), CLSID_Options);
}

void WriteBoolSetting(IUnknown* environment, std::string_view key, bool value) {
  WriteProperty(environment, key, TBinValue<bool>(value), CLSID_Options);
}

void WriteTimeSetting(IUnknown* environment, std::string_view key, TGPSTimeNS value) {
  WriteProperty(environment, key, TBinValue<TGPSTimeNS>(value), CLSID_Options);
}

void WriteRectSetting(IUnknown* environment, std::string_view key, const CRect& value) {
  WriteProperty(environment, key, TRectValue(value), CLSID_Options);
}

// The backslash is added whatever the parts hold: "Obs" and "Start" give "Obs\Start", and an empty
// prefix gives "\Start".
YString SettingKey(std::string_view prefix, std::string_view name) {
  YString key(prefix);
  key += '\\';
  key += name;
  return key;
}

}  // namespace kvselect
