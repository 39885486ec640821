#include "platform/webview/resource_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/objcore/resources.h"
#include "platform/webview/page_host.h"

namespace kvweb {
namespace {

void FailRequest(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Served from the module's compiled-in table: only modules this process
// started answer, so the scheme reads no file of its own.
void OnResourceRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string module_path;
  uint32_t id = 0;
  if (uri == nullptr || !ParseResourcePageUrl(uri, &module_path, &id)) {
    FailRequest(request, "Not a resource address");
    return;
  }
  HINSTANCE module = GetModuleHandle(module_path);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (module == nullptr ||
      FAILED(FindResource(module, "HTML", id, LangIdFromLcid(GetThreadLocale()), &data, &size))) {
    FailRequest(request, "No such page: " + std::string(uri));
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(data, size), static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "text/html");
  g_object_unref(stream);
}

}  // namespace

void RegisterResourceScheme() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "res", OnResourceRequest, nullptr, nullptr);
  // A local page: it may be replaced by the service's page and shows no
  // mixed-content warnings.
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), "res");
}

}  // namespace kvweb
