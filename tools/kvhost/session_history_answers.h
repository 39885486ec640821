// Answering a message from the history view a `history` line opened: a row
// selected and Reply or Forward chosen from the list's context menu, as a
// user does; what the session dialog then shows is printed.
#pragma once

#include <vector>

#include "platform/ui/ui_types.h"
#include "tools/kvhost/session_script.h"

namespace kvhost {

// The list of the history view the last `history` line printed.
void RememberHistoryList(HWND list);

// `reply ROW` and `forward ROW`.
std::vector<LineKind> HistoryAnswerLines();

}  // namespace kvhost
