// The error reporter: the text of a failure code and the error box that
// shows it. A module that has texts for codes of its own derives from
// TErrorReporter and keeps one object alive while it is loaded; while it
// lives its texts take precedence (the newest reporter first) over the
// texts this library knows.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"
#include "platform/ui/ui_types.h"

class TErrorReporter {
 public:
  TErrorReporter();
  virtual ~TErrorReporter();
  TErrorReporter(const TErrorReporter&) = delete;
  TErrorReporter& operator=(const TErrorReporter&) = delete;

  // This reporter's text for the code; empty when it has none. Called under
  // the reporters' lock: it must not make or destroy a reporter.
  virtual YString GetErrorMessage(HRESULT code) const;

  // The text of the code: the newest reporter's that has one, else this
  // library's, else "Error 0x8XXXXXXX". "%1", "%2" and "%3" in the text are
  // replaced by the three texts (null is empty).
  static YString ErrorToText(HRESULT code, const char* text1, const char* text2, const char* text3);
  // Shows ErrorToText in a message box over `window` with an OK button and
  // the error icon, captioned with the application's name; answers the
  // box's answer.
  static int32_t ErrorMessageBox(HRESULT code, HWND window, const char* text1, const char* text2,
                                 const char* text3);
};
