// A browser view on WebKitGTK for the class library's HTML view: a real GTK
// window when a display opens, nothing otherwise (callers take that as "the
// view cannot be made"). GTK belongs to the thread that opened the display:
// every call here must come from that thread. WebKit and GTK are loaded
// only when the display is first opened (web_engine.h): linking this
// library costs a process that shows no page nothing of the browser.
//
// Page scripts reach the view's host through `window.external`, which only
// top documents of one origin get (SetExternalOrigin): any method called on
// it arrives as the method's name and its arguments as text. Pages of any
// other origin, and frames, find no such object and cannot reach the host.
// Pages never open new windows. A POST navigation is made with libcurl off
// the user-interface thread (WebKitGTK requests carry no body); its answer
// is then shown at the page's own address, so the page keeps its origin.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvweb {

// Opens the display once per process, keeping the process's locale as it
// is (GTK would otherwise take the user's, and a comma locale breaks every
// "%f" the modules write and read). False without a display, and for any
// thread but the one that opened it.
bool OpenDisplay();
bool IsDisplayThread();
// Why OpenDisplay answers false, in words: no display, or not enough
// memory to load the browser within the process's address space limit;
// empty when it answers true.
std::string WhyNoDisplay();

// Runs GLib's default context on the display thread: what is pending now,
// or until `done` answers true or the time is up (then false).
void PumpPending();
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);

class TWebView {
 public:
  using ExternalCall = std::function<void(const std::string& method, const std::vector<std::string>& args)>;
  // Asked with the address a navigation of the page's own (a link, a form,
  // back, reload) goes to; true cancels it.
  using NavigationCheck = std::function<bool(const std::string& url)>;
  // Told of a page's try to open a window (the address, possibly empty).
  using NewWindowNotice = std::function<void(const std::string& url)>;

  // How a view is made. A view for a program's own window is made without
  // a window of its own; the program packs its widget (web_view_gtk.h).
  struct TOptions {
    int width = 400;
    int height = 400;
    bool own_window = true;
    // Page scripts, and with them window.external (for the origin that
    // SetExternalOrigin names). Pages that are only documents (reports) are
    // shown with scripts off.
    bool page_scripts = true;
  };

  // A view in a top-level window of the given size; null without a display
  // or off the display thread.
  static std::unique_ptr<TWebView> Create(int width, int height);
  static std::unique_ptr<TWebView> Create(const TOptions& options);
  ~TWebView();
  TWebView(const TWebView&) = delete;
  TWebView& operator=(const TWebView&) = delete;

  void OnExternalCall(ExternalCall handler);
  // The origin (scheme, host and port) of `url` is the one whose top
  // documents get window.external, from the next document on; each
  // document is checked as it starts and each call as it arrives. Until
  // this is set (or for an address that is no http or https one), no page
  // gets it.
  void SetExternalOrigin(const std::string& url);
  void OnNavigation(NavigationCheck check);
  void OnNewWindow(NewWindowNotice notice);
  // Told of the page's title whenever it changes (empty for a page
  // without one).
  void OnTitleChanged(std::function<void(const std::string& title)> notice);
  // Told each time a navigation finished, failed ones included.
  void OnLoadFinished(std::function<void()> notice);

  void LoadUri(const std::string& url);
  // POSTs `body` as the form's content type within `timeout_ms`, then shows
  // the answer at `url`; a failed request shows an error page there.
  void PostAndLoad(const std::string& url, const std::string& body, long timeout_ms);

  // Waits until a navigation begun since the last wait has finished or
  // failed (pumping GLib's context); false when the time ran out.
  bool WaitForLoad(int timeout_ms);
  int FinishedLoads() const;
  bool LastLoadFailed() const;
  std::string Uri() const;
  std::string Title() const;
  // Stops the navigation under way, if any.
  void Stop();

  // An editing command of the page: "Copy", "Paste", "SelectAll" (WebKit's
  // names); nothing happens when the page cannot do it now.
  void ExecuteEditingCommand(const std::string& command);
  // Writes the bytes the main document was loaded from (not the page as
  // it is drawn) to `path`, replacing the file as a whole; false when
  // there is no document or it cannot be written.
  bool SaveMainResource(const std::string& path, int timeout_ms);
  // The page set-up the next prints use, chosen by the user in GTK's
  // dialog (kept as chosen; a cancelled dialog keeps the old one).
  void RunPageSetupDialog();
  // GTK's print dialog for the page; printing goes on after it closes.
  void RunPrintDialog();
  // Prints the page through GTK's "Print to File" backend as a PDF,
  // without a dialog; false when printing failed or the time ran out.
  bool PrintToPdf(const std::string& pdf_path, int timeout_ms);

  // Evaluates a script in the page; its result as text, none on failure or
  // when the time ran out.
  std::optional<std::string> RunScript(const std::string& script, int timeout_ms);
  // The visible part of the page as a PNG file.
  bool SaveScreenshot(const std::string& png_path, int timeout_ms);
  void Resize(int width, int height);
  // The browser's GtkWidget, for a program that packs it into a window of
  // its own (a view made without its own window); the view keeps it.
  void* NativeWidget() const;

  struct Impl;

 private:
  explicit TWebView(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvweb
