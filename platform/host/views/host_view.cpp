/*
 * Opens, paints, pictures and closes the host's own job views, and keeps the process-wide list of
 * those that are open. ToggleView either takes a matching view off that list and closes it, or
 * makes one, opens its two windows and lists it. Painting goes into a cairo surface that the view
 * keeps; SaveToDataObject shares that surface with a data object, which copies it into a new
 * bitmap for each request. A null frame handle marks a view as closed, whichever way its frame
 * went, and lookups skip such a view until ToggleView drops it.
 */
#include "platform/host/views/host_view.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/host/tables/table_views.h"
#include "platform/ui/window.h"

namespace kv::views {
namespace {

constexpr int32_t kViewWindowId = 0xE900;  // the first pane of a frame

const char* TitleOf(ViewKind kind) {
  switch (kind) {
    case ViewKind::kMap: return "Map View";
    case ViewKind::kCad: return "CAD View";
    case ViewKind::kOccupation: return "Occupation View";
  }
  return "View";
}

// A picture taken once; every GetData hands out a bitmap of its own.
class TViewPicture : public TComObjectRoot, public IDataObject {
 public:
  explicit TViewPicture(cairo_surface_t* picture) : picture_(picture) {}
  virtual ~TViewPicture() { cairo_surface_destroy(picture_); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IDataObject>(this, iid, ppv);
  }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    // The format checks live in QueryGetData alone, so what is offered and what is delivered
    // cannot differ.
    const HRESULT offered = QueryGetData(format);
    if (offered != S_OK) return offered;
    cairo_surface_t* copy = Copy();
    HBITMAP bitmap = KVCreateBitmapFromSurface(copy);
    cairo_surface_destroy(copy);
    if (bitmap == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_GDI;
    medium->hBitmap = bitmap;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    // The first mismatch decides the code: CF_TEXT with TYMED_FILE fails here, while CF_BITMAP
    // with TYMED_HGLOBAL gets as far as DV_E_TYMED. The tymed test is a mask, so a request may
    // name other media beside TYMED_GDI.
    if (format->cfFormat != CF_BITMAP || format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    if (format->lindex != -1) return DV_E_LINDEX;
    if ((format->tymed & TYMED_GDI) == 0) return DV_E_TYMED;
    return S_OK;
  }

 private:
  // A new surface with the picture's pixels; the bitmap takes its reference.
  cairo_surface_t* Copy() const {
    const int32_t width = cairo_image_surface_get_width(picture_);
    const int32_t height = cairo_image_surface_get_height(picture_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, picture_, 0, 0);
    // SOURCE replaces the pixels, alpha included, instead of blending them over the empty copy.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
  }

  cairo_surface_t* picture_;
};

struct OpenViews {
  std::mutex mu;
  std::vector<ComPtr<THostView>> views;
};

OpenViews& GetOpenViews() {
  static OpenViews* open = new OpenViews;  // views may still be open when statics go at exit
  return *open;
}

// By COM's identity rule, two interface pointers belong to one object exactly when their
// IID_IUnknown answers are equal. The reference taken here is dropped on return, so the result is
// good only for comparing while the object is kept alive elsewhere.
IUnknown* Identity(IUnknown* object) {
  if (object == nullptr) return nullptr;
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.AsVoidOut());
  return identity.Get();
}

}  // namespace

THostView::THostView(IPropertyObject* job, ViewKind kind, const CLSID& clsid) : job_(job), kind_(kind), clsid_(clsid) {}

THostView::~THostView() {
  // The windows use this object and its frame handler as their message handlers, so they must go
  // before it does.
  Close();
  if (painted_ != nullptr) cairo_surface_destroy(painted_);
}

HRESULT THostView::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectView>(this, iid, ppv);
}

THostView* THostView::From(IPropertyObjectView* view) { return dynamic_cast<THostView*>(view); }

bool THostView::Open(HWND parent) {
  const DWORD frame_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | (parent ? WS_CHILD : 0);
  const CRect rect(0, 0, kDefaultViewWidth, kDefaultViewHeight);
  frame_ = CreateWindow("KorvelViewFrame", TitleOf(kind_), frame_style, rect, parent, 0, &frame_handler_);
  if (frame_ == nullptr) return false;
  window_ = CreateWindow("KorvelView", TitleOf(kind_), WS_CHILD | WS_VISIBLE, rect, frame_, kViewWindowId, this);
  if (window_ == nullptr) {
    Close();
    return false;
  }
  Paint();
  return true;
}

void THostView::Close() {
  // The members are cleared before DestroyWindow, so the WM_DESTROY messages it sends no longer
  // match them, and a second Close finds nothing to do.
  HWND frame = frame_;
  frame_ = nullptr;
  window_ = nullptr;
  if (frame != nullptr && IsWindow(frame)) DestroyWindow(frame);
}

HRESULT THostView::get_Window(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = window_;
  return window_ != nullptr ? S_OK : S_FALSE;
}

