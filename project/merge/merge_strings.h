// The merge's texts: the module's string table when it has the entry, else
// the text kept here.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

inline constexpr uint32_t kStrLocalization = 131;
inline constexpr uint32_t kStrChangeColumns = 134;
inline constexpr uint32_t kStrOverrideCaption = 135;
inline constexpr uint32_t kStrOverrideExplanation = 136;
inline constexpr uint32_t kStrNotUsed = 137;

YString MergeString(uint32_t id);
