// The browser engine's views: WebKitGTK in GTK windows (web_engine.h). This
// library is opened by the web view when the display is first opened.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <thread>

#include "platform/net/http_post.h"
#include "platform/webview/page_host.h"
#include "platform/webview/web_engine.h"
#include "platform/webview/webkit_view.h"

namespace kvweb {
namespace {

// The page's calls reach the host through a message handler of an isolated
// script world: no script of a page (nor of a frame in it) can see it. A
// script of that world, put into top documents of the allowed origin only,
// listens for the calls that the page's `window.external` sends as DOM
// events of its own document, which no frame of another origin can reach.
constexpr char kMessageHandler[] = "kvexternal";
// The handler's name is also spelled out in kBridgeScript and in the signal connected by
// MakeWebKitView, so a change of name has to be made in all of them.
constexpr char kExternalWorld[] = "kvexternal";

// Both scripts run at the start of every top document; each does nothing
// unless the document is of the allowed origin (ORIGIN, a script string).
constexpr char kBridgeScript[] = R"js((function (origin) {
  if (location.origin !== origin) return;
  var handler = window.webkit.messageHandlers.kvexternal;
  document.addEventListener('kvexternal-call', function (event) {
    if (typeof event.detail === 'string') handler.postMessage(JSON.parse(event.detail));
  }, true);
})(ORIGIN);)js";

// Every method called on window.external sends its name and its arguments
// as text.
constexpr char kExternalScript[] = R"js((function (origin) {
  if (location.origin !== origin) return;
  var target = document;
  window.external = new Proxy({}, {
    get: function (object, name) {
      if (typeof name !== 'string') return undefined;
      return function () {
        var message = [name];
        for (var i = 0; i < arguments.length; ++i) message.push(String(arguments[i]));
        target.dispatchEvent(new CustomEvent('kvexternal-call', {detail: JSON.stringify(message)}));
      };
    }
  });
})(ORIGIN);)js";

// A script with the origin put in as a string literal; an origin holds no
// quote nor backslash (PageOrigin lets through letters, digits and
// ".:-/[]" only).
std::string WithOrigin(const char* script, const std::string& origin) {
  std::string text = script;
  const size_t at = text.rfind("ORIGIN");
  text.replace(at, 6, "'" + origin + "'");
  return text;
}

// Escapes text that goes between tags: "a<b&c" becomes "a&lt;b&amp;c". Quotes are left as they
// are, so the result is not meant for attribute values.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Takes over a string allocated by GLib, copies it and frees it. Null gives an empty string, and
// g_free accepts null.
std::string TakeString(char* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

}  // namespace

class TWebKitView;

// One POST, shared by the view, the worker thread and the idle call that brings the answer back.
// The mutex guards the view pointer, which tells whether the answer is still wanted. The address
// is set before the worker starts, and the answer is written before the idle call is queued.
struct TPendingPost {
  std::mutex mutex;
  TWebKitView* view = nullptr;  // null once the view has let go
  std::string url;
  kvnet::THttpAnswer answer;
};

// One browser widget with its handlers and load state. The static functions are GTK signal
// handlers that get the object as their data pointer, which is why the destructor disconnects them
// before the widgets go.
class TWebKitView final : public TWebView::Impl {
 public:
  using ExternalCall = TWebView::ExternalCall;
  using NavigationCheck = TWebView::NavigationCheck;
  using NewWindowNotice = TWebView::NewWindowNotice;

  // Null for a view that a program packs itself. The destructor uses this to tell which of the two
  // ways the widget is owned.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Our own reference, besides the one the browser widget holds.
  WebKitUserContentManager* content = nullptr;
  bool page_scripts = true;
  std::string external_origin;  // empty: no page has window.external
  ExternalCall external;
  NavigationCheck navigation;
  NewWindowNotice new_window;
  std::function<void(const std::string&)> title_changed;
  std::function<void()> load_finished;
  // Null until the user has chosen something in a dialog. Prints then go by the defaults.
  GtkPageSetup* page_setup = nullptr;
  GtkPrintSettings* print_settings = nullptr;
  // Set when a load finishes and cleared by LoadUri, PostAndLoad and WaitForLoad, so it means a
  // finish that no wait has consumed yet. The count of finished loads is not reset.
  bool load_done = false;
  bool last_failed = false;
  bool next_load_failed = false;  // the page about to load shows a failed POST
  int finished_loads = 0;

