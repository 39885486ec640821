// The origin of a page address, as a browser compares them.
#include <glib.h>

#include "platform/webview/page_host.h"

namespace kvweb {
namespace {

// Changes ASCII letters only, whatever the locale; null, as for an address without a host, gives
// an empty string.
std::string Lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string PageOrigin(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  const std::string scheme = Lower(g_uri_get_scheme(uri));
  std::string host = Lower(g_uri_get_host(uri));
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  // 0 marks a scheme that is neither http nor https.
  const int default_port = scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
  if (default_port == 0 || host.empty()) return {};
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':')) return {};
  // The parser hands out an IPv6 host without brackets: "::1" becomes "[::1]" again.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string origin = scheme + "://" + host;
  if (port > 0 && port != default_port) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace kvweb
