// The user's GTK input in the window library's terms, shared by the GTK
// dialogs and the window screen: a key's virtual key, the modifiers held
// while it is handled, and help mode's hold on the pointer.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace kvgtk {

// The virtual key of a GDK key value: letters, digits, F1-F24 and the
// editing and moving keys; 0 for any other key (a modifier among them),
// which only GTK handles.
int32_t VirtualKeyOf(guint keyval);

// Holds Shift, Ctrl and Alt down on the calling thread's keyboard as the
// event's state has them, for as long as the object lives (the key's
// handling); then lets them go.
class THeldModifiers {
 public:
  explicit THeldModifiers(guint state);
  ~THeldModifiers();
  THeldModifiers(const THeldModifiers&) = delete;
  THeldModifiers& operator=(const THeldModifiers&) = delete;
};

// While the calling thread is in help mode (Shift+F1), `window` holds the
// pointer with the help cursor, so the next click anywhere comes to it
// whichever control lies under it; out of help mode the pointer is let go.
void FollowHelpMode(GtkWidget* window);

}  // namespace kvgtk
