// The web view's face, without the browser engine: the display is opened,
// and each view made, by the engine library (web_engine.h), opened on the
// first call that needs it. The loop and the display thread are GLib's and
// ours alone.
#include "platform/webview/web_view.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/winmisc.h"
#include "platform/webview/web_engine.h"

namespace kvweb {
namespace {

// Guards the one attempt to open the display. The variables below are written inside that attempt
// and read by the functions after it.
std::once_flag g_display_once;
bool g_display_open = false;
std::thread::id g_display_thread;
// Set together with g_display_open, after the engine's display has opened, so it is not null
// whenever OpenDisplay answers true.
IWebEngine* g_engine = nullptr;
std::string g_no_display_reason = "the display has not been opened";

// A variable that is set but empty counts as not set.
bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Whether GTK could find a display at all: an X display, a Wayland one
// (named, or the compositor's usual socket), or a backend named by hand.
// Without any, the engine is not loaded only to learn that none opens.
bool DisplayMayOpen() {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("GDK_BACKEND")) return true;
  // A relative runtime directory is ignored. With /run/user/1000 the socket looked for is
  // /run/user/1000/wayland-0.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime == '/' &&
         g_file_test((std::string(runtime) + "/wayland-0").c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

bool OpenDisplay() {
  // One attempt serves the whole process: a failure is not tried again, even if DISPLAY is set
  // later. Threads that arrive during the attempt wait for it to end and then see its result.
  std::call_once(g_display_once, [] {
    if (!DisplayMayOpen()) {
      g_no_display_reason = "there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
      return;
    }
    std::string why;
    IWebEngine* engine = LoadWebEngine(&why);
    if (engine == nullptr) {
      g_no_display_reason = why;
      return;
    }
    // Noted before the engine opens the display, but IsDisplayThread still answers false until
    // g_display_open is set below.
    g_display_thread = std::this_thread::get_id();
    if (!engine->OpenDisplay()) {
      g_no_display_reason = "the display cannot be opened";
      return;
    }
    g_engine = engine;
    g_display_open = true;
    g_no_display_reason.clear();
    // Modal dialogs keep the browser's events flowing between answers.
    kvui::SetIdlePump(&PumpPending);
  });
  // Asked on each call, so a thread other than the opening one gets false although the display is
  // open.
  return g_display_open && IsDisplayThread();
}

std::string WhyNoDisplay() {
  // Makes sure the attempt has been made, so that the reason read below is its outcome and not the
  // initial text.
  OpenDisplay();
  if (g_display_open && !IsDisplayThread()) return "the display belongs to another thread";
  return g_no_display_reason;
}

bool IsDisplayThread() { return g_display_open && std::this_thread::get_id() == g_display_thread; }

void PumpPending() {
  if (!IsDisplayThread()) return;
  // Does not block: each round dispatches what is ready, and the loop ends when nothing was
  // dispatched. Callbacks run inside this call, so callers must expect their state to have
  // changed.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The condition is tested before the clock, so one that already holds gives true even with a
// timeout of 0. The deadline is looked at between rounds, so a slow callback can overrun it.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // On the display thread the 1 ms sleep comes only when no event was dispatched. Any other
    // thread must not run the context, so it just sleeps and tests again.
    if (!IsDisplayThread() || !g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::unique_ptr<TWebView> TWebView::Create(int width, int height) {
  TOptions options;
  options.width = width;
  options.height = height;
  return Create(options);
}

std::unique_ptr<TWebView> TWebView::Create(const TOptions& options) {
  // Past this line g_engine is set and the caller is on the display thread, which is what MakeView
  // requires.
  if (!OpenDisplay()) return nullptr;
  std::unique_ptr<Impl> impl = g_engine->MakeView(options);
  if (!impl) return nullptr;
  // The constructor is private, out of reach of std::make_unique, hence the plain new.
  return std::unique_ptr<TWebView>(new TWebView(std::move(impl)));
}

// Create passes an engine view that is not null, so the forwarding methods below use impl_ without
// a check.
TWebView::TWebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here and not in the header, because deleting impl_ needs the full type of Impl, which
// web_engine.h gives.
TWebView::~TWebView() = default;

void TWebView::OnExternalCall(ExternalCall handler) { impl_->OnExternalCall(std::move(handler)); }
void TWebView::SetExternalOrigin(const std::string& url) { impl_->SetExternalOrigin(url); }
void TWebView::OnNavigation(NavigationCheck check) { impl_->OnNavigation(std::move(check)); }
void TWebView::OnNewWindow(NewWindowNotice notice) { impl_->OnNewWindow(std::move(notice)); }
void TWebView::OnTitleChanged(std::function<void(const std::string&)> notice) {
  impl_->OnTitleChanged(std::move(notice));
}
void TWebView::OnLoadFinished(std::function<void()> notice) { impl_->OnLoadFinished(std::move(notice)); }
void TWebView::LoadUri(const std::string& url) { impl_->LoadUri(url); }
void TWebView::PostAndLoad(const std::string& url, const std::string& body, long timeout_ms) {
  impl_->PostAndLoad(url, body, timeout_ms);
}
bool TWebView::WaitForLoad(int timeout_ms) { return impl_->WaitForLoad(timeout_ms); }
int TWebView::FinishedLoads() const { return impl_->FinishedLoads(); }
bool TWebView::LastLoadFailed() const { return impl_->LastLoadFailed(); }
std::string TWebView::Uri() const { return impl_->Uri(); }
std::string TWebView::Title() const { return impl_->Title(); }
void TWebView::Stop() { impl_->Stop(); }
void TWebView::ExecuteEditingCommand(const std::string& command) { impl_->ExecuteEditingCommand(command); }
bool TWebView::SaveMainResource(const std::string& path, int timeout_ms) {
  return impl_->SaveMainResource(path, timeout_ms);
}
void TWebView::RunPageSetupDialog() { impl_->RunPageSetupDialog(); }
void TWebView::RunPrintDialog() { impl_->RunPrintDialog(); }
bool TWebView::PrintToPdf(const std::string& pdf_path, int timeout_ms) {
  return impl_->PrintToPdf(pdf_path, timeout_ms);
}
std::optional<std::string> TWebView::RunScript(const std::string& script, int timeout_ms) {
  return impl_->RunScript(script, timeout_ms);
}
bool TWebView::SaveScreenshot(const std::string& png_path, int timeout_ms) {
  return impl_->SaveScreenshot(png_path, timeout_ms);
}
void TWebView::Resize(int width, int height) { impl_->Resize(width, height); }
void* TWebView::NativeWidget() const { return impl_->NativeWidget(); }

}  // namespace kvweb
