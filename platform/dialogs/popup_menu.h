// Shortcut menus. Nothing is shown: tracking a menu is a prompt of kind
// "Menu" (no caption) whose text lists the items, one a line; the scripted
// answer names an item by its text or its command id, or "Cancel" to
// dismiss it. Without an answer the menu is dismissed with a warning.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

// A menu handle is an opaque number: a destroyed menu's handle finds
// nothing.
struct HMENU__;
using HMENU = HMENU__*;

// A right click on a window: wparam the window, lparam the screen point
// (x in the low, y in the high 16 bits, each signed).
constexpr UINT WM_CONTEXTMENU = 0x007B;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
// Adds a text item; 0 for an unknown menu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text);
BOOL DestroyMenu(HMENU menu);
// With TPM_RETURNCMD answers the chosen item's id (0 when dismissed);
// otherwise sends WM_COMMAND with that id to `owner` and answers 1 when
// an item was chosen. 0 for an unknown or empty menu.
int32_t TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, int32_t reserved, HWND owner,
                       const CRect* rect);
