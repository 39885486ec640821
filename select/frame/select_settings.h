// The selection module's settings readers: a value stored in the host's
// options store (section CLSID_Options) counts only when ReadProperty
// answers exactly S_OK; anything else gives the default. Writes ignore
// their result: a setting that cannot be stored is simply not restored.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"
#include "platform/objcore/gps_time.h"
#include "platform/ui/geometry.h"

bool ReadBoolSetting(IUnknown* environment, std::string_view key, bool default_value, REFCLSID clsid);
double ReadDoubleSetting(IUnknown* environment, std::string_view key, double default_value, REFCLSID clsid);
TGPSTimeNS ReadTimeSetting(IUnknown* environment, std::string_view key, TGPSTimeNS default_value, REFCLSID clsid);

namespace kvselect {

// The typed writes of the criteria dialogs, all under CLSID_Options.
void WriteTextSetting(IUnknown* environment, std::string_view key, const YString& value);
void WriteUlongSetting(IUnknown* environment, std::string_view key, uint32_t value);
void WriteDoubleSetting(IUnknown* environment, std::string_view key, double value);
void WriteBoolSetting(IUnknown* environment, std::string_view key, bool value);
void WriteTimeSetting(IUnknown* environment, std::string_view key, TGPSTimeNS value);
void WriteRectSetting(IUnknown* environment, std::string_view key, const CRect& value);

// "prefix\name", the key of a setting of one criteria kind.
YString SettingKey(std::string_view prefix, std::string_view name);

}  // namespace kvselect
