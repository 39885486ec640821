#include "tools/kvhost/session_file_outcomes.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "collaboration/VumoData.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/session_script.h"

namespace kvhost {

namespace {

// One file handed to a sending dialog, until its end was said.
struct FileSending {
  std::ostream* out;
  CElementDialog* dialog;
  HWND window;
  std::string to;
  std::string path;
  std::string shown_path;
};

std::vector<FileSending>& Watched() {
  static std::vector<FileSending> watched;
  return watched;
}

// The session's end has begun: its poll is no dialog's own.
bool g_ending = false;

// The dialog is still up: the module deletes a sending dialog once its
// window is gone, so a pointer alone may name a dialog that went.
bool StillUp(const FileSending& sending) {
  const std::vector<CElementDialog*> live = CElementDialog::LiveDialogs();
  return std::find(live.begin(), live.end(), sending.dialog) != live.end() && IsWindow(sending.window) &&
         sending.dialog->GetSafeHwnd() == sending.window;
}

// What the dialog lists of its file once it ended: "sent", or "not sent:
// WHY"; empty while it has not ended. Its entries read "PATH: sent" and
// "PATH: not sent: WHY", PATH as the dialog names the file.
std::string EndShown(const FileSending& sending) {
  auto* ended =
      dynamic_cast<CListBoxDialogElem*>(sending.dialog->GetRoot().FindElementById(centre::kEndedFilesId));
  if (ended == nullptr || ended->GetCount() == 0) return {};
  const std::string entry = ended->GetText(0);
  const std::string named = sending.shown_path + ": ";
  return entry.rfind(named, 0) == 0 ? entry.substr(named.size()) : entry;
}

void Say(const FileSending& sending, const std::string& outcome) {
  *sending.out << "send-file " << Shown(sending.to) << " " << Shown(sending.path) << ": " << Shown(outcome)
               << std::endl;
}

}  // namespace

void WatchFileSending(std::ostream* out, CElementDialog* dialog, const std::string& to, const std::string& path,
                      const std::string& shown_path) {
  Watched().push_back({out, dialog, dialog->GetSafeHwnd(), to, path, shown_path});
  SayEndedFileSendings();
}

void SayEndedFileSendings() {
  std::vector<FileSending>& watched = Watched();
  for (auto it = watched.begin(); it != watched.end();) {
    // A dialog closed before its file ended takes the file's transfer out
    // of sight: nobody sees it end.
    const std::string outcome =
        StillUp(*it) ? EndShown(*it) : std::string("not sent: its sending dialog was closed before it ended");
    if (outcome.empty()) {
      ++it;
      continue;
    }
    Say(*it, outcome);
    it = watched.erase(it);
  }
}

void SayFileSendingsAtTheEnd() {
  g_ending = true;
  // Each dialog polls now, as its next second would: a transfer that
  // ended a moment ago is said as it ended.
  for (const FileSending& sending : Watched())
    if (StillUp(sending)) PostMessage(sending.window, WM_TIMER, centre::kSendingTimer, 0);
  PumpFor(0);
  SayEndedFileSendings();
  for (const FileSending& sending : Watched()) Say(sending, "not sent: the session ended");
  Watched().clear();
}

bool SendingPollHeld(const MSG& msg) {
  static const char* const seam = std::getenv("KV_TEST_HOLD_SENDING_POLL");
  if (seam == nullptr || *seam == '\0' || g_ending || msg.message != WM_TIMER || msg.wParam != centre::kSendingTimer)
    return false;
  const std::vector<FileSending>& watched = Watched();
  if (std::none_of(watched.begin(), watched.end(), [&](const FileSending& s) { return s.window == msg.hwnd; }))
    return false;
  return ::access(seam, F_OK) == 0;
}

}  // namespace kvhost
