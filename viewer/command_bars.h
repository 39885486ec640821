// The main frame's menu, accelerators and toolbar as data (the program's
// menu and accelerator resources), and their GTK forms. Every item sends
// its command id to one handler.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace reportshow {

using CommandHandler = std::function<void(int32_t id)>;

// A menu entry in the class library's form: "&" marks the mnemonic, "\t"
// starts the shortcut's text. Id 0 is a separator; a popup has items.
struct TMenuEntry {
  const char* text;
  int32_t id;
};
struct TPopupMenu {
  const char* text;
  std::span<const TMenuEntry> items;
};
std::span<const TPopupMenu> MainMenu();

struct TAccelerator {
  guint key;
  GdkModifierType modifiers;
  int32_t id;
};
std::span<const TAccelerator> MainAccelerators();

// The toolbar's buttons, in order: button i shows image i of the strips and
// string IDS_TOOLBAR_FIRST + i.
std::span<const int32_t> ToolbarCommands();

// "Save &As...\tCtrl+A" -> "Save _As..." (a "_" of the text doubled, "&&"
// a plain "&"); the shortcut part is dropped.
std::string GtkMnemonicText(const char* text);

// The GTK forms. The handler must outlive them.
GtkWidget* BuildMenuBar(const CommandHandler* handler);
GtkAccelGroup* BuildAccelerators(const CommandHandler* handler);
// The accelerators GTK refuses as such (a key without modifiers: Tab) are
// taken from the window's key presses before focus handling sees them.
void ConnectPlainKeyAccelerators(GtkWidget* window, const CommandHandler* handler);
GtkWidget* BuildToolbar(const CommandHandler* handler);

// Toolbar buttons are between these widths.
inline constexpr int kMinButtonWidth = 50;
inline constexpr int kMaxButtonWidth = 150;
inline constexpr int kStripImageWidth = 22;

}  // namespace reportshow
