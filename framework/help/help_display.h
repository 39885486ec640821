// Showing help: a topic of a help file, a popup text by help id or given
// directly. Help never reports errors: what cannot be shown is not shown.
// Where no window is given, the application's main window owns what is
// shown.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"
#include "platform/shell/html_help.h"

// Nothing for topic -1; topic 0 is the file's default topic; an empty file
// means the application's help file.
void ShowHelpTopic(const YString& help_file, int32_t topic);
// The popup of `help_id` from the help file, at the cursor.
void ShowContextHelpPopup(const YString& help_file, uint32_t help_id, HWND window = nullptr);
// Nothing for an empty help file; the popup is kept inside the work area.
void ShowHtmlHelpPopup(const YString& help_file, UINT command, uintptr_t data, HWND window = nullptr);
// Nothing for an empty text.
void ShowTextPopup(const YString& text, HWND window = nullptr);
// Moves the window, same size, so that it lies in the work area as far as
// it fits; a larger window ends aligned to the right and bottom edges.
void KeepWindowInWorkArea(HWND window);
