// The class library's HTML view: a child window holding a browser (a
// TWebView, in its own GTK window, since the headless windows draw
// nothing). Pages of the origin SetExternalOrigin names reach the view's
// automation face as `window.external` when OnGetExternal hands one out;
// the view answers from its dispatch map. Pages of other origins find none.
// A view is owned by its window: it deletes itself when the window goes.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/variant.h"
#include "platform/ui/ui_types.h"
#include "platform/webview/web_view.h"

// The automation face a page script reaches as window.external: methods
// looked up by name (without case), called with their arguments as narrow
// text.
struct IHtmlExternal : IUnknown {
  // DISP_E_UNKNOWNNAME for a name the object does not have.
  virtual HRESULT GetIDOfName(const char* name, int32_t* dispid) = 0;
  // DISP_E_MEMBERNOTFOUND for an id the object does not have.
  virtual HRESULT InvokeWithText(int32_t dispid, const std::vector<std::string>& args) = 0;
};
KV_DEFINE_IID(IHtmlExternal, "40ab3b7e-bd9f-4e19-a2fd-e310936fa747");


class CHtmlView : public IWindowHandler {
 public:
  // One method of the view's dispatch map.
  struct TDispatchEntry {
    const char* name;
    int32_t dispid;
    void (*invoke)(CHtmlView& view, const std::vector<std::string>& args);
  };

  CHtmlView();
  virtual ~CHtmlView();
  CHtmlView(const CHtmlView&) = delete;
  CHtmlView& operator=(const CHtmlView&) = delete;

  // Creates the view's window as a child of `parent` and the browser in it.
  // 0, with no window, when no browser can be made (no display).
  virtual BOOL Create(const char* class_name, const char* window_name, DWORD style, const CRect& rect, HWND parent,
                      int32_t id);
  // Opens the address; with post data the page is requested by POST with
  // that body. OnBeforeNavigate2 may cancel it first, as it may every
  // navigation the page asks for later (a link, a form).
  void Navigate(const char* url, DWORD flags, const char* target_frame, const char* headers, const void* post_data,
                DWORD post_length);

  // Pages of the origin of `url` (scheme, host and port) find
  // window.external, from the next document on; no other page does, and
  // none before this is set.
  void SetExternalOrigin(const char* url);

  HWND GetSafeHwnd() const { return hwnd_; }
  // The browser, for waiting on it (null before Create).
  kvweb::TWebView* GetBrowser() const { return browser_.get(); }
  // The view's automation face over its dispatch map; its references are
  // the view's own (it lives as long as the view).
  IHtmlExternal* GetIDispatch(bool add_ref);

  static constexpr long kPostTimeoutMs = 60000;

 protected:
  virtual void OnBeforeNavigate2(const char* url, DWORD flags, const char* target_frame, const std::string& post_data,
                                 const char* headers, BOOL* cancel);
  // A page's try to open a new window. The view never opens one, whatever
  // the answer.
  virtual void OnNewWindow2(IUnknown** dispatch, BOOL* cancel);
  // The object the page sees as window.external; E_NOTIMPL (the default):
  // the page has none.
  virtual HRESULT OnGetExternal(IHtmlExternal** external);
  virtual std::span<const TDispatchEntry> GetDispatchMap() const { return {}; }
  // Makes the browser Create puts in the view: by default one in its own
  // GTK window of the view's size.
  virtual std::unique_ptr<kvweb::TWebView> MakeBrowser(const CRect& rect);
  // Runs when the window is gone: deletes the view.
  virtual void PostNcDestroy();

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  class TDispatch;
  void OnExternalCall(const std::string& method, const std::vector<std::string>& args);

  HWND hwnd_ = nullptr;
  std::string external_origin_url_;
  std::unique_ptr<kvweb::TWebView> browser_;
  std::unique_ptr<TDispatch> dispatch_;
};
