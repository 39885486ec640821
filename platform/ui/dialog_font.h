// The font of a program's element dialogs, set once at start-up from the
// program's settings and used by whatever shows the dialogs.
#pragma once

#include <cstdint>
#include <string>

struct SystemDlgFont {
  // Face name; empty: the toolkit's own dialog font.
  std::string face;
  // As a font height is given: negative, the character height in pixels;
  // positive, the cell height (character and internal leading); 0, the
  // toolkit's own size.
  int32_t height = -10;

  friend bool operator==(const SystemDlgFont&, const SystemDlgFont&) = default;
};

void SetSystemDlgFont(const SystemDlgFont& font);
// The font last set; the toolkit's own face at height -10 before any.
SystemDlgFont GetSystemDlgFont();
