/*
 * Performs one blocking HTTP or HTTPS request through libcurl and gathers the outcome in a single
 * answer. While the transfer runs, libcurl feeds body bytes and header lines to two callbacks that
 * write straight into that answer. A process-wide cap can shorten the timeout of each request that
 * starts after it is set. The one-time library setup is shared with the other downloads.
 */
#include "platform/net/http_post.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <mutex>

namespace kvnet {
namespace {

std::atomic<long> g_timeoutCapMs{0};

struct TReceive {
  std::string* body;
  std::size_t limit;
  bool tooLarge = false;
};

// The size is checked before appending, so the body never exceeds the limit. With a limit of 10
// and 8 bytes held, 2 more are taken but 3 end the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<TReceive*>(user);
  const size_t n = size * count;
  if (r->body->size() + n > r->limit) {
    r->tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  r->body->append(data, n);
  return n;
}

// libcurl passes one header line per call, without a terminating zero, hence the copy by length.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<THttpAnswer*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  static const char kCookie[] = "set-cookie:";
  if (line.size() > sizeof kCookie - 1) {
    bool match = true;
    // sizeof counts the closing zero, so 11 characters are compared. For "Set-Cookie: a=b" the
    // value search starts at index 11, skips the space and keeps "a=b".
    for (size_t i = 0; i + 1 < sizeof kCookie; ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != kCookie[i]) { match = false; break; }
    if (match) {
      size_t start = sizeof kCookie - 1;
      while (start < line.size() && line[start] == ' ') ++start;
      answer->setCookies.push_back(line.substr(start));
    }
  }
  // Any other count would make libcurl abort the transfer, so uninteresting headers are reported
  // as consumed too.
  return n;
}

}  // namespace

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetTimeoutCapMs(long capMs) { g_timeoutCapMs = capMs; }

// With a cap of 5000, requests for 8000 and for 0 (no limit) both give 5000, while 3000 stays. A
// cap of 0 or less changes nothing.
long EffectiveTimeoutMs(long requestedMs) {
  const long cap = g_timeoutCapMs.load();
  if (cap <= 0) return requestedMs;
  if (requestedMs <= 0 || requestedMs > cap) return cap;
  return requestedMs;
}

THttpAnswer HttpRequest(const THttpRequest& request) {
  EnsureCurlGlobalInit();
  THttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (!curl) {
    answer.error = "The network library could not start a transfer";
    return answer;
  }
  char errorText[CURL_ERROR_SIZE] = {};
  TReceive receive{&answer.body, request.maxAnswerBytes};
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receive);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the request body must stay unchanged until
    // the transfer ends. The explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  const long timeout = EffectiveTimeoutMs(request.timeoutMs);
  if (timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  if (!request.proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());

  const CURLcode code = curl_easy_perform(curl);
  answer.curlCode = static_cast<int>(code);
  if (code == CURLE_OK) {
    // Here ok means that an answer arrived: a 404 also gets here, so callers must look at the
    // status.
    answer.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    // The type string belongs to the curl handle and must be copied before cleanup.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.contentType = type;
  } else if (receive.tooLarge) {
    answer.tooLarge = true;
    answer.error = "The answer is larger than " + std::to_string(request.maxAnswerBytes) + " bytes";
  } else {
    answer.error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  // A body cut short by a failure is not handed out.
  if (!answer.ok) answer.body.clear();
  // libcurl uses the header list during the transfer, so it is freed only now.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace kvnet