HRESULT THostView::SaveToDataObject(IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (window_ == nullptr) return E_UNEXPECTED;
  // A resize alone does not repaint, so a stale size is caught here: a 320 by 200 surface under a
  // window now 500 by 300 is painted again first.
  if (painted_ == nullptr || PaintedSize() != WindowSize()) Paint();
  if (painted_ == nullptr) return E_OUTOFMEMORY;
  TComObject<TViewPicture>* picture = nullptr;
  // The picture gets its own reference to the surface. Paint swaps in a new surface instead of
  // drawing over the old one, so a picture handed out earlier keeps its pixels after a redraw.
  const HRESULT hr = TComObject<TViewPicture>::Create(&picture, cairo_surface_reference(painted_));
  if (FAILED(hr)) return hr;
  *out = picture;
  return S_OK;
}

CSize THostView::PaintedSize() const {
  if (painted_ == nullptr) return {};
  return {cairo_image_surface_get_width(painted_), cairo_image_surface_get_height(painted_)};
}

CSize THostView::WindowSize() const {
  CRect rect;
  if (window_ == nullptr || !GetWindowRect(window_, &rect)) return {};
  // Clamped because cairo refuses negative dimensions.
  return {std::max(0, rect.Width()), std::max(0, rect.Height())};
}

void THostView::Paint() {
  const CSize size = WindowSize();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
  // On failure the previous surface and the paint count stay as they were.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  PaintView(surface, job_.Get(), kind_);
  if (painted_ != nullptr) cairo_surface_destroy(painted_);
  painted_ = surface;
  ++paint_count_;
}

LRESULT THostView::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && (wparam & 0xFFFF) == kRedrawCommand) {
    Paint();
    return 0;
  }
  // Close has cleared window_ by the time its own WM_DESTROY arrives, so this catches a view
  // window destroyed in some other way.
  if (msg == WM_DESTROY && hwnd == window_) window_ = nullptr;
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT THostView::FrameHandler::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A frame closed by the user takes its view along: the view is closed.
  if (msg == WM_DESTROY && hwnd == view_->frame_) {
    view_->frame_ = nullptr;
    view_->window_ = nullptr;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

ComPtr<IPropertyObjectView> FindOpenView(IPropertyObject* object, REFCLSID view_clsid) {
  OpenViews& open = GetOpenViews();
  std::lock_guard lock(open.mu);
  IUnknown* identity = Identity(object);
  for (const ComPtr<THostView>& view : open.views)
    if (view->ViewClass() == view_clsid && view->Frame() != nullptr && Identity(view->Job()) == identity)
      return ComPtr<IPropertyObjectView>(view.Get());
  return {};
}

HRESULT ToggleView(IPropertyObject* object, REFCLSID view_clsid, ViewKind kind, HWND parent) {
  if (object == nullptr) return E_INVALIDARG;
  OpenViews& open = GetOpenViews();
  std::unique_lock lock(open.mu);
  // Views whose frame went are dropped here, never from their own windows.
  std::erase_if(open.views, [](const ComPtr<THostView>& view) { return view->Frame() == nullptr; });
  IUnknown* identity = Identity(object);
  for (auto it = open.views.begin(); it != open.views.end(); ++it) {
    if ((*it)->ViewClass() != view_clsid || Identity((*it)->Job()) != identity) continue;
    // The local reference keeps the view alive past the erase. The lock is released before Close
    // because destroying windows runs message handlers, and std::mutex cannot be taken again by
    // the thread that holds it.
    ComPtr<THostView> view = *it;
    open.views.erase(it);
    lock.unlock();
    view->Close();
    return S_OK;
  }
  TComObject<THostView>* made = nullptr;
  HRESULT hr = TComObject<THostView>::Create(&made, object, kind, view_clsid);
  if (FAILED(hr)) return hr;
  ComPtr<THostView> view = ComPtr<THostView>::Adopt(made);
  // The windows are made unlocked too, and the view is listed only after Open succeeds, so no
  // lookup finds a half-opened one.
  lock.unlock();
  // HRESULT_FROM_WIN32(0) would be S_OK, so a failure that left no last error is reported as
  // ERROR_GEN_FAILURE.
  if (!view->Open(parent)) return HRESULT_FROM_WIN32(GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE);
  lock.lock();
  open.views.push_back(view);
  return S_OK;
}

void CloseAllViews() {
  std::vector<ComPtr<THostView>> closing;
  {
    OpenViews& open = GetOpenViews();
    std::lock_guard lock(open.mu);
    // Taking the whole list first lets the views close without the lock, on references held here.
    closing.swap(open.views);
  }
  for (const ComPtr<THostView>& view : closing) view->Close();
  kv::tables::CloseAllTableViews();
}

}  // namespace kv::views

HRESULT KVCoFindView(IUnknown*, IPropertyObject* object, REFCLSID view_clsid, IPropertyObjectView** out) {
  if (out == nullptr) return E_POINTER;
  *out = kv::views::FindOpenView(object, view_clsid).Detach();
  // Table views are asked only when no host view matches. Detach passes the reference on to the
  // caller, who must release it.
  if (*out == nullptr) *out = kv::tables::FindTableView(object, view_clsid).Detach();
  return *out != nullptr ? S_OK : S_FALSE;
}
