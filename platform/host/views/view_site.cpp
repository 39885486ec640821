/*
 * Keeps the list of module views on show, each with its object, class and frame, and a separate
 * list of windows registered for views. ShowView adds an entry once the frame exists; CloseView
 * and OnViewWindowDestroyed take it out, and lookups first drop entries whose windows have gone.
 * Both lists hold references, so an entry keeps its view alive until it is removed. Nothing here
 * locks, so the calls must all come from one thread.
 */
#include "platform/host/views/view_site.h"

#include <algorithm>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/host/views/module_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace kv::views {
namespace {

// Whether the two pointers are faces of one COM object.
bool SameObject(IUnknown* a, IUnknown* b) {
  // Null matches null alone, and QueryInterface is not called on it.
  if (a == nullptr || b == nullptr) return a == b;
  ComPtr<IUnknown> ua;
  ComPtr<IUnknown> ub;
  a->QueryInterface(IID_IUnknown, ua.AsVoidOut());
  b->QueryInterface(IID_IUnknown, ub.AsVoidOut());
  return ua.Get() == ub.Get();
}

struct Registered {
  HWND window;
  ComPtr<IUnknown> view;
};

// The view's own window is not stored: WindowOf asks the view each time it is needed.
struct Shown {
  ComPtr<IPropertyObjectView> view;
  ComPtr<IPropertyObject> object;
  CLSID view_class;
  HWND frame;
};

class TViewSite : public TComObjectRoot, public IPropertyObjectViewSite, public IFrameworkViewRegistrator {
 public:
  virtual ~TViewSite() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    // The class has two IUnknown bases. IUnknown must always be answered through the same one, or
    // identity checks such as SameObject would fail for the site itself.
    if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectViewSite)) {
      *ppv = static_cast<IPropertyObjectViewSite*>(this);
    } else if (iid == IID_OF(IFrameworkViewRegistrator)) {
      *ppv = static_cast<IFrameworkViewRegistrator*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    static_cast<IPropertyObjectViewSite*>(this)->AddRef();
    return S_OK;
  }

  HRESULT ActivateView(IPropertyObjectView* view) override {
    Shown* shown = Find(view);
    if (shown == nullptr) return E_INVALIDARG;
    ShowWindow(shown->frame, SW_SHOW);
    // SW_SHOW leaves a minimised frame minimised; restoring is what opens it.
    ShowWindow(shown->frame, SW_RESTORE);
    ++activations_;
    return S_OK;
  }

  HRESULT ShowView(IUnknown* unknown, IUnknown* environment, IPropertyObject* object, REFCLSID view_class) override {
    if (unknown == nullptr || object == nullptr) return E_INVALIDARG;
    ComPtr<IPropertyObjectView> view;
    if (FAILED(unknown->QueryInterface(IID_OF(IPropertyObjectView), view.AsVoidOut())) || !view) return E_NOINTERFACE;
    HWND frame = nullptr;
    HRESULT hr = ShowModuleView(view.Get(), environment, &frame);
    if (FAILED(hr)) return hr;
    // The entry is added after the frame was made, so a failed show leaves the list as it was.
    shown_.push_back(Shown{view, ComPtr<IPropertyObject>(object), view_class, frame});
    return S_OK;
  }

  HRESULT CloseView(IPropertyObjectView* view) override {
    Shown* shown = Find(view);
    if (shown == nullptr) return E_INVALIDARG;
    // The frame is copied and the entry dropped before the close is sent. SendMessage runs the
    // close at once and may lead back into OnViewWindowDestroyed, which changes the list that
    // `shown` points into. With the entry gone, that call finds nothing and posts no second close.
    const HWND frame = shown->frame;
    Forget(view);
    SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    return S_OK;
  }

  HRESULT FindView(REFCLSID view_class, IPropertyObject* object, IPropertyObjectView** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    DropClosed();
    for (const Shown& shown : shown_) {
      if (shown.view_class != view_class || !SameObject(shown.object.Get(), object)) continue;
      *out = shown.view.Get();
      (*out)->AddRef();
      return S_OK;
    }
    return S_FALSE;
  }

  HRESULT OnViewWindowDestroyed(HWND window) override {
    // Erasing destroys the entries, so their frames are noted first. The window may be the view's
    // own or its frame; a frame that is itself going away is not asked to close again.
    std::vector<HWND> frames;
    std::erase_if(shown_, [window, &frames](const Shown& s) {
      if (WindowOf(s.view.Get()) != window && s.frame != window) return false;
      frames.push_back(s.frame);
      return true;
    });
    // A view that closed itself leaves no empty frame behind: the frame
    // closes once the view's window is gone (the host then lets the view go).
    for (HWND frame : frames)
      if (frame != window && IsWindow(frame)) PostMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    return frames.empty() ? S_FALSE : S_OK;
  }

  HRESULT RegisterViewWindow(HWND window, IUnknown* view) override {
    if (window == nullptr) return E_INVALIDARG;
    registered_.push_back(Registered{window, ComPtr<IUnknown>(view)});
    return S_OK;
  }

  HRESULT UnregisterViewWindow(HWND window) override {
    const size_t before = registered_.size();
    // Removes all entries for the window, so one that was registered twice needs a single call.
    std::erase_if(registered_, [window](const Registered& r) { return r.window == window; });
    return registered_.size() != before ? S_OK : S_FALSE;
  }

  int32_t activations_ = 0;
  std::vector<Registered> registered_;

 private:
  static HWND WindowOf(IPropertyObjectView* view) {
    HWND window = nullptr;
    view->get_Window(&window);
    return window;
  }
  // The result points into shown_ and holds until that list next changes. DropClosed therefore
  // runs before the search, not after it.
  Shown* Find(IPropertyObjectView* view) {
    DropClosed();
    for (Shown& shown : shown_)
      if (SameObject(shown.view.Get(), view)) return &shown;
    return nullptr;
  }
  void Forget(IPropertyObjectView* view) {
    std::erase_if(shown_, [view](const Shown& s) { return SameObject(s.view.Get(), view); });
  }
  // A view whose frame or window went some other way is no longer open.
  void DropClosed() {
    // A view that reports no window counts as closed, so a view must have its window by the first
    // lookup after ShowView, or its entry is dropped.
    std::erase_if(shown_, [](const Shown& s) {
      const HWND window = WindowOf(s.view.Get());
      return !IsWindow(s.frame) || window == nullptr || !IsWindow(window);
    });
  }

  std::vector<Shown> shown_;
};

// Creation is tried once, on the first call. If it fails the pointer stays null for good, which is
// why callers test it.
TComObject<TViewSite>* Site() {
  static TComObject<TViewSite>* site = [] {
    TComObject<TViewSite>* made = nullptr;
    TComObject<TViewSite>::Create(&made);
    return made;  // lives as long as the process, as the host's views do
  }();
  return site;
}

}  // namespace

HRESULT GetViewSite(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  TComObject<TViewSite>* site = Site();
  return site != nullptr ? site->InternalQueryInterface(iid, ppv) : E_OUTOFMEMORY;
}

int32_t ViewActivationCount() { return Site() != nullptr ? Site()->activations_ : 0; }
int32_t RegisteredViewWindowCount() {
  return Site() != nullptr ? static_cast<int32_t>(Site()->registered_.size()) : 0;
}

}  // namespace kv::views
