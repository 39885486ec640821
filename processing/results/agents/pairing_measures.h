// What the pairing rules measure of two occupations: their raw data (the
// satellites both saw, the first epochs), the length of the baseline
// between them, and the automatic rule's table of satellites and time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/property_object.h"

inline constexpr uint8_t kGpsSelector = 0;
inline constexpr uint8_t kGlonassSelector = 128;
// A baseline shorter than this counts as short for the automatic rule.
inline constexpr double kShortBaselineMetres = 10000.0;

// The smaller of the first-epoch values (the count of carrier-phase
// frequencies of epoch 0) of both occupations; none when either has no
// raw data or its first epoch cannot be read.
std::optional<uint8_t> FirstEpochValue(IPropertyObject* a, IPropertyObject* b);
// The Euclidean distance in metres between the occupations' WGS84
// positions (an occupation's own, else its point's); the largest double
// when either has no complete position.
double BaselineLength(IPropertyObject* a, IPropertyObject* b);
// Option "MaxBLLen" in kilometres; 0 when it holds no value.
uint32_t MaxBaselineKm(IPropertyObject* options, int32_t id);
// The automatic rule's table: fewer than 4 satellites never pass; more
// satellites, a longer common time.
bool AutomaticRuleHolds(int satellites, int64_t common_seconds, bool dual_frequency, bool short_baseline);
