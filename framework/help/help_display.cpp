/*
 * Turns requests for help into HtmlHelp calls. Topics open in the help window, while popups are
 * placed at the cursor and then moved into the work area. Failures end silently, since no function
 * returns a result.
 */
#include "framework/help/help_display.h"

#include "framework/help/help_files.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/screen.h"

namespace {

HWND OwnerOr(HWND window) { return window != nullptr ? window : kvhelp::GetMainWindow(); }

HH_POPUP PopupAtCursor() {
  HH_POPUP popup;
  GetCursorPos(&popup.pt);
  return popup;
}

}  // namespace

void ShowHelpTopic(const YString& help_file, int32_t topic) {
  if (topic == -1) return;
  const YString file = help_file.empty() ? GetAppHelpFile() : help_file;
  // Topic 0 opens the file's default page; other numbers are passed as context ids.
  HtmlHelp(kvhelp::GetMainWindow(), file.c_str(), topic == 0 ? HH_DISPLAY_TOPIC : HH_HELP_CONTEXT,
           static_cast<uint32_t>(topic));
}

void ShowContextHelpPopup(const YString& help_file, uint32_t help_id, HWND window) {
  // Lives on the stack and is passed by address, so it is valid only until the call returns.
  HH_POPUP popup = PopupAtCursor();
  popup.idString = help_id;
  ShowHtmlHelpPopup(help_file, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<uintptr_t>(&popup), window);
}

void ShowHtmlHelpPopup(const YString& help_file, UINT command, uintptr_t data, HWND window) {
  if (help_file.empty()) return;
  const YString file = help_file + kHelpIdText;
  KeepWindowInWorkArea(HtmlHelp(OwnerOr(window), file.c_str(), command, data));
}

void ShowTextPopup(const YString& text, HWND window) {
  if (text.empty()) return;
  HH_POPUP popup = PopupAtCursor();
  popup.pszText = text.c_str();
  KeepWindowInWorkArea(HtmlHelp(OwnerOr(window), nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<uintptr_t>(&popup)));
}

void KeepWindowInWorkArea(HWND window) {
  CRect rect;
  CRect work;
  // A null window arrives here when HtmlHelp showed nothing.
  if (window == nullptr || !GetWindowRect(window, &rect) || !SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) return;
  const int32_t width = rect.Width();
  const int32_t height = rect.Height();
  int32_t x = rect.left;
  int32_t y = rect.top;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  // Right and bottom are corrected last and so win for an oversized window. With a work area 0 to
  // 1920, a 400 wide window at 1700 moves to 1520.
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOCOPYBITS);
}
