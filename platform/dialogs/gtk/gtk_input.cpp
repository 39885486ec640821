/*
 * Turns GDK input into the window library's terms. A key value maps to a virtual key by pure
 * computation, while the modifier holder writes the event's state to the library's keyboard and
 * clears it when destroyed. The pointer hold must be called again after each input that may start
 * or end help mode, since it compares that mode with the window it remembers.
 */
#include "platform/dialogs/gtk/gtk_input.h"

#include "platform/ui/accelerators.h"
#include "platform/ui/context_help.h"

namespace kvgtk {

int32_t VirtualKeyOf(guint keyval) {
  const guint upper = gdk_keyval_to_upper(keyval);
  // Both cases of a letter give one key: 'a' is raised to GDK_KEY_A, offset 0, so 'A' (0x41).
  // Keypad digits are not in the range below and come out as 0.
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return static_cast<int32_t>('A' + (upper - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int32_t>('0' + (keyval - GDK_KEY_0));
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + static_cast<int32_t>(keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return 0x20;
    case GDK_KEY_Page_Up: return 0x21;
    case GDK_KEY_Page_Down: return 0x22;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_Insert: return 0x2D;
    case GDK_KEY_Delete: return 0x2E;
    default: return 0;
  }
}

THeldModifiers::THeldModifiers(guint state) {
  kvui::SetKeyDown(VK_SHIFT, (state & GDK_SHIFT_MASK) != 0);
  kvui::SetKeyDown(VK_CONTROL, (state & GDK_CONTROL_MASK) != 0);
  kvui::SetKeyDown(VK_MENU, (state & GDK_MOD1_MASK) != 0);
}

THeldModifiers::~THeldModifiers() {
  for (int32_t key : {VK_SHIFT, VK_CONTROL, VK_MENU}) kvui::SetKeyDown(key, false);
}

void FollowHelpMode(GtkWidget* window) {
  // The window holding the pointer now; one at a time, as help mode is.
  static GdkWindow* holding = nullptr;
  GdkWindow* target = window != nullptr ? gtk_widget_get_window(window) : nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (!kvui::IsInHelpMode() || target == nullptr) {
    // Ungrabs just what was grabbed here, so a call outside help mode leaves other grabs alone.
    if (holding != nullptr) {
      gdk_seat_ungrab(seat);
      g_object_remove_weak_pointer(G_OBJECT(holding), reinterpret_cast<gpointer*>(&holding));
      holding = nullptr;
    }
    return;
  }
  if (holding == target) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(display, "help");
  const GdkGrabStatus status =
      gdk_seat_grab(seat, target, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, cursor, nullptr, nullptr, nullptr);
  if (cursor != nullptr) g_object_unref(cursor);
  // `holding` is unchanged after a refused grab, so the next call tries again.
  if (status != GDK_GRAB_SUCCESS) return;
  if (holding != nullptr) g_object_remove_weak_pointer(G_OBJECT(holding), reinterpret_cast<gpointer*>(&holding));
  holding = target;
  // GLib nulls `holding` if the window is finalized, so it never dangles; the old registration
  // must go first, or the old window's end would clear the new value.
  g_object_add_weak_pointer(G_OBJECT(holding), reinterpret_cast<gpointer*>(&holding));
}

}  // namespace kvgtk
