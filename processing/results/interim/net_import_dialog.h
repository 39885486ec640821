// A stand-in for the automatic-import settings dialog until the web
// service's settings page comes: made with the caller's environment, it
// shows nothing and answers Cancel, so nothing changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/com.h"
#include "platform/ui/prompt_script.h"

// How many dialogs were made, shown and destroyed (tests).
struct TNetImportDlgCounts {
  int made = 0;
  int shown = 0;
  int destroyed = 0;
  IUnknown* last_environment = nullptr;
};
TNetImportDlgCounts NetImportDlgCounts();
void ResetNetImportDlgCounts();

class CNetImportDlg {
 public:
  // `unused` is 0 from every caller.
  CNetImportDlg(IUnknown* environment, int32_t unused);
  ~CNetImportDlg();
  CNetImportDlg(const CNetImportDlg&) = delete;
  CNetImportDlg& operator=(const CNetImportDlg&) = delete;
  int32_t DoModal();

 private:
  ComPtr<IUnknown> environment_;  // held while the dialog lives
};

// What the options' Setup button runs: the dialog made for the caller's
// environment, shown modally and destroyed; its answer changes nothing.
void RunNetImportSettings(IUnknown* environment);
