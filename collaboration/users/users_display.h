// How the properties dialog shows users, groups and rights: the display
// sections with their entries and the property classes behind them.
#pragma once

#include "platform/framework/map_factory.h"

HRESULT InitUserDisplay(TMapPropertyObjectFactory* factory);
HRESULT InitGroupDisplay(TMapPropertyObjectFactory* factory);
HRESULT InitRightsDisplay(TMapPropertyObjectFactory* factory);

// Section numbers; each entry's order is its section's number plus its id.
inline constexpr int32_t kUserGeneralSection = 4000;
inline constexpr int32_t kUserMemberOfSection = 4100;
inline constexpr int32_t kGroupGeneralSection = 4200;
inline constexpr int32_t kGroupMembersSection = 4300;
inline constexpr int32_t kRightsGeneralSection = 4400;
