// Keyboard accelerators without a keyboard: a table of (key, modifiers,
// command) entries and the translation of a key-down message into the
// command (WM_COMMAND with 1 in the high word, as an accelerator gives).
// The modifier keys' state is the headless keyboard's (SetKeyDown), so a
// test or the command-line host can hold Ctrl while "pressing" Enter.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

struct HACCEL__;
using HACCEL = HACCEL__*;

constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;

constexpr int32_t VK_RETURN = 0x0D;
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_CONTROL = 0x11;
constexpr int32_t VK_MENU = 0x12;
constexpr int32_t VK_ESCAPE = 0x1B;
constexpr int32_t VK_F1 = 0x70;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;

struct ACCEL {
  uint8_t fVirt = 0;
  uint16_t key = 0;
  uint16_t cmd = 0;
};

// Null for no entries. The table is the caller's until destroyed.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int32_t count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A WM_KEYDOWN (or WM_SYSKEYDOWN) whose virtual key and held modifiers
// match an entry exactly sends WM_COMMAND (command, 1) to `hwnd` and
// answers 1; anything else answers 0.
int32_t TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);
// The high bit set while the key is down (the calling thread's keyboard).
int16_t GetKeyState(int32_t virtual_key);

namespace kvui {
// Holds a key down, or lets it go, on the calling thread's keyboard.
void SetKeyDown(int32_t virtual_key, bool down);
}  // namespace kvui
