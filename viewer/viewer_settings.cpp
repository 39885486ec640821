#include "viewer/viewer_settings.h"

#include <glib.h>

#include "platform/objcore/app_language.h"
#include "platform/objcore/app_folders.h"
#include "platform/text/utf8_letters.h"

namespace reportshow {
namespace {

constexpr char kSection[] = "Language";

// GLib's key files take "#" comments only; ini files written by hand also
// use ";". Such lines are dropped, so they do not make the whole file
// unreadable.
std::string WithoutSemicolonComments(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != ';') out += line + "\n";
    start = end + 1;
  }
  return out;
}

// As the private-profile functions read an integer: leading blanks, an
// optional sign, digits; no number is 0.
int32_t ProfileInt(GKeyFile* file, const char* key, int32_t fallback) {
  gchar* value = g_key_file_get_value(file, kSection, key, nullptr);
  if (value == nullptr) return fallback;
  const int64_t number = g_ascii_strtoll(value, nullptr, 10);
  g_free(value);
  return static_cast<int32_t>(number);
}

}  // namespace

std::string ViewerSettingsPath() { return GetAppDir() + "ReportShow.ini"; }

TViewerSettings ReadViewerSettings(const std::string& path) {
  TViewerSettings settings;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return settings;
  const std::string text = WithoutSemicolonComments(std::string(contents, length));
  g_free(contents);
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    settings.primary_language = ProfileInt(file, "Primary", settings.primary_language);
    settings.dialog_font.height = ProfileInt(file, "DlgFontHt", settings.dialog_font.height);
    // The raw value: a face name is taken as written, escapes and all.
    if (gchar* face = g_key_file_get_value(file, kSection, "DlgFont", nullptr)) {
      // Never in the middle of a letter.
      settings.dialog_font.face = std::string(kv::text::CutToBytes(face, kMaxDlgFontLength));
      g_free(face);
    }
  }
  g_key_file_free(file);
  return settings;
}

void ApplyViewerSettings(const TViewerSettings& settings) {
  if (settings.primary_language != 0) SetAppLanguage(static_cast<LANGID>(settings.primary_language));
  SetSystemDlgFont(settings.dialog_font);
}

}  // namespace reportshow
