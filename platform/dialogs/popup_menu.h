// Shortcut menus. Nothing is shown: tracking a menu is a prompt of kind
// "Menu" (no caption) whose text lists the items, one a line (a separator
// as an empty line, a grayed item followed by " (grayed)", a checked one
// by " (checked)", the default one by " (default)", a sub-menu's items
// indented under it); the scripted answer names an item by its text or
// its command id, or "Cancel" to dismiss it. An answer naming a grayed
// item, a separator or a sub-menu is refused with a warning, as is no
// answer at all: the menu is then dismissed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objcore/resources.h"
#include "platform/ui/ui_types.h"

// A menu handle is an opaque number: a destroyed menu's handle finds
// nothing.
struct HMENU__;
using HMENU = HMENU__*;

// A right click on a window: wparam the window, lparam the screen point
// (x in the low, y in the high 16 bits, each signed).
constexpr UINT WM_CONTEXTMENU = 0x007B;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MFS_DEFAULT = 0x1000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Adds an item: a text item with command id `id`; with MF_SEPARATOR a
// separator; with MF_POPUP the menu `id` (an HMENU) as a sub-menu, which
// the menu then owns. MF_GRAYED grays the item. 0 for an unknown menu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text);
// Destroys the menu and its sub-menus.
BOOL DestroyMenu(HMENU menu);
// The default item (drawn bold, chosen by a double click on the owner):
// at most one per menu; item -1 takes the mark away. FALSE for no such
// item. GetMenuDefaultItem answers its id (or position), -1 for none; its
// flags are the library's and ignored.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);
// An item's pictures for its unchecked and checked states (bitmaps of the
// drawing library, only kept: the menu never owns them).
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked);
HBITMAP GetMenuItemBitmap(HMENU menu, UINT item, UINT flags, bool checked);
int32_t GetMenuItemCount(HMENU menu);  // -1 for an unknown menu
// The command id of the item at `position`; 0 for a separator, -1 for a
// sub-menu or no such item.
UINT GetMenuItemID(HMENU menu, int32_t position);
// The sub-menu at `position`, null when that item is none.
HMENU GetSubMenu(HMENU menu, int32_t position);
// The item by command id (searched in sub-menus too) or by position
// (MF_BYPOSITION). EnableMenuItem answers the previous state (MF_ENABLED
// or MF_GRAYED), -1 for no such item; GetMenuState answers the item's
// flags (MF_GRAYED, MF_SEPARATOR, MF_POPUP, MF_CHECKED), -1 for none.
int32_t EnableMenuItem(HMENU menu, UINT item, UINT flags);
int32_t GetMenuState(HMENU menu, UINT item, UINT flags);
int32_t CheckMenuItem(HMENU menu, UINT item, UINT flags);
std::string GetMenuItemText(HMENU menu, UINT item, UINT flags);

// With TPM_RETURNCMD answers the chosen item's id (0 when dismissed);
// otherwise sends WM_COMMAND with that id to `owner` and answers 1 when
// an item was chosen. 0 for an unknown or empty menu.
int32_t TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, int32_t reserved, HWND owner,
                       const CRect* rect);

// Menu resources: MENU `id` of a module (res/menu.<id>.txt, or
// menu.<id>.<langid-hex>.txt for one language) in the language of
// `locale` (0: the calling thread's). The text has one item a line:
//   POPUP <text>        opens a sub-menu, ended by a line "END"
//   SEPARATOR
//   <id><TAB><text>     a command item; a third field "GRAYED" grays it
// with blank lines and lines starting with "#" left out. Answers a new
// menu bar whose items are the resource's top-level items (so the first
// sub-menu is GetSubMenu(menu, 0)); null when the module has no such menu
// or its text is malformed.
HMENU LoadRCMenu(HINSTANCE module, uint32_t id, LCID locale = 0);

// The command-update pass the owner runs before a menu shows: for every
// command item (sub-menus included) `owner` gets WM_KVUPDATECOMMANDUI with
// the item's id in wparam and a CCmdUI* in lparam; a handler that sets the
// state (Enable, SetCheck) changes the item, an item no one handles stays
// as it is. Answers the number of items handled.
constexpr UINT WM_KVUPDATECOMMANDUI = 0x0363;
struct CCmdUI {
  UINT id = 0;
  bool handled = false;
  bool enabled = true;
  bool checked = false;
  void Enable(bool on = true) {
    enabled = on;
    handled = true;
  }
  void SetCheck(bool on = true) {
    checked = on;
    handled = true;
  }
};
int32_t KVEnableContextMenu(HMENU menu, HWND owner);
