/*
 * Keeps accelerator tables in one process-wide map under a mutex, and the held keys in a bitset
 * per thread. A handle is a running number cast to a pointer: it is looked up, never dereferenced.
 * Translation compares the message and the held modifiers with the table's entries in order and
 * sends the command of the first match.
 */
#include "platform/ui/accelerators.h"

#include <bitset>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/messages.h"

namespace {

constexpr UINT WM_SYSKEYDOWN = 0x0104;

struct Tables {
  std::mutex mu;
  std::map<uintptr_t, std::vector<ACCEL>> tables;
  // Starts at 1, so no table gets the null handle that stands for failure.
  uintptr_t next = 1;
};

Tables& AllTables() {
  static auto* tables = new Tables();
  return *tables;
}

thread_local std::bitset<256> g_keys_down;

bool Held(int32_t key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int32_t count) {
  if (entries == nullptr || count <= 0) return nullptr;
  Tables& all = AllTables();
  std::lock_guard lock(all.mu);
  const uintptr_t handle = all.next++;
  all.tables[handle].assign(entries, entries + count);
  return reinterpret_cast<HACCEL>(handle);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Tables& all = AllTables();
  std::lock_guard lock(all.mu);
  return all.tables.erase(reinterpret_cast<uintptr_t>(table)) != 0;
}

int32_t TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (hwnd == nullptr || msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  // A copy, so the lock is released before SendMessage and a command handler may create or destroy
  // tables without a deadlock.
  std::vector<ACCEL> entries;
  {
    Tables& all = AllTables();
    std::lock_guard lock(all.mu);
    auto found = all.tables.find(reinterpret_cast<uintptr_t>(table));
    if (found == all.tables.end()) return 0;
    entries = found->second;
  }
  const uint8_t held = static_cast<uint8_t>((Held(VK_SHIFT) ? FSHIFT : 0) | (Held(VK_CONTROL) ? FCONTROL : 0) |
                                            (Held(VK_MENU) ? FALT : 0));
  for (const ACCEL& entry : entries) {
    if ((entry.fVirt & FVIRTKEY) == 0 || entry.key != msg->wParam) continue;
    // With Ctrl and Shift down, held is 0x0C, so an entry for Ctrl alone (0x08) does not fire.
    if ((entry.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
    SendMessage(hwnd, WM_COMMAND, (WPARAM{1} << 16) | entry.cmd, 0);
    return 1;
  }
  return 0;
}

int16_t GetKeyState(int32_t virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  return g_keys_down.test(static_cast<size_t>(virtual_key)) ? static_cast<int16_t>(0x8000) : 0;
}

namespace kvui {
void SetKeyDown(int32_t virtual_key, bool down) {
  if (virtual_key >= 0 && virtual_key <= 255) g_keys_down.set(static_cast<size_t>(virtual_key), down);
}
}  // namespace kvui
