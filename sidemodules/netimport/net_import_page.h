// The web import's page element: a web page's frame window
// (kvweb::CPageFrameElem) holding the page (through kvweb::IPageHost), the
// objects and span the page is told of at every completed document, and
// the page's three callbacks. Files handed back by the page gather in a
// group session, created at the first file and handed to the host when the
// page says all files are done; a group never handed over is ended without
// commit when the window goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"
#include "platform/webview/page_frame_element.h"
#include "platform/webview/page_host.h"

namespace netimport {

class TNetImportGroupEngineSession;

// Makes the page host of a new element; null when no page can be shown
// (no display).
using PageHostFactory = std::function<std::unique_ptr<kvweb::IPageHost>(int width, int height)>;
// Tests put a scripted page host in place; null goes back to the browser.
void SetPageHostFactoryForTests(PageHostFactory factory);

// Told once, while the element's window is being destroyed (it is still a
// window then); the one told may let the element go.
using WindowGone = kvweb::CPageFrameElem::WindowGone;

class CHtmlViewDlgElem : public kvweb::CPageFrameElem {
 public:
  CHtmlViewDlgElem(const YString& title, int32_t control_id, IUnknown* environment, IPropertyObjectSet* selection);
  ~CHtmlViewDlgElem() override;
  CHtmlViewDlgElem(const CHtmlViewDlgElem&) = delete;
  CHtmlViewDlgElem& operator=(const CHtmlViewDlgElem&) = delete;

  // Makes the frame (a child of `parent`, titled with the element's name)
  // and the page in it; false, with no window, when no page can be made.
  // DestroyElem ends a group session never handed over (without commit),
  // then lets the page and the frame go; whoever SetWindowGone named hears
  // after a pending batch ended.
  bool CreateElem(HWND parent) override;

  // Pages of the origin of `url` only reach the callbacks below.
  void SetExternalOrigin(const std::string& url);
  void Navigate(const std::string& url);
  void NavigatePost(const std::string& url, const std::string& body);

  // The objects whose positions the page gets (replacing any before).
  virtual void SetPageObjects(IPropertyObjectSet* objects);
  // The span the page gets; from now on the page is told times.
  virtual void SetPageTimes(const SYSTEMTIME& start, const SYSTEMTIME& end);
  // Latitudes, longitudes and names of the objects with a position, each
  // at the next free index of three arrays as long as the objects; then
  // the script's SetPoints.
  virtual HRESULT SendPoints(kvweb::IPageHost& script);
  // What a polygon would carry is not settled: E_NOTIMPL.
  virtual HRESULT SendPolygon(kvweb::IPageHost& script);

  // What the page calls (window.external, dispatch ids 2001-2003).
  void OnFileDownload(const std::string& address);
  void OnAllFilesDone();
  void OnOptionsSave(const std::string& text);
  // The page notification, after every completed document.
  void OnDocumentComplete();

  kvweb::IPageHost* Page() const { return page_.get(); }
  bool HasPendingGroup() const { return group_ != nullptr; }
  bool TimesSet() const { return times_set_; }

 private:
  HRESULT NotifyPage();
  HRESULT AddFile(const std::string& address);
  void OnExternalCall(const std::string& method, const std::vector<std::string>& args);
  void ShowError(HRESULT code) const;
  void EndPendingGroup();
  // However the window goes (the view closes, or the host closes the frame
  // around it), a batch never handed over goes with it.
  void OnFrameGone(HWND window) override;
  void ReleasePage() override;

  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObjectSet> selection_;
  std::unique_ptr<kvweb::IPageHost> page_;
  // Held with a reference of ours until the host has it.
  CComObject<TNetImportGroupEngineSession>* group_ = nullptr;
  SYSTEMTIME start_time_{};
  SYSTEMTIME end_time_{};
  bool times_set_ = false;
  std::vector<ComPtr<IPropertyObject>> objects_;
};

}  // namespace netimport
