/*
 * Holds the viewer's menus, shortcuts and toolbar commands as tables and builds the GTK widgets
 * from them. Menu items, buttons and shortcuts all end in the same CommandHandler, called with a
 * command id. The handler is kept by pointer, not copied, so it must outlive the widgets and the
 * accelerator group. Shortcuts take two routes: BuildAccelerators registers the keys GTK accepts
 * as accelerators, and ConnectPlainKeyAccelerators handles the rest, so a window needs both for
 * the whole table to work.
 */
#include "viewer/command_bars.h"

#include <string>

#include "framework/module/module_instance.h"
#include "platform/dialogs/gtk/resource_images.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_strings.h"

namespace reportshow {
namespace {

// An entry with id 0 is a separator and has no text. "&" marks the mnemonic letter.
constexpr TMenuEntry kFileMenu[] = {
    {"Save &As...", ID_FILE_SAVE_AS},   {nullptr, 0},
    {"Page Set&up", ID_FILE_PAGE_SETUP}, {"&Print", ID_FILE_PRINT},
    {"Print Pre&view", ID_FILE_PRINT_PREVIEW}, {nullptr, 0},
    {"E&xit", ID_APP_EXIT},
};
// The tab only tells BuildMenuBar to show a shortcut; the key shown comes from kAccelerators, not
// from the text after it. "&Print" has no tab, so its Ctrl+P works but is not displayed.
constexpr TMenuEntry kEditMenu[] = {
    {"&Copy\tCtrl+C", ID_EDIT_COPY},
    {"&Select All\tCtrl+A", ID_EDIT_SELECT_ALL},
};
constexpr TMenuEntry kHelpMenu[] = {
    {"&About Korvel Tools Report Viewer...", ID_APP_ABOUT},
};
constexpr TPopupMenu kMainMenu[] = {
    {"&File", kFileMenu},
    {"&Edit", kEditMenu},
    {"&Help", kHelpMenu},
};

// Order matters where a command has two keys: AcceleratorOf returns the first, so Copy shows
// Ctrl+C rather than Ctrl+Insert. GTK does not accept Tab as an accelerator, so that entry is
// served by OnKeyPress.
constexpr TAccelerator kAccelerators[] = {
    {GDK_KEY_p, GDK_CONTROL_MASK, ID_FILE_PRINT},
    {GDK_KEY_c, GDK_CONTROL_MASK, ID_EDIT_COPY},
    {GDK_KEY_v, GDK_CONTROL_MASK, ID_EDIT_PASTE},
    {GDK_KEY_Insert, GDK_CONTROL_MASK, ID_EDIT_COPY},
    {GDK_KEY_Insert, GDK_SHIFT_MASK, ID_EDIT_PASTE},
    {GDK_KEY_a, GDK_CONTROL_MASK, ID_EDIT_SELECT_ALL},
    {GDK_KEY_Tab, static_cast<GdkModifierType>(0), ID_TAB_NOTHING},
};

// The position of a command also selects its picture in both strips and its text from
// IDS_TOOLBAR_FIRST on, so reordering this list means reordering those too.
constexpr int32_t kToolbarCommands[] = {ID_FILE_SAVE_AS, ID_EDIT_SELECT_ALL, ID_EDIT_COPY, ID_FILE_PRINT};

// A label past this many characters is cut short, which keeps a button
// within the widest width.
constexpr int kMaxLabelChars = 18;

constexpr char kCommandKey[] = "kv-command";

// Serves both "activate" of menu items and "clicked" of tool buttons, as both signals pass the
// widget first and the user data last. The id is read from the widget.
void SendCommand(GtkWidget* widget, gpointer handler) {
  const int32_t id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kCommandKey));
  (*static_cast<const CommandHandler*>(handler))(id);
}

// An accelerator callback gets no widget that carries the id, so handler and id travel together in
// one of these, owned by the closure.
struct TAcceleratorTarget {
  const CommandHandler* handler;
  int32_t id;
};

