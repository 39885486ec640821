#include "platform/dialogs/popup_menu.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"

namespace {

struct Item {
  UINT_PTR id;
  std::string text;
};

struct Menus {
  std::mutex mu;
  std::map<uintptr_t, std::vector<Item>> menus;
  uintptr_t next = 1;
};

Menus& GetMenus() {
  static Menus* menus = new Menus();  // never destroyed: menus may be released late
  return *menus;
}

std::optional<std::vector<Item>> ItemsOf(HMENU menu) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  auto it = m.menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == m.menus.end()) return std::nullopt;
  return it->second;
}

// The item an answer names: its text first, then its id.
const Item* Chosen(const std::vector<Item>& items, std::string_view answer) {
  for (const Item& item : items)
    if (item.text == answer) return &item;
  if (std::optional<int32_t> id = kvui::ButtonFromAnswer(answer))
    for (const Item& item : items)
      if (static_cast<int64_t>(item.id) == *id) return &item;
  return nullptr;
}

bool IsDismissal(std::string_view answer) { return kvui::ButtonFromAnswer(answer) == IDCANCEL; }

}  // namespace

HMENU CreatePopupMenu() {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  const uintptr_t handle = m.next++;
  m.menus[handle];
  return reinterpret_cast<HMENU>(handle);
}

BOOL AppendMenu(HMENU menu, UINT, UINT_PTR id, const char* text) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  auto it = m.menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == m.menus.end()) return 0;
  it->second.push_back({id, text != nullptr ? text : ""});
  return 1;
}

BOOL DestroyMenu(HMENU menu) {
  Menus& m = GetMenus();
  std::lock_guard lock(m.mu);
  return m.menus.erase(reinterpret_cast<uintptr_t>(menu)) != 0 ? 1 : 0;
}

int32_t TrackPopupMenu(HMENU menu, UINT flags, int32_t, int32_t, int32_t, HWND owner, const CRect*) {
  std::optional<std::vector<Item>> items = ItemsOf(menu);
  if (!items || items->empty()) return 0;
  std::string text;
  for (const Item& item : *items) text += item.text + "\n";
  std::optional<std::string> answer =
      kvui::AnswerPrompt("Menu", "", 0, text, [&items](std::string_view a) {
        return Chosen(*items, a) != nullptr || IsDismissal(a);
      });
  const Item* chosen = answer ? Chosen(*items, *answer) : nullptr;
  if (chosen == nullptr) return 0;
  const int32_t id = static_cast<int32_t>(chosen->id);
  if ((flags & TPM_RETURNCMD) != 0) return id;
  SendMessage(owner, WM_COMMAND, static_cast<uint16_t>(id), 0);
  return 1;
}