  // The POST under way, shared with its worker. A view that goes (or
  // navigates again) first lets go of it: the worker's answer then finds no
  // view and is dropped, and nobody waits for a silent service.
  std::shared_ptr<TPendingPost> post;

  ~TWebKitView() override {
    // Comes first, so that a worker still waiting for its service finds no view when it ends.
    LetGoOfPost();
    if (content != nullptr) {
      // The manager may live on while the browser widget still holds it, so the handlers that
      // carry this object must go before our reference does.
      g_signal_handlers_disconnect_by_data(content, this);
      g_object_unref(content);
    }
    // Disconnected before the widget is destroyed, so signals sent during its destruction do not
    // reach a half-destroyed object.
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (window != nullptr) {
      // The window contains the browser widget and takes it along, so the view needs no release of
      // its own in this case.
      gtk_widget_destroy(window);
    } else if (view != nullptr) {
      // Packed by a program: out of its container, then our reference goes.
      gtk_widget_destroy(GTK_WIDGET(view));
      g_object_unref(view);
    }
    if (page_setup != nullptr) g_object_unref(page_setup);
    if (print_settings != nullptr) g_object_unref(print_settings);
  }

  void OnExternalCall(ExternalCall handler) override { external = std::move(handler); }
  void SetExternalOrigin(const std::string& url) override;
  void OnNavigation(NavigationCheck check) override { navigation = std::move(check); }
  void OnNewWindow(NewWindowNotice notice) override { new_window = std::move(notice); }
  void OnTitleChanged(std::function<void(const std::string&)> notice) override { title_changed = std::move(notice); }
  void OnLoadFinished(std::function<void()> notice) override { load_finished = std::move(notice); }
  void LoadUri(const std::string& url) override;
  void PostAndLoad(const std::string& url, const std::string& body, long timeout_ms) override;
  bool WaitForLoad(int timeout_ms) override;
  int FinishedLoads() const override { return finished_loads; }
  bool LastLoadFailed() const override { return last_failed; }
  std::string Uri() const override;
  std::string Title() const override;
  void Stop() override { webkit_web_view_stop_loading(view); }
  void ExecuteEditingCommand(const std::string& command) override;
  bool SaveMainResource(const std::string& path, int timeout_ms) override;
  void RunPageSetupDialog() override;
  void RunPrintDialog() override;
  bool PrintToPdf(const std::string& pdf_path, int timeout_ms) override;
  std::optional<std::string> RunScript(const std::string& script, int timeout_ms) override;
  bool SaveScreenshot(const std::string& png_path, int timeout_ms) override;
  void Resize(int width, int height) override;
  void* NativeWidget() const override { return view; }

  // Called on each change of the title property. A page without a title gives null, which is
  // passed on as an empty string.
  static void OnTitleNotify(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<TWebKitView*>(data);
    if (!self->title_changed) return;
    const char* title = webkit_web_view_get_title(self->view);
    self->title_changed(title != nullptr ? title : "");
  }

