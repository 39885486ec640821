// The screen the headless host pretends to have: its size, the work area
// (the screen less the task bar) and the cursor. Defaults: 1920 x 1080, a
// work area of 1920 x 1040 at the origin, the cursor at the origin.
#pragma once

#include "platform/ui/ui_types.h"

constexpr UINT SPI_GETWORKAREA = 0x0030;

// Only SPI_GETWORKAREA is answered, into a CRect at `out`.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT win_ini);
BOOL GetCursorPos(CPoint* point);

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr int32_t SM_CXICON = 11;  // large icons are 32 x 32
constexpr int32_t SM_CYICON = 12;
constexpr int32_t SM_CXSMICON = 49;  // small icons are 16 x 16
constexpr int32_t SM_CYSMICON = 50;
// The screen's size and the icon sizes above; 0 for anything else.
int32_t GetSystemMetrics(int32_t index);
// The cursor stays inside the screen.
BOOL SetCursorPos(int32_t x, int32_t y);

namespace kvui {

void SetScreen(const CRect& screen, const CRect& work_area);
CRect GetScreenRect();

// A program that draws its windows on a real screen (GTK) shows there the
// windows the host opens for the user, such as a module view's frame: the
// host calls PresentWindow, which hands the window to the presenter the
// program set. Without one (the command-line host, most tests) the window
// stays headless.
using WindowPresenter = void (*)(HWND window);
void SetWindowPresenter(WindowPresenter presenter);
void PresentWindow(HWND window);

}  // namespace kvui
