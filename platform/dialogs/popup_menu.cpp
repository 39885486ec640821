#include "platform/dialogs/popup_menu.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"

namespace {

struct Item {
  UINT_PTR id = 0;  // the command id, or the sub-menu's handle
  std::string text;
  UINT flags = 0;   // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED, MFS_DEFAULT
  HBITMAP unchecked_picture = nullptr;
  HBITMAP checked_picture = nullptr;
};

struct Menus {
  std::recursive_mutex mu;
  std::map<uintptr_t, std::vector<Item>> menus;
  uintptr_t next = 1;
};

Menus& GetMenus() {
  static Menus* menus = new Menus();  // never destroyed: menus may be released late
  return *menus;
}

std::vector<Item>* Find(HMENU menu) {
  Menus& m = GetMenus();
  auto it = m.menus.find(reinterpret_cast<uintptr_t>(menu));
  return it == m.menus.end() ? nullptr : &it->second;
}

HMENU NewMenu() {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  const uintptr_t handle = m.next++;
  m.menus[handle];
  return reinterpret_cast<HMENU>(handle);
}

// The item named by command id (depth first, sub-menus too) or position.
Item* Locate(HMENU menu, UINT item, UINT flags) {
  std::vector<Item>* items = Find(menu);
  if (items == nullptr) return nullptr;
  if ((flags & MF_BYPOSITION) != 0) return item < items->size() ? &(*items)[item] : nullptr;
  for (Item& i : *items) {
    if ((i.flags & MF_POPUP) != 0) {
      if (Item* inner = Locate(reinterpret_cast<HMENU>(i.id), item, flags)) return inner;
    } else if ((i.flags & MF_SEPARATOR) == 0 && i.id == item) {
      return &i;
    }
  }
  return nullptr;
}

struct Shown {
  UINT_PTR id;
  std::string text;
  bool choosable;
};

// The items as the prompt lists them, and what an answer may choose.
void Flatten(HMENU menu, int depth, std::string& text, std::vector<Shown>& shown) {
  std::vector<Item>* items = Find(menu);
  if (items == nullptr) return;
  for (const Item& item : *items) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      text += "\n";  // an empty line, as prompt listings have always shown it
      continue;
    }
    text += std::string(2 * static_cast<size_t>(depth), ' ');
    text += item.text;
    if ((item.flags & MF_GRAYED) != 0) text += " (grayed)";
    if ((item.flags & MF_CHECKED) != 0) text += " (checked)";
    if ((item.flags & MFS_DEFAULT) != 0) text += " (default)";
    text += "\n";
    if ((item.flags & MF_POPUP) != 0) {
      Flatten(reinterpret_cast<HMENU>(item.id), depth + 1, text, shown);
    } else {
      shown.push_back({item.id, item.text, (item.flags & (MF_GRAYED | MF_DISABLED)) == 0});
    }
  }
}

// The item an answer names: its text first, then its id.
const Shown* Chosen(const std::vector<Shown>& items, std::string_view answer) {
  for (const Shown& item : items)
    if (item.text == answer) return &item;
  if (std::optional<int32_t> id = kvui::ButtonFromAnswer(answer))
    for (const Shown& item : items)
      if (static_cast<int64_t>(item.id) == *id) return &item;
  return nullptr;
}

bool IsDismissal(std::string_view answer) { return kvui::ButtonFromAnswer(answer) == IDCANCEL; }

void Destroy(uintptr_t handle) {
  Menus& m = GetMenus();
  auto it = m.menus.find(handle);
  if (it == m.menus.end()) return;
  std::vector<Item> items = std::move(it->second);
  m.menus.erase(it);
  for (const Item& item : items)
    if ((item.flags & MF_POPUP) != 0) Destroy(item.id);
}

}  // namespace

HMENU CreatePopupMenu() { return NewMenu(); }
HMENU CreateMenu() { return NewMenu(); }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  if (items == nullptr) return 0;
  if ((flags & MF_POPUP) != 0 && (Find(reinterpret_cast<HMENU>(id)) == nullptr || reinterpret_cast<HMENU>(id) == menu)) {
    return 0;
  }
  Item item;
  item.id = (flags & MF_SEPARATOR) != 0 ? 0 : id;
  item.text = text != nullptr && (flags & MF_SEPARATOR) == 0 ? text : "";
  item.flags = flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED | MF_CHECKED);
  items->push_back(std::move(item));
  return 1;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  if (items == nullptr) return 0;
  Item* chosen = nullptr;
  if (item != static_cast<UINT>(-1)) {
    chosen = Locate(menu, item, by_position != 0 ? MF_BYPOSITION : MF_BYCOMMAND);
    if (chosen == nullptr || (chosen->flags & MF_SEPARATOR) != 0) return 0;
  }
  for (Item& i : *items) i.flags &= ~MFS_DEFAULT;
  if (chosen != nullptr) chosen->flags |= MFS_DEFAULT;
  return 1;
}

UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  if (items == nullptr) return static_cast<UINT>(-1);
  for (size_t i = 0; i < items->size(); ++i) {
    if (((*items)[i].flags & MFS_DEFAULT) == 0) continue;
    return by_position != 0 ? static_cast<UINT>(i) : static_cast<UINT>((*items)[i].id);
  }
  return static_cast<UINT>(-1);
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  Item* found = Locate(menu, item, flags);
  if (found == nullptr || (found->flags & MF_SEPARATOR) != 0) return 0;
  found->unchecked_picture = unchecked;
  found->checked_picture = checked;
  return 1;
}

