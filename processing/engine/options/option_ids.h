// Property ids, string-table ids and control ids of the processing
// options ("GPSProcessOptions"). The ids are fixed: other parts of the
// module (the run, the task writer, the vector creator) read the options
// by them.
#pragma once

#include <cstdint>

namespace kvprocessing {

// Property ids of the options.
enum OptionId : int32_t {
  kOptElevationMask = 8,
  kOptSatSystem = 9,
  kOptMinTimeType = 10,
  kOptMinTime = 11,
  kOptEnableKinematic = 12,
  kOptStaticEngine = 13,
  kOptStopGoEngine = 18,
  kOptKinematicEngine = 19,
  kOptSaveResidiuls = 20,
  kOptTropoModel = 30,
  kOptUseMeteoModel = 31,
  kOptTropoHeight = 32,
  kOptTropoDryTemp = 33,
  kOptTropoPressure = 34,
  kOptTropoHumidity = 35,
  kOptTropoWarning = 36,
  kOptUseEstimateZenithPathDelay = 37,
  kOptEZPDMinLength = 38,
  kOptEZPDDuration = 39,
  kOptEZPDDurationOfConstant = 40,
  kOptDoCountDOPs = 41,
  kOptMaxBLLen = 42,
  kOptUseAutoImport = 44,
  kOptEnableGo = 45,
};

// The options' dialog properties are ordered by this base plus their id.
inline constexpr int32_t kOptionsOrderBase = 1100;

// String-table ids of the module that the options show.
enum OptionStringId : uint32_t {
  kStrOptionsDescription = 102,    // "Omnisat PostProcess Options"
  kStrPageGeneral = 103,           // "Process/Omnisat PostProcess\General"
  kStrGroupGeneral = 104,          // "General"
  kStrSystem = 105,                // "System"
  kStrOmnisat = 106,               // "Omnisat"
  kStrGpsOnly = 107,               // "GPS Only"
  kStrElevationMask = 108,         // "Elevation Mask"
  kStrMinObservationTime = 109,    // "Min observation time(sec)"
  kStrMinTimeAuto = 111,           // "Auto"
  kStrMinTimeFixed = 112,          // "Fixed Time"
  kStrGroupMinimumDuration = 113,  // "General\Static\Minimum duration"
  kStrEnableKinematic = 135,       // "Enable continuous kinematic"
  kStrEngineAuto = 154,            // "Auto"
  kStrEngineMode = 171,            // "Engine Mode:"
  kStrPPL1L2 = 172,                // "PP L1&L2"
  kStrPPL1Only = 173,              // "PP L1 Only"
  kStrPPL2Only = 174,              // "PP L2 Only"
  kStrPPL1c = 175,                 // "PP L1c"
  kStrGroupStatic = 176,           // "General\Static"
  kStrPPCodeDiff = 177,            // "PP Code Diff"
  kStrPPL1PlusL2 = 178,            // "PP L1+L2"
  kStrPPL1MinusL2 = 179,           // "PP L1-L2"
  kStrPPL1L2c = 180,               // "PP L1&L2c"
  kStrPPVLBL = 181,                // "PP VLBL"
  kStrPPWideLane = 182,            // "PP Wide Lane"
  kStrRTKFixed = 183,              // "RTK Fixed"
  kStrRTKCodeOnly = 184,           // "RTK Code Only"
  kStrRTKL1Only = 185,             // "RTK L1 Only"
  kStrRTKL2Only = 186,             // "RTK L2 Only" (no list offers it)
  kStrGroupStopGo = 187,           // "General\Stop&Go"
  kStrGroupKinematic = 188,        // "General\Kinematic"
  kStrSaveResiduals = 189,         // "Save Residuals"
  kStrGroupTroposphere = 193,      // "General\Troposphere"
  kStrTropoHeight = 194,           // "Default meteo param at height:"
  kStrTropoDryTemp = 195,          // "Dry temperature: (°C)"
  kStrTropoPressure = 196,         // "Pressure: (mBar)"
  kStrTropoHumidity = 197,         // "Humidity: (%)"
  kStrTropoWarning = 198,          // "Troposphere parameters are applied in all non-RTK modes"
  kStrPageEngine = 203,            // "Process/Omnisat PostProcess\Engine"
  kStrPageTroposphere = 204,       // "Process/Omnisat PostProcess\Troposphere"
  kStrUseMeteoModel = 206,         // "Use Meteo Model"
  kStrTropoModel = 207,            // "Troposhepre model:"
  kStrGoadGoodman = 208,           // "Goad && Goodman"
  kStrNiell = 209,                 // "Niell"
  kStrUNBabc = 210,                // "UNBabc"
  kStrGroupZenithDelay = 211,      // "General\Troposphere\Estimate Zenith Troposphere Delay (for static only)"
  kStrZenithDelayUse = 212,        // "Use"
  kStrZenithMinLength = 213,       // "if minimum observation length (km)"
  kStrZenithMinDuration = 214,     // "and minimum observation duration (h)"
  kStrZenithConstant = 215,        // "Duration of constant zenith path delay (h)"
  kStrComputeDOPs = 216,           // "Compute DOPs"
  kStrMaxVectorLength = 218,       // "Max length of vector(km)"
  kStrAutoImportSection = 221,     // "Auto import"
  kStrUseAutoImport = 222,         // "Use auto import"
  kStrAutoImportSetup = 223,       // "Setup"
  kStrEnableGo = 224,              // "Enable go kinematic"
};

// Control ids of the options' own dialog elements.
inline constexpr int32_t kCtrlMaxBLLenCheck = 1203;
inline constexpr int32_t kCtrlUseAutoImport = 1210;
inline constexpr int32_t kCtrlAutoImportSetup = 1211;

}  // namespace kvprocessing
