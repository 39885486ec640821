/*
 * Plays a whole drag in one call from a scripted answer. Windows enter their drop targets in a
 * process-wide map guarded by one mutex; DoDragDrop parses the answer into a control id, a point
 * and the Ctrl state, looks the target up in that map and drives it through enter, over and drop.
 * The target's methods run without the mutex held, so they may register or revoke targets
 * themselves.
 */
#include "platform/ui/drag_drop.h"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"

namespace {

std::mutex& TargetsLock() {
  // A function-local static is built on first use, so a registration made during static
  // initialisation still finds it ready.
  static std::mutex lock;
  return lock;
}
std::map<HWND, IDropTarget*>& Targets() {
  static std::map<HWND, IDropTarget*> targets;
  return targets;
}

struct DropPlace {
  int32_t id = 0;
  CPoint point;
  bool ctrl = false;
};

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be a number: "12" gives 12, while "12a", an empty word or a value beyond
  // 32 bits gives nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<id> <x> <y>" with an optional " ctrl".
std::optional<DropPlace> ParsePlace(std::string_view answer) {
  std::vector<std::string_view> words;
  while (!answer.empty()) {
    size_t space = answer.find(' ');
    std::string_view word = answer.substr(0, space);
    // Empty words are dropped, so repeated spaces between the numbers do no harm.
    if (!word.empty()) words.push_back(word);
    if (space == std::string_view::npos) break;
    answer.remove_prefix(space + 1);
  }
  if (words.size() != 3 && !(words.size() == 4 && words[3] == "ctrl")) return std::nullopt;
  std::optional<int32_t> id = ParseInt(words[0]), x = ParseInt(words[1]), y = ParseInt(words[2]);
  if (!id || !x || !y) return std::nullopt;
  return DropPlace{*id, CPoint{*x, *y}, words.size() == 4};
}

// The registered target of a live window with that control id.
std::pair<HWND, IDropTarget*> FindTarget(int32_t id) {
  std::lock_guard<std::mutex> hold(TargetsLock());
  for (auto& [hwnd, target] : Targets())
    if (IsWindow(hwnd) && GetDlgCtrlID(hwnd) == id) return {hwnd, target};
  return {nullptr, nullptr};
}

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (target == nullptr) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  std::lock_guard<std::mutex> hold(TargetsLock());
  // emplace leaves an existing entry untouched, so a second registration fails without replacing
  // or add-referencing anything.
  auto [it, inserted] = Targets().emplace(hwnd, target);
  if (!inserted) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> hold(TargetsLock());
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Targets().erase(it);
  }
  // Released after the lock is let go: the last Release may run the target's destructor, which
  // would deadlock if it came back to this map.
  target->Release();
  return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IUnknown*, DWORD allowed, DWORD* effect) {
  if (data == nullptr || effect == nullptr) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  std::optional<std::string> answer = kvui::AnswerPrompt("DragDrop", "", 0, "", [](std::string_view text) {
    // Besides Cancel, an answer is accepted only if it parses and names a live window that has a
    // target now.
    if (kvui::ButtonFromAnswer(text) == IDCANCEL) return true;
    std::optional<DropPlace> place = ParsePlace(text);
    return place && FindTarget(place->id).second != nullptr;
  });
  if (!answer || kvui::ButtonFromAnswer(*answer) == IDCANCEL) return kDragCancelled;
  const DropPlace place = *ParsePlace(*answer);
  auto [hwnd, found] = FindTarget(place.id);
  if (found == nullptr) return kDragCancelled;  // revoked meanwhile
  ComPtr<IDropTarget> target(found);
  CPoint screen = place.point;
  ClientToScreen(hwnd, &screen);
  const POINTL point{screen.x, screen.y};
  const DWORD keys = 0x0001 /* left button */ | (place.ctrl ? MK_CONTROL : 0);

  // The effect goes in as what the source offers and comes back as what the target chose, so it is
  // reset to `allowed` before each call.
  DWORD shown = allowed;
  if (FAILED(target->DragEnter(data, keys, point, &shown)) || shown == DROPEFFECT_NONE) {
    return kDragCancelled;
  }
  shown = allowed;
  if (FAILED(target->DragOver(keys, point, &shown)) || shown == DROPEFFECT_NONE) {
    target->DragLeave();
    return kDragCancelled;
  }
  DWORD dropped = allowed;
  // Masked to the offer: if only copy (1) was allowed and the target answers link (4), the source
  // gets 0, though the drag still ends as a drop.
  if (SUCCEEDED(target->Drop(data, keys, point, &dropped))) *effect = dropped & allowed;
  return kDragEndedWithDrop;
}
