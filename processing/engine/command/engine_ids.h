// Class ids, numbers and string-table entries of the processing engine and
// its module.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_ProcessingEngine = MakeGuid("8e4b2c10-7d35-4a61-9f2e-5c0a1b7d3e10");
inline constexpr GUID LIBID_KVProcessingLib = MakeGuid("8e4b2c10-7d35-4a61-9f2e-5c0a1b7d3eff");

// Nothing to process: the selection is empty or yields no job.
inline constexpr HRESULT KV_E_NOTHING_TO_PROCESS = MakeHResult(0x8004040Au);

// The engine's registry script.
inline constexpr uint32_t kEngineRegistryScript = 1;

namespace engine_strings {
inline constexpr uint32_t kComment = 101;          // "GPS/GLONASS measurements PostProcessing\nOmnisat PostProcessing"
inline constexpr uint32_t kDgpsComment = 148;      // "GPS/GLONASS measurements PostProcessing\nDGPS PostProcessing"
inline constexpr uint32_t kMenuText = 190;         // "&Omnisat PostProcessing"
inline constexpr uint32_t kDgpsMenuText = 191;     // "&DGPS PostProcessing"
}  // namespace engine_strings

// The command entries: group, shortcut (F7), command and bitmap ids,
// priority.
inline constexpr uint32_t kCommandGroup = 0x80;
inline constexpr uint16_t kShortcutF7 = 0x76;
inline constexpr uint16_t kCommandId = 5001;
inline constexpr uint16_t kDgpsCommandId = 5003;
inline constexpr uint32_t kCommandPriority = 6000;

