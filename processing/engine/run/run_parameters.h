// The parameters a caller hands a processing run in a property storage
// (a script or another module running the command): elevation mask,
// satellite system and engine modes, as texts. They overlay the run's copy
// of the options; a parameter that is missing or empty changes nothing.
#pragma once

#include <optional>
#include <vector>

#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/ystring.h"

class TProcessingOptions;

// The mode number of an engine-mode text ("PP L1*L2" 1 ... "RTK L2 Only"
// 14); 0 for any other text. Texts compare exactly.
int32_t EngineModeOfText(const YString& text);
// The stop-and-go and kinematic settings are list positions: the position
// whose mode a text names, or none when no list offers that mode.
std::optional<uint8_t> EnginePositionOfText(const YString& text);
// The leading decimal integer of a text after blanks and a sign; 0 when
// the text does not start with a number.
int32_t LeadingInteger(const YString& text);

// Reads the parameters from the storage into the options. A stop-and-go
// or kinematic mode that no list position offers sets position 0; the
// answer says so, a line each, for the run's log.
std::vector<YString> LoadRunParameters(IPropStorage* storage, TProcessingOptions& options);