  // Receives what the bridge script posts: an array with the method's name first and its arguments
  // after it. Anything that is not an array is dropped, and so is a call when the host has set no
  // handler.
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<TWebKitView*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!self->external || value == nullptr || !jsc_value_is_array(value)) return;
    // A call that a page of the allowed origin sent while the view was
    // already going elsewhere is dropped with the page.
    const char* uri = webkit_web_view_get_uri(self->view);
    if (self->external_origin.empty() || PageOrigin(uri != nullptr ? uri : "") != self->external_origin) return;
    // Property reads return a new reference, so each value is released once it has been converted.
    JSCValue* length_value = jsc_value_object_get_property(value, "length");
    const int32_t length = jsc_value_to_int32(length_value);
    g_object_unref(length_value);
    // An empty array has no method name to take from the front.
    if (length < 1) return;
    std::vector<std::string> parts;
    for (int32_t i = 0; i < length; ++i) {
      JSCValue* part = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
      parts.push_back(TakeString(jsc_value_to_string(part)));
      g_object_unref(part);
    }
    // Copied before the erase removes it from the list. ["OnFileDownload", "a.xml"] thus becomes
    // the method OnFileDownload with the single argument a.xml.
    const std::string method = parts.front();
    parts.erase(parts.begin());
    self->external(method, parts);
  }

  // Keeps the load state that WaitForLoad and LastLoadFailed report. Redirects and commits change
  // nothing here.
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<TWebKitView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      // A new load starts as not failed, except for the page that stands in for a failed POST.
      // That page itself loads well, so the failure is carried over through next_load_failed, for
      // this one load.
      self->last_failed = self->next_load_failed;
      self->next_load_failed = false;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The count and the flag are updated before the notice, so a host that asks from inside it
    // sees this load as finished. WebKit sends the finished event after a failure too.
    ++self->finished_loads;
    self->load_done = true;
    if (self->load_finished) self->load_finished();
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<TWebKitView*>(data)->last_failed = true;
    // FALSE leaves the failure to WebKit, which then shows its own error page.
    return FALSE;
  }

  // Gives the address a navigation or new-window decision is about, or an empty string when any
  // link of the chain is null. A response decision must not be passed, as the cast does not fit
  // it.
  static std::string ActionUri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
  }

  // A navigation the page asks for (a link, a form, back, reload), not one
  // the host began itself.
  static bool IsPageNavigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return action != nullptr && webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER;
  }

  // TRUE tells WebKit that the decision has been made here, and FALSE leaves it to WebKit's
  // default.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<TWebKitView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The host is told first, while the decision still holds the address, and the window is
      // refused whether or not there is a handler.
      if (self->new_window) self->new_window(ActionUri(decision));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The conditions are ordered so that the host is asked last, and only about navigations the
    // page began. Its answer true cancels the navigation.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->navigation && IsPageNavigation(decision) &&
        self->navigation(ActionUri(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Host navigations, those the host lets pass and response decisions end here.
    return FALSE;
  }

  // WebKit asks here for the widget of a new window. Null makes none, and the host is told the
  // address, which may be empty.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<TWebKitView*>(data);
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (self->new_window) self->new_window(uri != nullptr ? uri : "");
    return nullptr;
  }

  // Must be called on the display thread, before a new navigation or the end of the view. After it
  // the worker's answer is dropped, whether it is still to come or already queued.
  void LetGoOfPost() {
    if (!post) return;
    // The worker tests the view pointer under the same mutex, so it sees either the view or null,
    // with no change between its test and its queuing of the answer.
    std::lock_guard lock(post->mutex);
    post->view = nullptr;
    // This runs with the mutex still locked, so another owner has to keep the record alive here:
    // the worker does, or the idle call it queued.
    post.reset();
  }

  // On the display thread, with the worker's answer.
  static gboolean OnPostAnswered(gpointer data) {
    // Takes over the heap copy made by the worker, so it is freed on every way out, and it keeps
    // the record alive after the view's own reference is reset below.
    std::unique_ptr<std::shared_ptr<TPendingPost>> pending(static_cast<std::shared_ptr<TPendingPost>*>(data));
    TPendingPost& post = **pending;
    TWebKitView* self = nullptr;
    {
      // Held just long enough to read the pointer. The load below can run handlers that let go of
      // a post, and these need the same mutex.
      std::lock_guard lock(post.mutex);
      self = post.view;
    }
    // Dropped when the view has let go, or when the view now waits for another POST than this one.
    if (self == nullptr || self->post != *pending) return G_SOURCE_REMOVE;
    self->post.reset();
    const std::string& url = post.url;
    const kvnet::THttpAnswer& answer = post.answer;
    std::string page = answer.ok ? answer.body
                                 : "<html><body><p>The page " + HtmlEscaped(url) +
                                       " could not be opened: " + HtmlEscaped(answer.error) + "</p></body></html>";
    // Set before the load, because OnLoadChanged reads it when the load starts.
    self->next_load_failed = !answer.ok;
    // The address is given twice, as the one the page is shown at and as the base for its relative
    // links.
    webkit_web_view_load_alternate_html(self->view, page.c_str(), url.c_str(), url.c_str());
    return G_SOURCE_REMOVE;
  }
};

