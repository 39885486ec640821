// The BaselineReport module's string table ids (the state words are in
// baseline_rules.h).
#pragma once

#include <cstdint>

namespace baseline_report {
// Serves both as the command's name and as the title the options start with.
inline constexpr uint32_t kStrEngineName = 100;
inline constexpr uint32_t kStrEngineComment = 101;
inline constexpr uint32_t kStrSheetTitle = 102;
inline constexpr uint32_t kStrSelectedColumns = 103;
inline constexpr uint32_t kStrGeneral = 104;
// Only the heading of the status column uses this; elsewhere that column goes by the fixed name
// "Status".
inline constexpr uint32_t kStrStatus = 105;
inline constexpr uint32_t kStrSelect = 110;
inline constexpr uint32_t kStrName = 116;
inline constexpr uint32_t kStrMethod = 119;
// The six method labels up to kStrPpGo are listed in the chooser in the order of kMethodCodes.
// Their ids are not consecutive, so a label cannot be found by adding the item number to this one.
inline constexpr uint32_t kStrRtkTopo = 120;
inline constexpr uint32_t kStrRtkAutoTopo = 121;
inline constexpr uint32_t kStrPpStatic = 122;
inline constexpr uint32_t kStrPpStop = 123;
inline constexpr uint32_t kStrPpKinematic = 124;
inline constexpr uint32_t kStrPpGo = 128;
inline constexpr uint32_t kStrRms = 130;
}  // namespace baseline_report
