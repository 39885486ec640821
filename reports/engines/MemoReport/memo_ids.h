// Class ids and strings of the MemoReport module (ProgID
// "Korvel.MemoReport.1").
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_MemoReportEngine = MakeGuid("70069ca9-efbc-4432-9bc7-ed065f154fcf");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_MemoReportOptions = MakeGuid("be660868-8f17-4b67-8cfc-1d699bc210a2");
inline constexpr GUID LIBID_MemoReportLib = MakeGuid("862d3443-63ce-4f0c-9086-162c473c71f2");

namespace memo_strings {
inline constexpr uint32_t kCommandName = 100, kCommandComment = 101, kOptionsCaption = 102, kTemplateCaption = 103,
                          kGeneral = 104, kNameCaption = 105;
}  // namespace memo_strings

inline constexpr int32_t kMemoPropName = 1;
inline constexpr int32_t kMemoPropTemplate = 10;
inline constexpr int32_t kMemoSection = 1100;
inline constexpr int32_t kMemoNameElement = 1101;
inline constexpr int32_t kMemoTemplateElement = 1110;
