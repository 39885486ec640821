// The host's site for the views that modules make, as the modules reach it
// through the environment's services: IPropertyObjectViewSite (which view
// of a class shows an object, bringing one forward, forgetting one whose
// window went) and IFrameworkViewRegistrator (the windows of views that
// register themselves). One site per process, like the host's views: the
// user-interface thread's only.
#pragma once

#include "platform/host/views/property_object_view.h"

struct IPropertyObjectViewSite : IUnknown {
  // Brings the view's frame forward (shown and restored). E_INVALIDARG for
  // a view the site does not hold.
  virtual HRESULT ActivateView(IPropertyObjectView* view) = 0;
  // The host shows a view that a command of class `view_class` made for the
  // object (ShowModuleView: a frame of its own under the environment's main
  // window) and remembers it for FindView.
  virtual HRESULT ShowView(IUnknown* view, IUnknown* environment, IPropertyObject* object, REFCLSID view_class) = 0;
  // Closes the view's frame (its windows go, the host lets the view go).
  virtual HRESULT CloseView(IPropertyObjectView* view) = 0;
  // The open view of that class showing the object (add-referenced), or
  // null and S_FALSE; E_POINTER for a null output.
  virtual HRESULT FindView(REFCLSID view_class, IPropertyObject* object, IPropertyObjectView** out) = 0;
  // The window of a view goes away: the site forgets that view. S_FALSE
  // when it held none with that window.
  virtual HRESULT OnViewWindowDestroyed(HWND window) = 0;
};
KV_DEFINE_IID(IPropertyObjectViewSite, "6d2b8a61-3c1e-4f0a-9e57-1b8f2a0c4d93");

struct IFrameworkViewRegistrator : IUnknown {
  // A window that stands for a view (its dialog, say) registers.
  virtual HRESULT RegisterViewWindow(HWND window, IUnknown* view) = 0;
  // That window goes away; S_FALSE when it was not registered.
  virtual HRESULT UnregisterViewWindow(HWND window) = 0;
};
KV_DEFINE_IID(IFrameworkViewRegistrator, "a4c07e1d-52b9-4d8e-8f36-7e90c1d5b2a8");

namespace kv::views {
// The process's view site, add-referenced, as either interface
// (E_NOINTERFACE for another).
HRESULT GetViewSite(REFIID iid, void** ppv);
// How often views were brought forward (tests).
int32_t ViewActivationCount();
// The windows registered now (tests).
int32_t RegisteredViewWindowCount();
}  // namespace kv::views
