// RINEX text of a store's data, for the raw-data export: observation text of
// a set of windows (RINEX 2.11 for RINEX 2 sources, 3.04 for RINEX 3 ones)
// and the navigation data that came with it. The texts are returned; the
// caller writes them (through a temporary name).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw {

struct ExportWindow {
  TimeWindow window;
  // True for a satellite (by code) left out of the window's epoch (index
  // within the window); none keeps every satellite.
  std::function<bool(std::size_t epochInWindow, uint8_t code)> leaveOut;
};

struct ObservationExportOptions {
  std::optional<std::string> markerName;
  std::optional<std::array<double, 3>> approxPosition;
  std::optional<std::array<double, 3>> antennaDeltaHEN;
  bool codeOnly = false;  // pseudoranges only: no phase, Doppler or strength types
};

// The windows' epochs merged in time order, each time written once (a
// satellite is written when a window holding that epoch keeps it). TIME OF
// FIRST OBS and TIME OF LAST OBS follow what is written.
std::string WriteObservationText(const RinexStore& store, std::span<const ExportWindow> windows,
                                 const ObservationExportOptions& options);

struct NavigationText {
  std::string suffix;  // ".nav" (GPS, or mixed RINEX 3) or ".gnav" (GLONASS)
  std::string text;
};

// RINEX 2.11 ".nav" and ".gnav" for RINEX 2 sources, one mixed 3.04 ".nav"
// for RINEX 3 sources; none when the store has no ephemerides of a kind.
// Repeated ephemerides (the same record in two receivers' files) are written
// once.
std::vector<NavigationText> WriteNavigationTexts(const RinexStore& store);

}  // namespace kv::gnssraw
