// The HTML Help call of the modules' help helpers. Nothing compiled is
// read: the latest requests are kept for tests to read back, a text popup
// becomes a headless window at its point, and a topic is handed to the
// desktop's opener as an HTML file beside the help file, but only when the
// host turned the opener on and a display is there.
//
// A compiled help path "<folder>/<name>.chm" (optionally "::/<inner>")
// maps to the folder "<folder>/<name>/": the default topic is its
// "index.html", topic N its "N.html".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objcore/resources.h"
#include "platform/ui/ui_types.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
constexpr UINT HH_HELP_CONTEXT = 0x000F;

// A text popup: the text by help id in the help file, or given directly.
struct HH_POPUP {
  int32_t cbStruct = sizeof(HH_POPUP);
  HINSTANCE hinst = nullptr;
  uint32_t idString = 0;
  const char* pszText = nullptr;
  CPoint pt;
  int32_t clrForeground = -1;  // -1: the default colour
  int32_t clrBackground = -1;
  CRect rcMargins{-1, -1, -1, -1};  // -1: the default margin
  const char* pszFont = nullptr;
};

// `data` is the topic id for HH_HELP_CONTEXT and HH_DISPLAY_TOPIC, a
// pointer to an HH_POPUP for HH_DISPLAY_TEXT_POPUP. Answers the popup's
// window, or null.
HWND HtmlHelp(HWND caller, const char* file, UINT command, uintptr_t data);

namespace kvshell {

// The size of a popup window: the text is never measured.
constexpr CSize kHelpPopupSize{320, 120};

struct HelpRequest {
  HWND caller = nullptr;
  std::string file;
  UINT command = 0;
  uint32_t topic = 0;  // topic id, or the popup's help id
  std::string text;    // a popup's own text
  CPoint point;        // a popup's point
  HWND popup = nullptr;
  friend bool operator==(const HelpRequest&, const HelpRequest&) = default;
};

// The latest requests, oldest first: at most this many, so that a process
// that runs for days does not grow with every help it showed.
inline constexpr size_t kKeptHelpRequests = 32;
std::vector<HelpRequest> HelpRequests();
void ResetHelpRequests();

// The HTML file of a topic request, per the mapping above; empty for a
// file that is not a compiled help path.
std::string HelpTopicHtmlPath(std::string_view file, UINT command, uint32_t topic);

// Off by default, so no test ever starts a program.
void EnableHelpOpener(bool enable);

}  // namespace kvshell
