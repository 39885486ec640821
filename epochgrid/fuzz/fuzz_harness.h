// What both epoch-view fuzz targets set up once: the module's strings, the
// host's object model, an environment with an options store, a virtual
// clock, and a parent window that frees the lists' row data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "epochgrid/epoch_lists.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace epochgrid::fuzzing {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

inline LRESULT PaneParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY) {
    const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
    if (info->hdr.code == LVN_DELETEITEM) {
      if (info->hdr.idFrom == 1) {
        FreeEpochRowData(info->lParam);
      } else {
        FreeContentsRowData(info->lParam);
      }
      return 1;
    }
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

struct Harness {
  Harness() {
    RegisterModuleResources(GetModuleInstance(), KvModuleResources());
    RegisterHostObjectModel();
    kvui::SetClock(std::make_shared<kvui::VirtualClock>());
    KVCoCreateHostEnvironment(nullptr, nullptr, &env);
    parent = CreateWindow(nullptr, "panes", WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0, &PaneParentProc);
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
  }
  ComPtr<IUnknown> env;
  HWND parent = nullptr;
};

inline Harness& Setup() {
  static auto* harness = new Harness();
  return *harness;
}

// Reads the input a piece at a time; past the end every read gives zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t I32() { return static_cast<int32_t>(U16() | (static_cast<uint32_t>(U16()) << 16)); }
  size_t Left() const { return size_ - at_; }
  const uint8_t* Here() const { return data_ + at_; }
  void Skip(size_t n) { at_ += n < Left() ? n : Left(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace epochgrid::fuzzing