// Builds the parts in the order they need each other: the content manager, the browser widget on
// it, then settings and signals, and the window last. The result is owned by the caller.
std::unique_ptr<TWebView::Impl> MakeWebKitView(const TWebView::TOptions& options) {
  auto impl = std::make_unique<TWebKitView>();
  impl->content = webkit_user_content_manager_new();
  impl->page_scripts = options.page_scripts;
  // With scripts off the handler is not registered at all, so there is no way for a message to
  // come in.
  if (options.page_scripts) {
    webkit_user_content_manager_register_script_message_handler_in_world(impl->content, kMessageHandler,
                                                                         kExternalWorld);
    g_signal_connect(impl->content, "script-message-received::kvexternal", G_CALLBACK(TWebKitView::OnScriptMessage),
                     impl.get());
  }

  impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(impl->content));
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  // Without a user's action a script cannot ask for a window. Requests that do come are refused in
  // OnDecidePolicy and OnCreate.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!options.page_scripts) {
    // WebKitGTK 4.1 has no plug-ins left to turn off.
    webkit_settings_set_enable_javascript(settings, FALSE);
    // Also leaves out script elements and inline event handlers when the page is parsed.
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
  }
  // The handlers get the bare pointer. It stays valid when the unique_ptr is moved to the caller,
  // and the destructor disconnects them.
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(TWebKitView::OnLoadChanged), impl.get());
  g_signal_connect(impl->view, "load-failed", G_CALLBACK(TWebKitView::OnLoadFailed), impl.get());
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(TWebKitView::OnDecidePolicy), impl.get());
  g_signal_connect(impl->view, "create", G_CALLBACK(TWebKitView::OnCreate), impl.get());
  g_signal_connect(impl->view, "notify::title", G_CALLBACK(TWebKitView::OnTitleNotify), impl.get());

  // A side of zero or less falls back to 400, each on its own: 0 by 600 gives 400 by 600.
  const int width = options.width > 0 ? options.width : 400;
  const int height = options.height > 0 ? options.height : 400;
  if (!options.own_window) {
    // A new widget has a floating reference, which the first container would take. Sinking it here
    // makes it ours, so the widget outlives being removed from the program's container, and the
    // destructor drops it.
    g_object_ref_sink(impl->view);
    gtk_widget_show(GTK_WIDGET(impl->view));
    return impl;
  }
  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(impl->window), width, height);
  // The window takes the floating reference of the browser widget, so in this case the view holds
  // none of its own.
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  gtk_widget_show_all(impl->window);
  return impl;
}

// Swaps the scripts that make up window.external. It can be called again with another address, and
// the last one counts.
void TWebKitView::SetExternalOrigin(const std::string& url) {
  external_origin = PageOrigin(url);
  // Done before the early return, so an address without an origin also takes the object away from
  // later documents.
  webkit_user_content_manager_remove_all_scripts(content);
  if (!page_scripts || external_origin.empty()) return;
  // The bridge runs in the isolated world, where the message handler is visible. The second script
  // runs in the page's own world, since the page has to see window.external.
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      WithOrigin(kBridgeScript, external_origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kExternalWorld, nullptr, nullptr);
  WebKitUserScript* calls =
      webkit_user_script_new(WithOrigin(kExternalScript, external_origin).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr);
  // The listener is added before the script that sends to it.
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_content_manager_add_script(content, calls);
  // The manager keeps references of its own, so ours are released at once.
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(calls);
}

void TWebKitView::LoadUri(const std::string& url) {
  load_done = false;
  // Without this, the late answer of an earlier POST would replace the page that is loaded here.
  LetGoOfPost();
  webkit_web_view_load_uri(view, url.c_str());
}

