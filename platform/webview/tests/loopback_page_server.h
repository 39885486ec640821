// A small HTTP server on a free loopback port for the browser's tests: it
// answers every request for a known path with its page (404 otherwise) and
// records what was asked, POST bodies included.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TRecordedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

class TLoopbackPageServer {
 public:
  TLoopbackPageServer();
  ~TLoopbackPageServer();
  TLoopbackPageServer(const TLoopbackPageServer&) = delete;
  TLoopbackPageServer& operator=(const TLoopbackPageServer&) = delete;

  void AddPage(const std::string& path, const std::string& html);
  // Requests for `path` are read and never answered (a silent service).
  void AddSilentPage(const std::string& path);
  std::string Url(const std::string& path) const;
  std::vector<TRecordedRequest> Requests() const;

 private:
  void Serve();
  void Answer(int connection);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> silent_;
  std::vector<TRecordedRequest> requests_;
  std::thread thread_;
};
