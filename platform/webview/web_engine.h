// The browser engine: WebKitGTK and GTK behind the web view, in a library
// of its own (libkvwebkit.so) that the web view opens when the display is
// first opened, that is when a page is first to be shown. Loading WebKit
// maps several hundred MiB and runs its allocator's start-up, and its
// JavaScript engine reserves some GiB more; either ends the process (an
// illegal instruction, an abort) where the address space is short. A
// process that shows no page (a command-line host, a module's command that
// makes no view) never pays for it, and one that does is told in words
// where the engine does not fit (WhyNoDisplay).
//
// Only the web view and the engine include this header.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/webview/web_view.h"

namespace kvweb {

// What the engine does for one TWebView: each method stands for the view's
// method of the same name (web_view.h).
struct TWebView::Impl {
  virtual ~Impl() = default;
  virtual void OnExternalCall(ExternalCall handler) = 0;
  virtual void SetExternalOrigin(const std::string& url) = 0;
  virtual void OnNavigation(NavigationCheck check) = 0;
  virtual void OnNewWindow(NewWindowNotice notice) = 0;
  virtual void OnTitleChanged(std::function<void(const std::string& title)> notice) = 0;
  virtual void OnLoadFinished(std::function<void()> notice) = 0;
  virtual void LoadUri(const std::string& url) = 0;
  virtual void PostAndLoad(const std::string& url, const std::string& body, long timeout_ms) = 0;
  virtual bool WaitForLoad(int timeout_ms) = 0;
  virtual int FinishedLoads() const = 0;
  virtual bool LastLoadFailed() const = 0;
  virtual std::string Uri() const = 0;
  virtual std::string Title() const = 0;
  virtual void Stop() = 0;
  virtual void ExecuteEditingCommand(const std::string& command) = 0;
  virtual bool SaveMainResource(const std::string& path, int timeout_ms) = 0;
  virtual void RunPageSetupDialog() = 0;
  virtual void RunPrintDialog() = 0;
  virtual bool PrintToPdf(const std::string& pdf_path, int timeout_ms) = 0;
  virtual std::optional<std::string> RunScript(const std::string& script, int timeout_ms) = 0;
  virtual bool SaveScreenshot(const std::string& png_path, int timeout_ms) = 0;
  virtual void Resize(int width, int height) = 0;
  virtual void* NativeWidget() const = 0;
};

class IWebEngine {
 public:
  virtual ~IWebEngine() = default;
  // Opens GTK's display on the calling thread, keeping the process's
  // locale, and serves the "res" scheme; false without a display.
  virtual bool OpenDisplay() = 0;
  // A view as TWebView::Create makes it, on the display thread.
  virtual std::unique_ptr<TWebView::Impl> MakeView(const TWebView::TOptions& options) = 0;
};

// The engine library's one entry, looked up by this name once it is open.
inline constexpr const char* kWebEngineEntry = "KvWebEngine";
using WebEngineEntry = IWebEngine* (*)();

// The engine, opened on the first call; null when it cannot be opened, and
// then `why` says why in words ("there is not enough memory to load the
// browser ...").
IWebEngine* LoadWebEngine(std::string* why);

}  // namespace kvweb