// Returns at once and leaves the current page in place. The navigation begins in OnPostAnswered,
// when the answer has come, so WaitForLoad covers both the request and the load.
void TWebKitView::PostAndLoad(const std::string& url, const std::string& body, long timeout_ms) {
  load_done = false;
  LetGoOfPost();
  auto post = std::make_shared<TPendingPost>();
  post->view = this;
  post->url = url;
  this->post = post;
  // The worker gets copies and a share of the record but not this object, so it can be detached
  // and the destructor need not wait for it.
  std::thread([post, url, body, timeout_ms] {
    kvnet::THttpRequest request;
    request.url = url;
    request.body = body;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.timeoutMs = timeout_ms;
    // Made without the mutex, so the display thread can let go of the POST while the service is
    // still silent.
    kvnet::THttpAnswer answer = kvnet::HttpRequest(request);
    std::lock_guard lock(post->mutex);
    // Nobody wants the answer any more, so nothing is queued and the worker's share goes with it.
    if (post->view == nullptr) return;
    post->answer = std::move(answer);
    // GTK must not be touched from this thread. An idle source may be added from any thread and
    // runs where the default context is pumped, on the display thread. The heap copy passes to
    // OnPostAnswered.
    g_idle_add(&TWebKitView::OnPostAnswered, new std::shared_ptr<TPendingPost>(post));
  }).detach();
}

// A load that finished before the call counts and returns at once.
bool TWebKitView::WaitForLoad(int timeout_ms) {
  const bool done = PumpUntil([this] { return load_done; }, timeout_ms);
  // Cleared after a timeout as well, so the next wait needs a finish that comes after this one.
  load_done = false;
  return done;
}

std::string TWebKitView::Uri() const {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

std::string TWebKitView::Title() const {
  const char* title = webkit_web_view_get_title(view);
  return title != nullptr ? title : "";
}

namespace {

// Shared by a waiting method and the callback that fills it. The callback can come after the wait
// has timed out, so both hold it through a shared_ptr and neither relies on the other's stack.
struct TAsyncResult {
  bool done = false;
  std::optional<std::string> text;
  bool ok = false;
};

struct TScreenshotJob {
  std::shared_ptr<TAsyncResult> result;
  std::string path;
};

}  // namespace

// Starts the script and pumps events until its callback has run, so other handlers of this view
// can be called during the wait.
std::optional<std::string> TWebKitView::RunScript(const std::string& script, int timeout_ms) {
  auto result = std::make_shared<TAsyncResult>();
  // The callback takes one bare pointer, so a heap copy of the shared_ptr travels as its data and
  // is deleted there.
  auto* holder = new std::shared_ptr<TAsyncResult>(result);
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<TAsyncResult>> owner(static_cast<std::shared_ptr<TAsyncResult>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        // Null when the script threw or could not be run. The text then stays unset, which gives
        // the caller no result.
        if (value != nullptr) {
          (*owner)->text = TakeString(jsc_value_to_string(value));
          g_object_unref(value);
        }
        if (error != nullptr) g_error_free(error);
        (*owner)->done = true;
      },
      holder);
  // A timeout ends the wait but not the script. Its callback still runs later and fills a result
  // that nobody reads.
  if (!PumpUntil([&result] { return result->done; }, timeout_ms)) return std::nullopt;
  return result->text;
}

// Works like RunScript, but the path travels along in the job, because the file is written in the
// callback, which may run after this method has returned.
bool TWebKitView::SaveScreenshot(const std::string& png_path, int timeout_ms) {
  auto result = std::make_shared<TAsyncResult>();
  auto* job = new TScreenshotJob{result, png_path};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<TScreenshotJob> owner(static_cast<TScreenshotJob*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (surface != nullptr) {
          // Success means that the PNG was written, not merely that a picture was taken.
          owner->result->ok = cairo_surface_write_to_png(surface, owner->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        if (error != nullptr) g_error_free(error);
        owner->result->done = true;
      },
      job);
  // The flag is read after the wait has succeeded, so a late write of the file still counts as
  // false.
  return PumpUntil([&result] { return result->done; }, timeout_ms) && result->ok;
}

void TWebKitView::ExecuteEditingCommand(const std::string& command) {
  webkit_web_view_execute_editing_command(view, command.c_str());
}

namespace {

// Owns its copy of the path, since the callback can outlast the caller's string.
struct TResourceSave {
  std::shared_ptr<TAsyncResult> result;
  std::string path;
};

// GTK answers with the topmost widget, which is no window while the view is not packed into one.
// Null then lets a dialog open without a parent.
GtkWindow* ToplevelOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

bool TWebKitView::SaveMainResource(const std::string& path, int timeout_ms) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  // Before the first document there is no main resource. An empty path is refused before any work
  // starts.
  if (resource == nullptr || path.empty()) return false;
  auto result = std::make_shared<TAsyncResult>();
  webkit_web_resource_get_data(
      resource, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<TResourceSave> owner(static_cast<TResourceSave*>(data));
        GError* error = nullptr;
        gsize length = 0;
        guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), async, &length, &error);
        if (bytes != nullptr) {
          // Written to a temporary file and renamed: an old file is
          // replaced whole or not at all.
          owner->result->ok = g_file_set_contents(owner->path.c_str(), reinterpret_cast<const gchar*>(bytes),
                                                  static_cast<gssize>(length), nullptr) != FALSE;
          g_free(bytes);
        }
        if (error != nullptr) g_error_free(error);
        // Set on failure as well, so the wait ends at once and does not run to its deadline.
        owner->result->done = true;
      },
      new TResourceSave{result, path});
  return PumpUntil([&result] { return result->done; }, timeout_ms) && result->ok;
}

