#include "platform/net/ftp_download.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stop_token>

#include "platform/net/http_post.h"
#include "platform/xml/file_replace.h"

namespace kvnet {
namespace {

constexpr long kDefaultStallSeconds = 60;
std::atomic<long> g_stallSeconds{kDefaultStallSeconds};

struct TSinkCall {
  const TDownloadSink* sink;
  std::stop_token stop;
  bool refused = false;
  // When the last byte came (or the transfer began), for the stall limit.
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
  curl_off_t received = 0;
  std::chrono::seconds stallLimit{kDefaultStallSeconds};
  bool stalled = false;
};

// libcurl calls it often while bytes flow and about once a second while
// none do.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* call = static_cast<TSinkCall*>(user);
  if (call->stop.stop_requested()) return 1;
  const auto time = std::chrono::steady_clock::now();
  if (now != call->received) {
    call->received = now;
    call->lastByte = time;
    return 0;
  }
  if (time - call->lastByte < call->stallLimit) return 0;
  call->stalled = true;
  return 1;  // makes libcurl stop with CURLE_ABORTED_BY_CALLBACK
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* call = static_cast<TSinkCall*>(user);
  const size_t n = size * count;
  if (n == 0) return 0;
  if (!(*call->sink)(data, n)) {
    call->refused = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  return n;
}

}  // namespace

void SetFtpStallLimitSeconds(long seconds) { g_stallSeconds = seconds < 1 ? 1 : seconds; }
long FtpStallLimitSeconds() { return g_stallSeconds.load(); }

namespace {

// Runs the transfer until it ends or a stop is requested. The multi
// interface waits on the transfer's sockets and on a wake-up that the stop
// request sends, so a stop never waits for the peer's next byte.
CURLcode Perform(CURL* curl, const std::stop_token& stop, bool* stopped) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode code = CURLE_OK;
  {
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        code = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) {
        int left = 0;
        const CURLMsg* message = curl_multi_info_read(multi, &left);
        code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
        break;
      }
      if (stop.stop_requested()) {
        *stopped = true;
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // At least once a second, so the stall limit is looked at.
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        code = CURLE_RECV_ERROR;
        break;
      }
    }
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return code;
}

// One transfer of `url`, restricted to `protocols` (libcurl's names).
TFtpResult Transfer(const std::string& url, const char* protocols, const TDownloadSink& sink,
                    const std::stop_token& stop) {
  EnsureCurlGlobalInit();
  TFtpResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "The network library could not start a transfer";
    return result;
  }
  char errorText[CURL_ERROR_SIZE] = {};
  TSinkCall call{&sink, stop};
  const long stall = FtpStallLimitSeconds();
  call.stallLimit = std::chrono::seconds(stall);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // An HTTP error page is no file; redirects stay on the web.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &call);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
  bool stopped = false;
  const CURLcode code = Perform(curl, stop, &stopped);
  result.curlCode = static_cast<int>(code);
  if (code == CURLE_OK) {
    result.ok = true;
  } else if (stopped || stop.stop_requested()) {
    result.stopped = true;
    result.error = "The transfer was stopped";
  } else if (call.refused) {
    result.error = "The downloaded data could not be kept";
  } else if (call.stalled) {
    result.error = "The transfer stalled: no data for " + std::to_string(stall) + " s";
  } else {
    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  curl_easy_cleanup(curl);
  return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Downloads with `protocols` into a new file beside `path`, renamed to
// `path` once complete.
TFtpResult TransferToFile(const std::string& url, const char* protocols, const std::string& path,
                          const std::stop_token& stop) {
  TFtpResult result;
  if (path.empty()) {
    result.error = "No local file was named";
    return result;
  }
  // Only the caller's user may read what is downloaded (a file it replaces
  // keeps its own mode); the temporary name is new, so nothing that stands
  // there already is written through.
  kv::xml::TReplaceOptions options;
  options.new_file_mode = 0600;
  options.sync = false;
  kv::xml::TFileReplacement file;
  if (FAILED(file.Open(path, options))) {
    result.error = "Cannot create a file for " + path + ": " + file.Reason();
    return result;
  }
  bool writeFailed = false;
  result = Transfer(
      url, protocols,
      [&](const char* data, size_t size) {
        writeFailed = !file.Write(data, size);
        return !writeFailed;
      },
      stop);
  if (writeFailed) result.error = "Cannot write " + path + ": " + file.Reason();
  if (result.ok && FAILED(file.Commit())) {
    result.ok = false;
    result.error = "Cannot write " + path + ": " + file.Reason();
  }
  return result;  // a file not committed is dropped with its temporary name
}

}  // namespace

TFtpResult FtpDownload(const std::string& url, const TDownloadSink& sink, std::stop_token stop) {
  return Transfer(url, "ftp", sink, stop);
}

TFtpResult FtpDownloadToFile(const std::string& url, const std::string& path, std::stop_token stop) {
  return TransferToFile(url, "ftp", path, stop);
}

bool IsDownloadAddress(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "ftp://");
}

namespace {
TFtpResult NoDownloadAddress() {
  TFtpResult result;
  result.error = "Only http, https and ftp addresses are downloaded";
  return result;
}
}  // namespace

TFtpResult Download(const std::string& url, const TDownloadSink& sink, std::stop_token stop) {
  if (!IsDownloadAddress(url)) return NoDownloadAddress();
  return Transfer(url, "http,https,ftp", sink, stop);
}

TFtpResult DownloadToFile(const std::string& url, const std::string& path, std::stop_token stop) {
  if (!IsDownloadAddress(url)) return NoDownloadAddress();
  return TransferToFile(url, "http,https,ftp", path, stop);
}

std::string FtpAddressWithoutPassword(std::string_view url) {
  if (!IsDownloadAddress(url)) return std::string(url);
  const size_t start = url.find("://") + 3;
  size_t end = url.find('/', start);
  if (end == std::string_view::npos) end = url.size();
  const size_t at = url.rfind('@', end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  const size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon));
  out += url.substr(at);
  return out;
}

}  // namespace kvnet
