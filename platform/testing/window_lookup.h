// Finding a dialog's controls from a test as a user finds them on screen:
// by walking the window tree under a top window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/window.h"

namespace kvtest {

inline std::vector<HWND> Descendants(HWND root) {
  std::vector<HWND> all;
  for (HWND child : GetChildWindows(root)) {
    all.push_back(child);
    for (HWND below : Descendants(child)) all.push_back(below);
  }
  return all;
}

// The innermost window of that control id: an element and the control it
// holds share the id.
inline HWND Control(HWND root, int32_t id) {
  HWND found = nullptr;
  for (HWND hwnd : Descendants(root))
    if (GetDlgCtrlID(hwnd) == id && (found == nullptr || GetParent(hwnd) == found)) found = hwnd;
  return found;
}

}  // namespace kvtest
