#pragma once
// Downloads of one file by FTP (and, into a file, by HTTP or HTTPS) through
// libcurl, on the caller's thread.
// A transfer that receives no byte for the stall limit (60 s unless a test
// sets another) gives up, so a peer that stops sending never holds the
// caller for ever; the connection itself has the same bound. Proxies come
// from the environment (ftp_proxy, no_proxy), as libcurl reads them.
#include <functional>
#include <string>
#include <string_view>

namespace kvnet {

struct TFtpResult {
  bool ok = false;
  std::string error;  // libcurl's text, or what failed locally
  int curlCode = 0;
};

// Hands the file's bytes, in order, to `sink`; a sink that answers false
// stops the transfer (a failure). `url` is an "ftp://" address with its
// user name and password (if any) percent-encoded.
TFtpResult FtpDownload(const std::string& url, const std::function<bool(const char*, size_t)>& sink);

// Downloads into `path`: the bytes go to a new file beside it that is
// renamed to `path` only once the transfer is complete, so a failed or
// stalled transfer leaves neither a partial file nor a changed `path`.
TFtpResult FtpDownloadToFile(const std::string& url, const std::string& path);

// True for an address this process downloads: "http://", "https://" or
// "ftp://" (ASCII case ignored). Local files ("file://", paths) are not.
bool IsDownloadAddress(std::string_view url);

// As FtpDownloadToFile, for any download address. HTTP redirects are
// followed (up to 5, to http and https only); an HTTP answer with a status
// of 400 or above is a failure and leaves no file. Any other address
// fails before a connection is made.
TFtpResult DownloadToFile(const std::string& url, const std::string& path);

// The stall limit in seconds (at least 1); tests shorten it.
void SetFtpStallLimitSeconds(long seconds);
long FtpStallLimitSeconds();

// An address with the password taken out ("ftp://user@host/...", and so
// for http and https), for
// messages and shown names; other text comes back unchanged.
std::string FtpAddressWithoutPassword(std::string_view url);

}  // namespace kvnet
