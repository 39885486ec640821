#pragma once
// One HTTP request through libcurl, made on the caller's thread and bounded
// in time and size. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy), as libcurl reads them.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kvnet {

struct THttpRequest {
  std::string url;
  std::string method = "POST";               // "POST" or "GET"
  std::string body;                          // sent as is with POST
  std::vector<std::string> headers;          // "Name: value" lines
  long timeoutMs = 30000;                    // whole transfer; 0 = no limit
  std::size_t maxAnswerBytes = 16u << 20;    // a longer answer fails
  std::string proxy;                         // empty: from the environment
};

struct THttpAnswer {
  bool ok = false;                // transfer done (any HTTP status)
  long status = 0;                // HTTP status code
  std::string body;
  std::string contentType;
  std::vector<std::string> setCookies;       // "Set-Cookie" values, in order
  std::string error;              // libcurl's text when !ok
  int curlCode = 0;
  bool tooLarge = false;          // stopped at maxAnswerBytes
};

THttpAnswer HttpRequest(const THttpRequest& request);

// A process-wide upper bound on every request's time-out (0 = none), so
// tests of "the server never answers" finish quickly.
void SetTimeoutCapMs(long capMs);
long EffectiveTimeoutMs(long requestedMs);

// libcurl's global set-up, once per process, from any thread.
void EnsureCurlGlobalInit();

}  // namespace kvnet
