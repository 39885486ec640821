// A stand-in for the automatic-import settings dialog until the web
// service's settings page comes: made with the caller's environment, it
// shows nothing and answers Cancel, so nothing changes.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/ui/prompt_script.h"

class CNetImportDlg {
 public:
  // `unused` is 0 from every caller.
  CNetImportDlg(IUnknown* environment, int32_t unused) : environment_(environment) { (void)unused; }
  int32_t DoModal() { return IDCANCEL; }

 private:
  ComPtr<IUnknown> environment_;  // held while the dialog lives
};