gboolean OnAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* target = static_cast<TAcceleratorTarget*>(data);
  (*target->handler)(target->id);
  // TRUE reports the key as handled, so GTK does not pass it on.
  return TRUE;
}

const TAccelerator* AcceleratorOf(int32_t id) {
  for (const TAccelerator& accelerator : kAccelerators)
    if (accelerator.id == id) return &accelerator;
  return nullptr;
}

constexpr char kNormalImageKey[] = "kv-normal";
constexpr char kHotImageKey[] = "kv-hot";

// The hot image while the pointer is over the button.
gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer image) {
  const char* key = event->type == GDK_ENTER_NOTIFY ? kHotImageKey : kNormalImageKey;
  // Without a picture under the key the image stays as it is, so a missing hot strip simply leaves
  // the normal picture showing.
  if (auto* picture = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(image), key)))
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), picture);
  // FALSE lets the button's own crossing handling run as well.
  return FALSE;
}

// Cuts one picture out of a strip, or gives null if the strip is missing or too narrow: index 2
// needs at least three picture widths. The sub-pixbuf shares the strip's pixels, so a copy is
// returned, which the caller owns and which outlives the strip.
GdkPixbuf* StripImage(GdkPixbuf* strip, int index) {
  if (strip == nullptr || gdk_pixbuf_get_width(strip) < (index + 1) * kStripImageWidth) return nullptr;
  GdkPixbuf* part =
      gdk_pixbuf_new_subpixbuf(strip, index * kStripImageWidth, 0, kStripImageWidth, gdk_pixbuf_get_height(strip));
  GdkPixbuf* copy = gdk_pixbuf_copy(part);
  g_object_unref(part);
  return copy;
}

}  // namespace

std::span<const TPopupMenu> MainMenu() { return kMainMenu; }
std::span<const TAccelerator> MainAccelerators() { return kAccelerators; }
std::span<const int32_t> ToolbarCommands() { return kToolbarCommands; }

// Turns "&" mnemonics into GTK's "_" form and drops everything from the tab on: "&Copy\tCtrl+C"
// becomes "_Copy". A literal "&&" becomes "&", and a literal "_" is doubled so that GTK does not
// read it as a mnemonic. The text must not be null.
std::string GtkMnemonicText(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0' && *c != '\t'; ++c) {
    if (*c == '&') {
      if (c[1] == '&') {
        out += '&';
        ++c;
      } else {
        out += '_';
      }
    } else if (*c == '_') {
      out += "__";
    } else {
      out += *c;
    }
  }
  return out;
}

GtkWidget* BuildMenuBar(const CommandHandler* handler) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const TPopupMenu& popup : kMainMenu) {
    GtkWidget* heading = gtk_menu_item_new_with_mnemonic(GtkMnemonicText(popup.text).c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const TMenuEntry& entry : popup.items) {
      // Separators have to be caught before GtkMnemonicText, which would read their null text.
      if (entry.id == 0) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_mnemonic(GtkMnemonicText(entry.text).c_str());
      // The shortcut is shown; the accelerators themselves carry it out.
      const TAccelerator* accelerator = std::string(entry.text).find('\t') != std::string::npos
                                            ? AcceleratorOf(entry.id)
                                            : nullptr;
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      if (accelerator != nullptr && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator->key, accelerator->modifiers);
      // The id is stored in the pointer value itself, so there is nothing to free.
      g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(entry.id));
      g_signal_connect(item, "activate", G_CALLBACK(SendCommand), const_cast<CommandHandler*>(handler));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(heading), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), heading);
  }
  return bar;
}

GtkAccelGroup* BuildAccelerators(const CommandHandler* handler) {
  GtkAccelGroup* group = gtk_accel_group_new();
  for (const TAccelerator& accelerator : kAccelerators) {
    // Entries skipped here are exactly those that OnKeyPress acts on.
    if (!gtk_accelerator_valid(accelerator.key, accelerator.modifiers)) continue;
    // The closure owns its target and deletes it when it is finalized, so the targets live as long
    // as the group's connections.
    GClosure* closure =
        g_cclosure_new(G_CALLBACK(OnAccelerator), new TAcceleratorTarget{handler, accelerator.id},
                       [](gpointer data, GClosure*) { delete static_cast<TAcceleratorTarget*>(data); });
    gtk_accel_group_connect(group, accelerator.key, accelerator.modifiers, static_cast<GtkAccelFlags>(0), closure);
  }
  return group;
}