HBITMAP GetMenuItemBitmap(HMENU menu, UINT item, UINT flags, bool checked) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  const Item* found = Locate(menu, item, flags);
  if (found == nullptr) return nullptr;
  return checked ? found->checked_picture : found->unchecked_picture;
}

BOOL DestroyMenu(HMENU menu) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  if (Find(menu) == nullptr) return 0;
  Destroy(reinterpret_cast<uintptr_t>(menu));
  return 1;
}

int32_t GetMenuItemCount(HMENU menu) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  return items == nullptr ? -1 : static_cast<int32_t>(items->size());
}

UINT GetMenuItemID(HMENU menu, int32_t position) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) return static_cast<UINT>(-1);
  const Item& item = (*items)[static_cast<size_t>(position)];
  if ((item.flags & MF_POPUP) != 0) return static_cast<UINT>(-1);
  return static_cast<UINT>(item.id);
}

HMENU GetSubMenu(HMENU menu, int32_t position) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  std::vector<Item>* items = Find(menu);
  if (items == nullptr || position < 0 || static_cast<size_t>(position) >= items->size()) return nullptr;
  const Item& item = (*items)[static_cast<size_t>(position)];
  return (item.flags & MF_POPUP) != 0 ? reinterpret_cast<HMENU>(item.id) : nullptr;
}

int32_t EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  Item* found = Locate(menu, item, flags);
  if (found == nullptr) return -1;
  const int32_t before = static_cast<int32_t>(found->flags & (MF_GRAYED | MF_DISABLED));
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return before;
}

int32_t GetMenuState(HMENU menu, UINT item, UINT flags) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  Item* found = Locate(menu, item, flags);
  return found == nullptr ? -1 : static_cast<int32_t>(found->flags);
}

int32_t CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  Item* found = Locate(menu, item, flags);
  if (found == nullptr) return -1;
  const int32_t before = static_cast<int32_t>(found->flags & MF_CHECKED);
  found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return before;
}

std::string GetMenuItemText(HMENU menu, UINT item, UINT flags) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  Item* found = Locate(menu, item, flags);
  return found == nullptr ? std::string() : found->text;
}

int32_t TrackPopupMenu(HMENU menu, UINT flags, int32_t, int32_t, int32_t, HWND owner, const CRect*) {
  std::string text;
  std::vector<Shown> shown;
  {
    Menus& m = GetMenus();
    std::lock_guard lock(m.mu);
    if (Find(menu) == nullptr) return 0;
    Flatten(menu, 0, text, shown);
  }
  if (text.empty()) return 0;
  std::optional<std::string> answer = kvui::AnswerPrompt("Menu", "", 0, text, [&shown](std::string_view a) {
    const Shown* item = Chosen(shown, a);
    return (item != nullptr && item->choosable) || IsDismissal(a);
  });
  const Shown* chosen = answer ? Chosen(shown, *answer) : nullptr;
  if (chosen == nullptr || !chosen->choosable) return 0;
  const int32_t id = static_cast<int32_t>(chosen->id);
  if ((flags & TPM_RETURNCMD) != 0) return id;
  SendMessage(owner, WM_COMMAND, static_cast<uint16_t>(id), 0);
  return 1;
}

HMENU LoadRCMenu(HINSTANCE module, uint32_t id, LCID locale) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  const LANGID lang = LangIdFromLcid(locale != 0 ? locale : GetThreadLocale());
  if (FindResource(module, "MENU", id, lang, &data, &size) != S_OK) return nullptr;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  HMENU bar = CreateMenu();
  std::vector<HMENU> open{bar};
  std::string line;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line.erase(0, start);
    if (line.rfind("POPUP ", 0) == 0) {
      HMENU sub = CreatePopupMenu();
      ok = AppendMenu(open.back(), MF_POPUP, reinterpret_cast<UINT_PTR>(sub), line.c_str() + 6) != 0;
      open.push_back(sub);
    } else if (line == "END") {
      ok = open.size() > 1;
      if (ok) open.pop_back();
    } else if (line == "SEPARATOR") {
      ok = AppendMenu(open.back(), MF_SEPARATOR, 0, nullptr) != 0;
    } else {
      std::istringstream fields(line);
      std::string number, label, state;
      std::getline(fields, number, '\t');
      std::getline(fields, label, '\t');
      std::getline(fields, state, '\t');
      ok = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 9 &&
           !label.empty() && (state.empty() || state == "GRAYED");
      if (ok) ok = AppendMenu(open.back(), state.empty() ? MF_STRING : MF_GRAYED, std::stoul(number), label.c_str()) != 0;
    }
  }
  if (!ok || open.size() != 1) {
    DestroyMenu(bar);
    return nullptr;
  }
  return bar;
}

int32_t KVEnableContextMenu(HMENU menu, HWND owner) {
  std::vector<UINT> ids;
  std::function<void(HMENU)> collect = [&](HMENU m) {
    for (int32_t i = 0, n = GetMenuItemCount(m); i < n; ++i) {
      if (HMENU sub = GetSubMenu(m, i)) {
        collect(sub);
      } else if (const UINT id = GetMenuItemID(m, i); id != 0 && id != static_cast<UINT>(-1)) {
        ids.push_back(id);
      }
    }
  };
  collect(menu);
  int32_t handled = 0;
  for (UINT id : ids) {
    CCmdUI ui;
    ui.id = id;
    SendMessage(owner, WM_KVUPDATECOMMANDUI, id, reinterpret_cast<LPARAM>(&ui));
    if (!ui.handled) continue;
    ++handled;
    EnableMenuItem(menu, id, ui.enabled ? MF_ENABLED : MF_GRAYED);
    CheckMenuItem(menu, id, ui.checked ? MF_CHECKED : 0);
  }
  return handled;
}
