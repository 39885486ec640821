// The head of every WM_NOTIFY message, and the notification codes every
// common control shares.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

// Which control, and what happened.
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  int32_t code = 0;
};

constexpr int32_t NM_FIRST = 0;
constexpr int32_t NM_CLICK = NM_FIRST - 2;
constexpr int32_t NM_DBLCLK = NM_FIRST - 3;
constexpr int32_t NM_RCLICK = NM_FIRST - 5;
constexpr int32_t NM_CUSTOMDRAW = NM_FIRST - 12;
