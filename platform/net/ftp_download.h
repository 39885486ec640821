#pragma once
// Downloads of one file by FTP, HTTP or HTTPS through libcurl, on the
// caller's thread.
// A transfer that receives no byte for the stall limit (60 s unless a test
// sets another) gives up, so a peer that stops sending never holds the
// caller for ever; the connection itself has the same bound. A stop
// requested through the stop token (from any thread) ends the transfer
// within moments, whatever the peer does. Proxies come from the environment
// (ftp_proxy, http_proxy, no_proxy), as libcurl reads them.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kvnet {

struct TFtpResult {
  bool ok = false;
  bool stopped = false;  // ended by a stop request
  std::string error;     // libcurl's text, or what failed locally
  int curlCode = 0;
};

// Takes the file's bytes, in order; answering false stops the transfer (a
// failure).
using TDownloadSink = std::function<bool(const char*, size_t)>;

// Hands the file's bytes to `sink`. `url` is an "ftp://" address with its
// user name and password (if any) percent-encoded.
TFtpResult FtpDownload(const std::string& url, const TDownloadSink& sink, std::stop_token stop = {});

// Downloads into `path`: the bytes go to a new file beside it that is
// renamed to `path` only once the transfer is complete, so a failed,
// stalled or stopped transfer leaves neither a partial file nor a changed
// `path`.
TFtpResult FtpDownloadToFile(const std::string& url, const std::string& path, std::stop_token stop = {});

// True for an address this process downloads: "http://", "https://" or
// "ftp://" (ASCII case ignored). Local files ("file://", paths) are not.
bool IsDownloadAddress(std::string_view url);

// As FtpDownload and FtpDownloadToFile, for any download address. HTTP
// redirects are followed (up to 5, to http and https only); an HTTP answer
// with a status of 400 or above is a failure and leaves no file. Any other
// address fails before a connection is made.
TFtpResult Download(const std::string& url, const TDownloadSink& sink, std::stop_token stop = {});
TFtpResult DownloadToFile(const std::string& url, const std::string& path, std::stop_token stop = {});

// The stall limit in seconds (at least 1); tests shorten it.
void SetFtpStallLimitSeconds(long seconds);
long FtpStallLimitSeconds();

// An address with the password taken out ("ftp://user@host/...", and so
// for http and https), for
// messages and shown names; other text comes back unchanged.
std::string FtpAddressWithoutPassword(std::string_view url);

}  // namespace kvnet
