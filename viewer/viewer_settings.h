// ReportShow.ini: the viewer's language and dialog font, read once before
// any window is made. Section "Language": "Primary" (a language id, 0 =
// the system's), "DlgFont" (face name, at most 259 characters), "DlgFontHt"
// (font height, default -10: a 10-pixel character height). The program
// never writes it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialog_font.h"

namespace reportshow {

struct TViewerSettings {
  int32_t primary_language = 0;
  SystemDlgFont dialog_font;  // empty face, height -10
};

inline constexpr size_t kMaxDlgFontLength = 259;

// The ini file's place: the application folder.
std::string ViewerSettingsPath();
// The settings in `path`; each missing or unreadable value (or file) keeps
// its default.
TViewerSettings ReadViewerSettings(const std::string& path);
// The program's language when one is chosen, and always the dialog font.
void ApplyViewerSettings(const TViewerSettings& settings);

}  // namespace reportshow
