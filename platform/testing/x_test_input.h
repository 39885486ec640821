// A user's keys and clicks for tests of GTK windows under xvfb-run, made by
// the X server's XTEST extension: the server sends them as from its own
// keyboard and pointer (to the focused window, to the window under the
// pointer or the one holding it), so they come in through GDK and GTK's own
// event path as a user's do. Link X11 and Xtst.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace kvtest {

// Runs the main loop until `done` or five seconds pass (a screen that
// never reacts); answers `done`.
inline bool RunMainLoopUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, FALSE);
  return done();
}

inline Display* XDisplayOfGdk() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Gives the toplevel `window` the keyboard focus, as a window manager does
// for the window a user works in (there is none under Xvfb).
inline void FocusXWindow(GtkWidget* window) {
  Display* display = XDisplayOfGdk();
  XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(window)), RevertToParent, CurrentTime);
  XSync(display, False);
}

// Presses and lets go `key` (an X key symbol), holding Shift meanwhile
// when `shift`. False when the server has no such key.
inline bool PressXKey(KeySym key, bool shift) {
  Display* display = XDisplayOfGdk();
  const KeyCode code = XKeysymToKeycode(display, key);
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  if (code == 0 || (shift && shift_code == 0)) return false;
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  XSync(display, False);
  return true;
}

// Moves the pointer to the screen point and clicks the left button there.
inline void ClickXAt(int x_root, int y_root) {
  Display* display = XDisplayOfGdk();
  XTestFakeMotionEvent(display, -1, x_root, y_root, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

// The screen point of (x, y) in `widget`'s own coordinates.
inline bool ScreenPointOf(GtkWidget* widget, int x, int y, int* x_root, int* y_root) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GtkAllocation frame;
  gtk_widget_get_allocation(top, &frame);
  int in_top_x = 0, in_top_y = 0, origin_x = 0, origin_y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, x, y, &in_top_x, &in_top_y)) return false;
  gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
  *x_root = origin_x + frame.x + in_top_x;
  *y_root = origin_y + frame.y + in_top_y;
  return true;
}

}  // namespace kvtest