namespace {

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer handler) {
  // Drops Caps Lock, Num Lock and pointer button bits, which would otherwise defeat the exact
  // comparison below.
  const auto modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  for (const TAccelerator& accelerator : kAccelerators) {
    // The reverse of the test in BuildAccelerators, so that no key sends its command twice.
    if (gtk_accelerator_valid(accelerator.key, accelerator.modifiers)) continue;
    if (event->keyval != accelerator.key || modifiers != accelerator.modifiers) continue;
    (*static_cast<const CommandHandler*>(handler))(accelerator.id);
    // Stops the event here; for Tab this also keeps the window from moving the focus.
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void ConnectPlainKeyAccelerators(GtkWidget* window, const CommandHandler* handler) {
  // A handler connected this way runs before the window's default one, so it sees the key before
  // the focused widget does.
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), const_cast<CommandHandler*>(handler));
}

GtkWidget* BuildToolbar(const CommandHandler* handler) {
  GtkWidget* toolbar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_BOTH_HORIZ);
  HINSTANCE instance = GetModuleInstance();
  GdkPixbuf* normal = LoadBitmapResource(instance, IDB_TOOLBAR, true);
  GdkPixbuf* hot = LoadBitmapResource(instance, IDB_TOOLBAR_HOT, true);
  int index = 0;
  for (int32_t id : kToolbarCommands) {
    GtkWidget* image = gtk_image_new();
    if (GdkPixbuf* picture = StripImage(normal, index)) {
      gtk_image_set_from_pixbuf(GTK_IMAGE(image), picture);
      // The image widget holds its own reference; the one from StripImage passes to the object
      // data, which keeps the picture available for when the pointer leaves.
      g_object_set_data_full(G_OBJECT(image), kNormalImageKey, picture, g_object_unref);
    }
    if (GdkPixbuf* picture = StripImage(hot, index))
      g_object_set_data_full(G_OBJECT(image), kHotImageKey, picture, g_object_unref);

    const std::string text = ViewerString(IDS_TOOLBAR_FIRST + static_cast<uint32_t>(index));
    GtkWidget* label = gtk_label_new(text.c_str());
    // Together with the width limit this shortens long labels with an ellipsis; the tooltip
    // carries the full text.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kMaxLabelChars);
    GtkToolItem* button = gtk_tool_button_new(image, text.c_str());
    gtk_tool_button_set_label_widget(GTK_TOOL_BUTTON(button), label);
    // In the BOTH_HORIZ style GTK shows labels only beside items marked important.
    gtk_tool_item_set_is_important(button, TRUE);
    gtk_tool_item_set_tooltip_text(button, text.c_str());
    gtk_widget_set_size_request(GTK_WIDGET(button), kMinButtonWidth, -1);
    g_object_set_data(G_OBJECT(button), kCommandKey, GINT_TO_POINTER(id));
    g_signal_connect(button, "clicked", G_CALLBACK(SendCommand), const_cast<CommandHandler*>(handler));
    // The crossing events are taken from the button inside the tool item, with the image as user
    // data because that is where the two pictures are stored.
    if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(button))) {
      g_signal_connect(inner, "enter-notify-event", G_CALLBACK(OnCrossing), image);
      g_signal_connect(inner, "leave-notify-event", G_CALLBACK(OnCrossing), image);
    }
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), button, -1);
    ++index;
  }
  // The buttons hold copies, so the strips can be released here.
  if (normal != nullptr) g_object_unref(normal);
  if (hot != nullptr) g_object_unref(hot);
  return toolbar;
}

}  // namespace reportshow
