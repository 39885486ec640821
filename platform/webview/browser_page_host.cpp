// The page host over the browser: TWebView's loads, script evaluation and
// window.external messages.
#include <glib.h>

#include <memory>

#include "platform/com/registrar.h"
#include "platform/webview/page_host.h"
#include "platform/webview/web_view.h"

namespace kvweb {
namespace {

// A page's script gets this long for one question or call.
constexpr int kScriptTimeoutMs = 30000;

class TBrowserPageHost final : public IPageHost {
 public:
  explicit TBrowserPageHost(std::unique_ptr<TWebView> view)
      : view_(std::move(view)), alive_(std::make_shared<TBrowserPageHost*>(this)) {
    view_->OnLoadFinished([this] { ScheduleDocumentComplete(); });
    view_->OnExternalCall([this](const std::string& method, const std::vector<std::string>& args) {
      if (external_) external_(method, args);
    });
    view_->OnNewWindow([](const std::string&) {});  // refused by the view; nothing to tell
  }
  ~TBrowserPageHost() override { *alive_ = nullptr; }

  void Navigate(const std::string& url) override { view_->LoadUri(url); }
  void NavigatePost(const std::string& url, const std::string& body) override {
    view_->PostAndLoad(url, body, kPostTimeoutMs);
  }

  HRESULT HasScriptMethod(const std::string& name) override {
    if (!IsScriptIdentifier(name)) return E_INVALIDARG;
    const std::optional<std::string> answer =
        view_->RunScript("typeof window['" + name + "'] === 'function'", kScriptTimeoutMs);
    if (!answer) return E_FAIL;
    return *answer == "true" ? S_OK : S_FALSE;
  }

  HRESULT CallScriptMethod(const std::string& name, const std::vector<VARIANT>& args) override {
    std::string script;
    if (HRESULT hr = ScriptCallText(name, args, &script); FAILED(hr)) return hr;
    const std::optional<std::string> answer = view_->RunScript(script, kScriptTimeoutMs);
    if (!answer) return E_FAIL;
    if (*answer == "absent") return DISP_E_UNKNOWNNAME;
    if (*answer == "threw") return DISP_E_EXCEPTION;
    return S_OK;
  }

  void OnDocumentComplete(std::function<void()> notice) override { document_complete_ = std::move(notice); }
  void OnExternalCall(ExternalCall handler) override { external_ = std::move(handler); }
  void SetExternalOrigin(const std::string& url) override { view_->SetExternalOrigin(url); }

 private:
  static constexpr long kPostTimeoutMs = 60000;

  // The notice runs from the main loop, not inside the browser's signal,
  // so what it does (asking and calling the script, which pumps the loop
  // again) never nests in WebKit's own handling of the load.
  void ScheduleDocumentComplete() {
    auto* token = new std::shared_ptr<TBrowserPageHost*>(alive_);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          TBrowserPageHost* self = **static_cast<std::shared_ptr<TBrowserPageHost*>*>(data);
          if (self != nullptr && self->document_complete_) self->document_complete_();
          return G_SOURCE_REMOVE;
        },
        token, [](gpointer data) { delete static_cast<std::shared_ptr<TBrowserPageHost*>*>(data); });
  }

  std::unique_ptr<TWebView> view_;
  std::shared_ptr<TBrowserPageHost*> alive_;  // null once the host is gone
  std::function<void()> document_complete_;
  ExternalCall external_;
};

}  // namespace

std::unique_ptr<IPageHost> MakeBrowserPageHost(int width, int height) {
  std::unique_ptr<TWebView> view = TWebView::Create(width, height);
  if (!view) return nullptr;
  return std::make_unique<TBrowserPageHost>(std::move(view));
}

}  // namespace kvweb
