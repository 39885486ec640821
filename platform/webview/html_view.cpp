/*
 * Joins a browser to a window and turns the browser's callbacks into calls on the view's own
 * hooks. Create makes the browser and connects the callbacks before it makes the window. A call
 * from page script reaches OnExternalCall, which gets an object from OnGetExternal, looks the
 * method up by name and invokes it by id. WM_DESTROY drops the browser and then, through
 * PostNcDestroy, the view itself, unless the view's destructor is what destroyed the window.
 */
#include "platform/webview/html_view.h"

#include <strings.h>

#include "platform/ui/window.h"

// The view's automation face: COM references are the view's, so the face
// lives exactly as long as the view.
class CHtmlView::TDispatch final : public IHtmlExternal {
 public:
  explicit TDispatch(CHtmlView& view) : view_(view) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_OF(IHtmlExternal)) return E_NOINTERFACE;
    *out = static_cast<IHtmlExternal*>(this);
    return S_OK;
  }
  // The count is fixed at 1, so holding a reference does not keep the face alive; a pointer to it
  // must not be used after the view is gone.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT GetIDOfName(const char* name, int32_t* dispid) override {
    if (name == nullptr || dispid == nullptr) return E_POINTER;
    for (const TDispatchEntry& entry : view_.GetDispatchMap()) {
      if (strcasecmp(entry.name, name) != 0) continue;
      *dispid = entry.dispid;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT InvokeWithText(int32_t dispid, const std::vector<std::string>& args) override {
    for (const TDispatchEntry& entry : view_.GetDispatchMap()) {
      if (entry.dispid != dispid) continue;
      // S_OK tells the caller only that an entry had this id and was invoked.
      entry.invoke(view_, args);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  CHtmlView& view_;
};

CHtmlView::CHtmlView() : dispatch_(std::make_unique<TDispatch>(*this)) {}

CHtmlView::~CHtmlView() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Destroyed by its owner before its window: the window must not call
    // back into a view that is gone.
    HWND hwnd = hwnd_;
    // WindowProc reads null as a deletion already under way and skips PostNcDestroy, which would
    // delete the view again.
    hwnd_ = nullptr;
    ::DestroyWindow(hwnd);
  }
}

BOOL CHtmlView::Create(const char* class_name, const char* window_name, DWORD style, const CRect& rect, HWND parent,
                       int32_t id) {
  browser_ = MakeBrowser(rect);
  if (!browser_) return 0;
  browser_->SetExternalOrigin(external_origin_url_);
  browser_->OnExternalCall(
      [this](const std::string& method, const std::vector<std::string>& args) { OnExternalCall(method, args); });
  // The hook is only told of the new window: an object it hands out is released at once, and its
  // cancel answer is not used.
  browser_->OnNewWindow([this](const std::string&) {
    BOOL cancel = 0;
    IUnknown* dispatch = nullptr;
    OnNewWindow2(&dispatch, &cancel);
    if (dispatch != nullptr) dispatch->Release();
  });
  // Only the URL is known here, so the hook gets zero flags and empty strings for the rest; its
  // cancel flag becomes the answer to the browser.
  browser_->OnNavigation([this](const std::string& url) {
    BOOL cancel = 0;
    OnBeforeNavigate2(url.c_str(), 0, "", std::string(), "", &cancel);
    return cancel != 0;
  });
  // hwnd_ stays null until this returns, so a WM_DESTROY arriving during creation would drop the
  // browser but not delete the view.
  hwnd_ = CreateWindow(class_name != nullptr ? class_name : "HtmlView", window_name, style, rect, parent, id, this);
  if (hwnd_ == nullptr) {
    browser_.reset();
    return 0;
  }
  return 1;
}

void CHtmlView::Navigate(const char* url, DWORD flags, const char* target_frame, const char* headers,
                         const void* post_data, DWORD post_length) {
  if (!browser_ || url == nullptr) return;
  const std::string post =
      post_data != nullptr ? std::string(static_cast<const char*>(post_data), post_length) : std::string();
  BOOL cancel = 0;
  OnBeforeNavigate2(url, flags, target_frame != nullptr ? target_frame : "", post, headers != nullptr ? headers : "",
                    &cancel);
  if (cancel) return;
  // The pointer decides, not the length: a non-null pointer with length 0 still posts, with an
  // empty body.
  if (post_data != nullptr)
    browser_->PostAndLoad(url, post, kPostTimeoutMs);
  else
    browser_->LoadUri(url);
}

void CHtmlView::SetExternalOrigin(const char* url) {
  external_origin_url_ = url != nullptr ? url : "";
  if (browser_) browser_->SetExternalOrigin(external_origin_url_);
}

std::unique_ptr<kvweb::TWebView> CHtmlView::MakeBrowser(const CRect& rect) {
  return kvweb::TWebView::Create(rect.Width(), rect.Height());
}

IHtmlExternal* CHtmlView::GetIDispatch(bool add_ref) {
  if (add_ref) dispatch_->AddRef();
  return dispatch_.get();
}

void CHtmlView::OnBeforeNavigate2(const char*, DWORD, const char*, const std::string&, const char*, BOOL*) {}

void CHtmlView::OnNewWindow2(IUnknown**, BOOL*) {}

// With this default, OnExternalCall gets no object and drops every call from the page.
HRESULT CHtmlView::OnGetExternal(IHtmlExternal** external) {
  if (external != nullptr) *external = nullptr;
  return E_NOTIMPL;
}

// A view that ends here must have been made with new.
void CHtmlView::PostNcDestroy() { delete this; }

void CHtmlView::OnExternalCall(const std::string& method, const std::vector<std::string>& args) {
  IHtmlExternal* external = nullptr;
  if (OnGetExternal(&external) != S_OK || external == nullptr) return;
  int32_t dispid = 0;
  // A name the object does not know is ignored; the page gets no error from here.
  if (external->GetIDOfName(method.c_str(), &dispid) == S_OK) external->InvokeWithText(dispid, args);
  external->Release();
}

LRESULT CHtmlView::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_DESTROY) return DefWindowProc(hwnd, msg, wparam, lparam);
  // The browser goes with the window, and so does the view.
  browser_.reset();
  if (hwnd_ == nullptr) return 0;  // the view is being deleted already
  // Cleared before the view is deleted, so that its destructor does not destroy the same window
  // again. After PostNcDestroy no member may be touched.
  hwnd_ = nullptr;
  PostNcDestroy();
  return 0;
}