void TWebKitView::RunPageSetupDialog() {
  GtkPageSetup* chosen =
      gtk_print_run_page_setup_dialog(ToplevelOf(view), page_setup, print_settings);
  if (chosen == nullptr) return;
  // The old setup was the dialog's starting point, so it is released after the dialog has
  // returned. The new one is ours to release.
  if (page_setup != nullptr) g_object_unref(page_setup);
  page_setup = chosen;
}

namespace {

// Null settings or setup are skipped and leave the operation at its defaults. The caller gets the
// one reference to the operation.
WebKitPrintOperation* NewPrintOperation(WebKitWebView* view, GtkPrintSettings* settings, GtkPageSetup* setup) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  if (settings != nullptr) webkit_print_operation_set_print_settings(operation, settings);
  if (setup != nullptr) webkit_print_operation_set_page_setup(operation, setup);
  return operation;
}

}  // namespace

void TWebKitView::RunPrintDialog() {
  WebKitPrintOperation* operation = NewPrintOperation(view, print_settings, page_setup);
  // The operation prints on after the dialog; it lets itself go when done.
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                   nullptr);
  const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, ToplevelOf(view));
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    // Without printing there is no finished signal to drop the reference, so it is dropped here.
    g_object_unref(operation);
    return;
  }
  // The printer and options the user chose serve the next print.
  GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(operation);
  if (chosen != nullptr) {
    if (print_settings != nullptr) g_object_unref(print_settings);
    // The settings belong to the operation, which lets itself go, so a reference of our own is
    // taken to keep them.
    print_settings = GTK_PRINT_SETTINGS(g_object_ref(chosen));
  }
}

bool TWebKitView::PrintToPdf(const std::string& pdf_path, int timeout_ms) {
  // Needs an absolute path. A relative one has no file address, gives null and ends in false.
  gchar* uri = g_filename_to_uri(pdf_path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  WebKitPrintOperation* operation = NewPrintOperation(view, settings, page_setup);
  // The operation has its own reference to the settings by now.
  g_object_unref(settings);
  auto result = std::make_shared<TAsyncResult>();
  // Starts as true because success has no signal of its own: a failure clears it, and the finished
  // signal, which follows in both cases, ends the wait.
  result->ok = true;
  auto* holder = new std::shared_ptr<TAsyncResult>(result);
  g_signal_connect(operation, "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                     (*static_cast<std::shared_ptr<TAsyncResult>*>(data))->ok = false;
                   }),
                   holder);
  // Both handlers use the same holder, so neither may delete it. This connection's destroy notice
  // does, when the handler goes away with the operation.
  g_signal_connect_data(
      operation, "finished",
      G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
        (*static_cast<std::shared_ptr<TAsyncResult>*>(data))->done = true;
      }),
      holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<TAsyncResult>*>(data); },
      G_CONNECT_DEFAULT);
  webkit_print_operation_print(operation);
  const bool finished = PumpUntil([&result] { return result->done; }, timeout_ms);
  g_object_unref(operation);
  // A print that is still going on when the time runs out is reported as false, whatever the flag
  // says.
  return finished && result->ok;
}

void TWebKitView::Resize(int width, int height) {
  // GTK accepts sizes above zero only, so other values leave the window as it is.
  if (width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(window), width, height);
}

}  // namespace kvweb
