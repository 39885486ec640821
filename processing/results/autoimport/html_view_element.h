// The automatic-import settings page inside a dialog: an element whose
// window is a web page's plain frame (kvweb::CPageFrameElem) holding an
// HTML view. The view opens the web service's settings page with the
// user's settings (plus two client facts) as POST body; the page hands the
// settings back through the view's external object
// (window.external.OnOptionsSave), and they become the options file.
#pragma once

#include <string>

#include "platform/com/variant.h"
#include "platform/webview/html_view.h"
#include "platform/webview/page_frame_element.h"
#include "platform/xml/xml_dom.h"

// The view: its page reaches it as window.external, whose one method
// stores the page's settings. It never lets the page open a window.
class CHtmlViewOpt : public CHtmlView {
 public:
  static constexpr int32_t kDispidOnOptionsSave = 2003;

  // `options` owns the error boxes (its host window).
  explicit CHtmlViewOpt(IUnknown* options);

  // The page's settings document as XML text: it replaces the options
  // file. A text that does not parse, or a file that cannot be written,
  // shows the error box and leaves the file as it was.
  void OnOptionsSave(const char* text);

 protected:
  void OnBeforeNavigate2(const char* url, DWORD flags, const char* target_frame, const std::string& post_data,
                         const char* headers, BOOL* cancel) override;
  void OnNewWindow2(IUnknown** dispatch, BOOL* cancel) override;
  HRESULT OnGetExternal(IHtmlExternal** external) override;
  std::span<const TDispatchEntry> GetDispatchMap() const override;

 private:
  ComPtr<IUnknown> options_;
};

class CHtmlViewDlgElem : public kvweb::CPageFrameElem {
 public:
  // `options`: the options object (or an environment) whose host settings
  // give the service address and whose window owns the error boxes.
  explicit CHtmlViewDlgElem(IUnknown* options);
  ~CHtmlViewDlgElem() override;

  // Makes the frame and the view and opens the settings page. Without a
  // view (no display) the element has no window and opens nothing.
  bool CreateElem(HWND parent) override;

  // Adds the client facts to an options document.
  virtual HRESULT AddClientInfo(IXMLDOMDocument* document);
  // Appends one child element holding the value as text.
  virtual HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name,
                                    const VARIANT& value);

  // Makes the frame, the view and its browser window fill a client area
  // of that size (the headless dialogs lay nothing out themselves).
  void FillClientArea(int32_t width, int32_t height);

  // The view, while the element's window exists.
  CHtmlViewOpt* GetView() const { return view_; }
  // Waits (pumping the browser) until the first page has loaded, once;
  // false when the time ran out or there is no view.
  bool WaitForFirstLoad(int timeout_ms);

 protected:
  // The view goes with the frame's window.
  void ReleasePage() override { view_ = nullptr; }

 private:
  void ShowError(HRESULT code) const;
  void OpenSettingsPage();

  ComPtr<IUnknown> options_;
  CHtmlViewOpt* view_ = nullptr;  // owned by its window
  bool navigated_ = false;
  bool first_load_waited_ = false;
};
