/*
 * Overlays a run's processing options with text parameters taken from a property storage, one
 * option after the other. Each text first passes ReadText, which treats a missing and an empty
 * parameter alike, and is then converted as its option needs: to a leading integer, by exact
 * comparison, to a mode number or to a list position. Only the list-position conversion produces
 * warnings, and these go back to the caller for logging.
 */
#include "processing/engine/run/run_parameters.h"

#include <array>
#include <cctype>
#include <climits>

#include "processing/engine/job/engine_modes.h"
#include "processing/engine/options/processing_options.h"

namespace {

// The texts of the engine modes, by mode number (1 to 14).
constexpr std::array<const char*, 15> kModeTexts = {
    "",          "PP L1*L2",    "PP L1 Only",    "PP L2 Only",  "PP L1c",
    "PP Code Diff", "PP L1+L2", "PP L1-L2",      "PP L1*L2c",   "PP VLBL",
    "PP Wide Lane", "RTK FIXED", "RTK Code Only", "RTK L1 Only", "RTK L2 Only"};

// Positions of the stop-and-go and kinematic lists run from 0 to 11.
constexpr uint8_t kLastPosition = 11;

bool ReadText(IPropStorage* storage, const char* name, YString* text) {
  return ReadStringPropertyFromXMLStorage(storage, name, text) == S_OK && !text->empty();
}

// The setter comes as a member pointer, so both list-position options share one fallback and one
// warning text.
void SetPositionOf(const YString& text, const char* name, HRESULT (TProcessingOptions::*set)(const uint8_t&),
                   TProcessingOptions& options, std::vector<YString>& warnings) {
  const std::optional<uint8_t> position = EnginePositionOfText(text);
  if (!position)
    warnings.push_back(YString("Run parameter ") + name + " \"" + text + "\": no list offers this mode; Auto is used");
  (options.*set)(position.value_or(0));
}

}  // namespace

int32_t EngineModeOfText(const YString& text) {
  for (size_t mode = 1; mode < kModeTexts.size(); ++mode)
    if (text == kModeTexts[mode]) return static_cast<int32_t>(mode);
  return 0;
}

std::optional<uint8_t> EnginePositionOfText(const YString& text) {
  const int32_t mode = EngineModeOfText(text);
  if (mode == 0) return std::nullopt;
  // Inverts EngineModeFromPosition by trying every position, so no second table has to be kept in
  // step with it. "PP VLBL", for example, is mode 9 but position 6.
  for (uint8_t position = 0; position <= kLastPosition; ++position)
    if (EngineModeFromPosition(position) == mode) return position;
  return std::nullopt;
}

int32_t LeadingInteger(const YString& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after each digit keeps the next multiplication far inside long long, however many
    // digits follow. "2147483648" gives 2147483647, and with a minus sign -2147483647.
    if (value > INT_MAX) {
      value = INT_MAX;  // a longer run of digits stays at the limit
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::vector<YString> LoadRunParameters(IPropStorage* storage, TProcessingOptions& options) {
  std::vector<YString> warnings;
  if (storage == nullptr) return warnings;
  YString text;
  if (ReadText(storage, "ElevationMask", &text)) options.SetElevationMask(LeadingInteger(text));
  // Any other text leaves the satellite system unchanged and adds no warning.
  if (ReadText(storage, "System", &text) && text == "GPS Only") options.SetSatSystem(1);
  // An unknown text is stored as mode 0 here, without a warning.
  if (ReadText(storage, "StaticEngineMode", &text))
    options.SetStaticEngine(static_cast<uint8_t>(EngineModeOfText(text)));
  if (ReadText(storage, "StopGoEngineMode", &text))
    SetPositionOf(text, "StopGoEngineMode", &TProcessingOptions::SetStopGoEngine, options, warnings);
  if (ReadText(storage, "KinematicEngineMode", &text))
    SetPositionOf(text, "KinematicEngineMode", &TProcessingOptions::SetKinematicEngine, options, warnings);
  return warnings;
}
