// Class ids and texts of the logo report engine.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_EmblemReportEngine = MakeGuid("4b6eabc0-4d7c-486d-8a9e-4da7d336fe24");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_EmblemReportOptions = MakeGuid("5e464ed7-b627-4a05-8480-5f378e86cfd1");
inline constexpr GUID LIBID_KVEmblemReportLib = MakeGuid("2db8b1b6-e775-4103-a271-cdfbcf48cb2d");

namespace emblem_strings {
inline constexpr uint32_t kName = 100, kComment = 101, kSheetTitle = 102;
}  // namespace emblem_strings

// The logo picture in the reports folder, copied beside the item files.
inline constexpr const char kLogoFileName[] = "KORVEL2.gif";
