// The windows the host opens for the user (a module view's frame) on a GTK
// screen, for programs that draw their windows with GTK. A GTK window at
// the headless window's place and of its size sketches its visible windows
// (outlines and window texts); what the user does there reaches the
// windows as a desktop's messages through the message loop: a key as
// WM_KEYDOWN to the focused window (or the shown window when the focus is
// elsewhere), the left button as WM_LBUTTONDOWN and WM_LBUTTONUP to the
// window under the pointer. So PreTranslateMessage, accelerators and
// context help (F1, Shift+F1 and its click) see them as on a desktop.
//
// While a screen is up the thread's queue is pumped every few milliseconds
// (timers, posted messages). Moving or sizing the GTK window moves or sizes
// the headless one; the GTK window goes when the headless one is
// destroyed, and closing it sends that window WM_SYSCOMMAND SC_CLOSE, as
// the host's frame is closed.
#pragma once

#include <gtk/gtk.h>

#include "platform/ui/ui_types.h"

class TGtkWindowScreen {
 public:
  // Shows `window`'s top-level window. Use Present rather than this.
  explicit TGtkWindowScreen(HWND window);
  ~TGtkWindowScreen();
  TGtkWindowScreen(const TGtkWindowScreen&) = delete;
  TGtkWindowScreen& operator=(const TGtkWindowScreen&) = delete;

  GtkWidget* Window() const { return window_; }
  HWND Shown() const { return shown_; }

  // Shows the top-level window of `window` on the screen (once: a second
  // call draws it anew); nothing without an open display. The screen lives
  // as long as the headless window.
  static void Present(HWND window);
  // The screen showing `window`'s top-level window; null when none does.
  static TGtkWindowScreen* Showing(HWND window);

 private:
  bool KeyPressed(const GdkEventKey* event);
  bool ButtonEvent(const GdkEventButton* event);
  void Draw(cairo_t* cr);
  // The headless window follows the GTK window's place and size.
  void FollowPlace();
  // Pumps the queue; false once the headless window is gone.
  bool Tick();

  HWND shown_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  guint ticker_ = 0;
  // The press that ended help mode: its release is help's too.
  bool help_click_ = false;
};

// Makes every window the host presents (kvui::PresentWindow: module views'
// frames) show on a GTK screen while this thread has an open display.
void InstallGtkWindowPresenter();
