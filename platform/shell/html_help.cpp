/*
 * Carries out help calls and keeps a record of them. HtmlHelp builds a request, shows a popup
 * window or passes a mapped HTML path to the desktop's opener, and then appends the request to a
 * bounded queue. The queue and the current popup share one state behind its mutex, while the
 * opener switch is a separate atomic. Windows are created and destroyed with the mutex released.
 */
#include "platform/shell/html_help.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/shell/desktop_opener.h"
#include "platform/ui/window.h"

namespace kvshell {

namespace {

struct HelpState {
  std::mutex mu;
  std::deque<HelpRequest> requests;  // the latest, at most kKeptHelpRequests
  HWND popup = nullptr;
};

HelpState& State() {
  static HelpState* state = new HelpState();  // never destroyed: help may come late
  return *state;
}

std::atomic<bool> g_opener_enabled{false};

// Only `text` is folded to lower case, so `suffix` must be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[text.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

HWND ShowPopupWindow(const HH_POPUP& popup) {
  HelpState& state = State();
  HWND old = nullptr;
  {
    // The old handle is taken out and cleared in one locked step, so two callers can't both
    // destroy the same window.
    std::lock_guard lock(state.mu);
    old = state.popup;
    state.popup = nullptr;
  }
  // One popup at a time, as a click anywhere closes the last one.
  if (old != nullptr && IsWindow(old)) DestroyWindow(old);
  CRect rect(popup.pt.x, popup.pt.y, popup.pt.x + kHelpPopupSize.cx, popup.pt.y + kHelpPopupSize.cy);
  HWND hwnd = CreateWindow("HelpPopup", popup.pszText != nullptr ? popup.pszText : "", WS_POPUP | WS_VISIBLE, rect,
                           nullptr, 0, static_cast<WNDPROC>(DefWindowProc));
  std::lock_guard lock(state.mu);
  state.popup = hwnd;
  return hwnd;
}

}  // namespace

std::vector<HelpRequest> HelpRequests() {
  std::lock_guard lock(State().mu);
  return {State().requests.begin(), State().requests.end()};
}

void ResetHelpRequests() {
  std::lock_guard lock(State().mu);
  State().requests.clear();
}

std::string HelpTopicHtmlPath(std::string_view file, UINT command, uint32_t topic) {
  // "a/b.chm::/x.html" is cut to "a/b.chm" and, less its four-character extension, to "a/b"; topic
  // 7 then gives "a/b/7.html".
  size_t inner = file.find("::");
  if (inner != std::string_view::npos) file = file.substr(0, inner);
  if (!EndsWithNoCase(file, ".chm")) return {};
  std::string folder(file.substr(0, file.size() - 4));
  if (command == HH_HELP_CONTEXT) return folder + "/" + std::to_string(topic) + ".html";
  return folder + "/index.html";
}

void EnableHelpOpener(bool enable) { g_opener_enabled = enable; }

}  // namespace kvshell

HWND HtmlHelp(HWND caller, const char* file, UINT command, uintptr_t data) {
  kvshell::HelpRequest request;
  request.caller = caller;
  request.file = file != nullptr ? file : "";
  request.command = command;
  if (command == HH_DISPLAY_TEXT_POPUP) {
    const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
    if (popup == nullptr) return nullptr;
    request.topic = popup->idString;
    request.text = popup->pszText != nullptr ? popup->pszText : "";
    request.point = popup->pt;
    request.popup = kvshell::ShowPopupWindow(*popup);
  } else if (command == HH_DISPLAY_TOPIC || command == HH_HELP_CONTEXT) {
    request.topic = static_cast<uint32_t>(data);
    if (kvshell::g_opener_enabled) {
      kvshell::OpenWithDesktop(kvshell::HelpTopicHtmlPath(request.file, command, request.topic));
    }
  } else {
    // An unknown command leaves no record, nor does a popup call with null data.
    return nullptr;
  }
  // Read before the request is moved into the queue.
  HWND answer = request.popup;
  std::lock_guard lock(kvshell::State().mu);
  std::deque<kvshell::HelpRequest>& kept = kvshell::State().requests;
  kept.push_back(std::move(request));
  // Each call adds one request, so dropping one is enough to hold the limit.
  if (kept.size() > kvshell::kKeptHelpRequests) kept.pop_front();
  return answer;
}
