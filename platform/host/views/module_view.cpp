/*
 * Puts a window made by a module's view into a host frame and holds the view for as long as that
 * frame lives. ShowModuleView asks the object for its view interface and window, makes the frame,
 * moves the window into it and records the pair in a list. FrameProc takes the view off the list
 * again when the frame is closed or destroyed. The list has no lock, so all of this must run on
 * one thread.
 */
#include "platform/host/views/module_view.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/host/host_calls.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

HRESULT IPropertyObjectViewImpl::Init(IWindowObject* window, HINSTANCE module, int32_t, int32_t,
                                      IUnknown* environment) {
  window_ = window;
  module_ = module;
  environment_ = environment;
  return S_OK;
}

// Answers S_OK even while there is no window, so callers must test the handle as well, as
// ShowModuleView does.
HRESULT IPropertyObjectViewImpl::get_Window(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = window_ != nullptr ? window_->GetSafeHwnd() : nullptr;
  return S_OK;
}

HRESULT IPropertyObjectViewImpl::SaveToDataObject(IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_NOTIMPL;
}

namespace kv::views {
namespace {

constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 480;

// The frames and the views they hold, in the order they were opened; the
// user-interface thread's only.
std::vector<std::pair<HWND, ComPtr<IPropertyObjectView>>>& Frames() {
  static auto* frames = new std::vector<std::pair<HWND, ComPtr<IPropertyObjectView>>>();
  return *frames;
}

ComPtr<IPropertyObjectView> TakeView(HWND frame) {
  auto& frames = Frames();
  auto at = std::find_if(frames.begin(), frames.end(), [frame](const auto& f) { return f.first == frame; });
  if (at == frames.end()) return {};
  // The reference moves to the caller, so the view is not released while the list is being
  // changed.
  ComPtr<IPropertyObjectView> view = std::move(at->second);
  frames.erase(at);
  return view;
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Windows uses the low four bits of this wparam internally, so they are masked off before
  // comparing.
  if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) {
    // The frame's windows go first (the view tidies up while its objects
    // still live), then the host lets the view go.
    ComPtr<IPropertyObjectView> view = TakeView(hwnd);
    // TakeView has already removed the entry, so the WM_DESTROY sent from here finds nothing left
    // to take.
    DestroyWindow(hwnd);
    view = nullptr;
    return 0;
  }
  if (msg == WM_DESTROY) {
    TakeView(hwnd);  // destroyed some other way (its parent went)
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

HRESULT ShowModuleView(IUnknown* unknown, IUnknown* environment, HWND* frame_out) {
  if (frame_out != nullptr) *frame_out = nullptr;
  if (unknown == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectView> view;
  if (FAILED(unknown->QueryInterface(IID_OF(IPropertyObjectView), view.AsVoidOut())) || !view) return E_NOINTERFACE;
  HWND window = nullptr;
  if (FAILED(view->get_Window(&window)) || window == nullptr || !IsWindow(window)) return E_FAIL;
  HWND main = environment != nullptr ? KVCoGetWindow(environment) : nullptr;
  if (main == nullptr) main = GetMainWindow();
  char title[512] = {};
  GetWindowText(window, title, sizeof title);
  HWND frame = CreateWindow("KVViewFrame", title, WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                            CRect(0, 0, kFrameWidth, kFrameHeight), main, 0, FrameProc);
  if (frame == nullptr) return E_FAIL;
  SetParent(window, frame);
  // The window is made to fill the frame's 800 by 480, whatever size the module gave it.
  SetWindowPos(window, nullptr, 0, 0, kFrameWidth, kFrameHeight, SWP_NOZORDER);
  ShowWindow(window, SW_SHOW);
  // Listed only now, so the failure returns above leave no entry behind.
  Frames().emplace_back(frame, view);
  if (frame_out != nullptr) *frame_out = frame;
  kvui::PresentWindow(frame);
  return S_OK;
}

std::vector<HWND> ModuleViewFrames() {
  std::vector<HWND> frames;
  for (const auto& f : Frames()) frames.push_back(f.first);
  return frames;
}

ComPtr<IPropertyObjectView> ModuleViewOfFrame(HWND frame) {
  for (const auto& f : Frames())
    if (f.first == frame) return f.second;
  return {};
}

void CloseAllModuleViews() {
  // ModuleViewFrames returns a copy, which the loop needs because each SC_CLOSE erases an entry
  // from the live list.
  for (HWND frame : ModuleViewFrames()) SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace kv::views
