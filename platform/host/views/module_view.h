// Views that modules make (a command answering IViewCommand hands one
// back), and how the host shows them: the view's window moves into a new
// frame window below the environment's main window (the frame is the
// view's parent frame, never the main window itself), and the host holds
// the view until that frame is closed (WM_SYSCOMMAND with SC_CLOSE), which
// destroys the frame with the view's windows and lets the view go.
#pragma once

#include <vector>

#include "platform/host/views/property_object_view.h"
#include "platform/objcore/resources.h"
#include "platform/ui/splitter.h"

// The base of a module's view: the window it shows is an object of the
// module that makes its window later (after Init).
class IPropertyObjectViewImpl : public IPropertyObjectView {
 public:
  // `window` must outlive the view's use of it; the two numbers are the
  // framework's and kept.
  HRESULT Init(IWindowObject* window, HINSTANCE module, int32_t reserved1, int32_t reserved2, IUnknown* environment);

  // The window of the object given to Init (null before it has one).
  HRESULT get_Window(HWND* out) override;
  // A module view offers no picture of its own: E_NOTIMPL.
  HRESULT SaveToDataObject(IDataObject** out) override;

  IUnknown* GetEnvironment() const { return environment_.Get(); }
  HINSTANCE GetModule() const { return module_; }

 protected:
  IPropertyObjectViewImpl() = default;
  ~IPropertyObjectViewImpl() = default;

 private:
  IWindowObject* window_ = nullptr;
  HINSTANCE module_ = nullptr;
  ComPtr<IUnknown> environment_;
};

namespace kv::views {

// Shows a view a command handed back: its window (get_Window) moves into a
// new frame window, a child of the environment's main window (the
// application's main window when the environment has none), titled as the
// view's window; a program with a screen shows the frame there
// (kvui::PresentWindow). *frame (may be null) receives the frame. E_NOINTERFACE
// for an object that is no view, E_FAIL when it has no window or the frame
// cannot be made.
HRESULT ShowModuleView(IUnknown* view, IUnknown* environment, HWND* frame);
// The frames of the module views the host holds, oldest first.
std::vector<HWND> ModuleViewFrames();
// The view a frame holds (add-referenced), null for none.
ComPtr<IPropertyObjectView> ModuleViewOfFrame(HWND frame);
// Closes every module view's frame (the host's shutdown, and tests).
void CloseAllModuleViews();

}  // namespace kv::views
