#include "tools/kvhost/session_history_answers.h"

#include <charconv>
#include <ostream>

#include "collaboration/VumoData.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/session_ui_driver.h"

namespace kvhost {

namespace {

// A conversation page's receivers (the users beside its chat) and input.
constexpr int32_t kPageReceiversId = AFX_IDW_PANE_FIRST + 1;
constexpr int32_t kPageInputId = AFX_IDW_PANE_FIRST + 16;
// How long the session dialog may take to come up.
constexpr double kSessionSeconds = 5;
// A list row's check box as the module reads it: every state picture but
// the first is ticked.
constexpr UINT kUntickedPicture = INDEXTOSTATEIMAGEMASK(1);

HWND& HistoryList() {
  static HWND list = nullptr;
  return list;
}

// The module's session dialog, the one live dialog holding the tabs.
HWND SessionDialogWindow() {
  CElementDialog* dialog = DialogWith(centre::kTabsId);
  return dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
}

std::string ActiveTabCaption(HWND session) {
  const HWND tabs = ShownControl(session, centre::kTabsId);
  if (tabs == nullptr) return {};
  const auto current = static_cast<int32_t>(SendMessage(tabs, TCM_GETCURSEL, 0, 0));
  return current < 0 ? std::string() : TabCaption(tabs, current);
}

std::string TickedRows(HWND list) {
  std::string names;
  const auto rows = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int32_t row = 0; row < rows; ++row) {
    const auto state =
        static_cast<UINT>(SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    if (state != kUntickedPicture) names += (names.empty() ? "" : ", ") + ListCellText(list, row);
  }
  return names.empty() ? "none" : names;
}

// The history row ROW (1 for the first row printed) is selected, the
// history's window brought in front as the user's click on it brings it,
// and `item` chosen from the list's context menu. A conversation that came
// up is printed as the session dialog shows it: `VERB: CAPTION` of the
// active tab, `VERB receivers: ` its ticked users, `VERB text: ` its input.
// When the session dialog did not come to the front, `VERB: nothing opened`.
std::string Answer(SessionState& state, const ScriptLine& line, const char* item) {
  const std::string& word = line.args[0];
  int32_t row = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), row);
  if (error != std::errc() || end != word.data() + word.size() || row < 1)
    return "not a row of the history: '" + word + "'";
  const HWND history = HistoryList();
  if (history == nullptr || !IsWindow(history)) return "no history view is open (a history line opens one)";
  const auto rows = static_cast<int32_t>(SendMessage(history, LVM_GETITEMCOUNT, 0, 0));
  if (row > rows)
    return "the history lists " + std::to_string(rows) + (rows == 1 ? " message" : " messages") + ", no row " + word;
  SelectListRow(history, row - 1);
  BringWindowToTop(history);
  ChooseFromContextMenu(history, item);
  HWND session = nullptr;
  HWND send = nullptr;
  HWND input = nullptr;
  HWND receivers = nullptr;
  PumpUntil(kSessionSeconds, [&] {
    session = SessionDialogWindow();
    send = session != nullptr ? ShownControl(session, centre::kSendId) : nullptr;
    input = send != nullptr ? ShownControl(GetParent(send), kPageInputId) : nullptr;
    receivers = send != nullptr ? ShownControl(GetParent(send), kPageReceiversId) : nullptr;
    // What opens nothing leaves the history in front.
    return GetForegroundWindow() != session || (input != nullptr && receivers != nullptr);
  });
  std::ostream& out = *state.out;
  if (session == nullptr || GetForegroundWindow() != session) {
    out << line.verb << ": nothing opened" << std::endl;
    return {};
  }
  if (input == nullptr || receivers == nullptr) return "the session dialog shows no conversation";
  out << line.verb << ": " << Shown(ActiveTabCaption(session)) << "\n";
  out << line.verb << " receivers: " << Shown(TickedRows(receivers)) << "\n";
  out << line.verb << " text: " << Shown(WindowTextOf(input)) << std::endl;
  return {};
}

}  // namespace

void RememberHistoryList(HWND list) { HistoryList() = list; }

std::vector<LineKind> HistoryAnswerLines() {
  return {
      {{"reply", 1, 1, false, "ROW"}, [](SessionState& state, const ScriptLine& line) {
         return Answer(state, line, "Reply");
       }},
      {{"forward", 1, 1, false, "ROW"}, [](SessionState& state, const ScriptLine& line) {
         return Answer(state, line, "Forward");
       }},
  };
}

}  // namespace kvhost
