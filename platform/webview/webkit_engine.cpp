// The browser engine library's entry (web_engine.h): GTK's display and
// WebKit's views.
#include <gtk/gtk.h>

#include "platform/webview/resource_scheme.h"
#include "platform/webview/web_engine.h"
#include "platform/webview/webkit_view.h"

namespace kvweb {
namespace {

class TWebKitEngine final : public IWebEngine {
 public:
  bool OpenDisplay() override {
    // GTK would take the user's locale, and a comma locale breaks every
    // "%f" the modules write and read.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    RegisterResourceScheme();
    return true;
  }

  std::unique_ptr<TWebView::Impl> MakeView(const TWebView::TOptions& options) override {
    return MakeWebKitView(options);
  }
};

}  // namespace
}  // namespace kvweb

extern "C" __attribute__((visibility("default"))) kvweb::IWebEngine* KvWebEngine() {
  // Never destroyed: the library stays loaded, and views may outlive
  // static destruction.
  static kvweb::IWebEngine* const engine = new kvweb::TWebKitEngine;
  return engine;
}
