// The screen the headless host pretends to have: its size, the work area
// (the screen less the task bar) and the cursor. Defaults: 1920 x 1080, a
// work area of 1920 x 1040 at the origin, the cursor at the origin.
#pragma once

#include "platform/ui/ui_types.h"

constexpr UINT SPI_GETWORKAREA = 0x0030;

// Only SPI_GETWORKAREA is answered, into a CRect at `out`.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT win_ini);
BOOL GetCursorPos(CPoint* point);
// The cursor stays inside the screen.
BOOL SetCursorPos(int32_t x, int32_t y);

namespace kvui {

void SetScreen(const CRect& screen, const CRect& work_area);
CRect GetScreenRect();

}  // namespace kvui
