/*
 * Serves HTTP from one background thread, one connection at a time. The constructor binds, listens
 * and starts Serve, which accepts a connection and hands it to Answer to read, record and reply.
 * The pages, silent paths and recorded requests are shared with the test's thread under mutex_.
 * The atomic stopping_ ends the loops, so the destructor can join the thread.
 */
#include "platform/webview/tests/loopback_page_server.h"
#include "platform/net/tests/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// The key begins with a line end, so a name matches only at the start of a header line, in either
// case. The head must keep its last "\r\n", which ends the value. A missing header gives an empty
// string.
std::string HeaderValue(const std::string& head, const char* name) {
  const std::string key = std::string("\r\n") + name + ":";
  for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos; at += 2) {
    if (strncasecmp(head.c_str() + at, key.c_str(), key.size()) != 0) continue;
    size_t start = at + key.size();
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
  }
  return "";
}

}  // namespace

TLoopbackPageServer::TLoopbackPageServer() {
  fd_ = kvnet::testing::BindLoopbackSocket(&port_);
  listen(fd_, 16);
  thread_ = std::thread([this] { Serve(); });
}

TLoopbackPageServer::~TLoopbackPageServer() {
  stopping_ = true;
  // Join before closing, as the thread still polls fd_ until it sees the flag.
  thread_.join();
  close(fd_);
}

void TLoopbackPageServer::AddPage(const std::string& path, const std::string& html) {
  std::lock_guard lock(mutex_);
  pages_[path] = html;
}

void TLoopbackPageServer::AddSilentPage(const std::string& path) {
  std::lock_guard lock(mutex_);
  silent_.push_back(path);
}

std::string TLoopbackPageServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TRecordedRequest> TLoopbackPageServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TLoopbackPageServer::Serve() {
  while (!stopping_) {
    pollfd waiting{fd_, POLLIN, 0};
    // The 20 ms limit bounds how long a stop request goes unnoticed.
    if (poll(&waiting, 1, 20) <= 0) continue;
    const int connection = accept(fd_, nullptr, nullptr);
    if (connection < 0) continue;
    Answer(connection);
    close(connection);
  }
}

void TLoopbackPageServer::Answer(int connection) {
  std::string got;
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t wanted = 0;
  // A request may come in pieces, so reading goes on until head and body are complete; two seconds
  // without data abandon it.
  while (!stopping_) {
    pollfd waiting{connection, POLLIN, 0};
    if (poll(&waiting, 1, 2000) <= 0) return;
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    got.append(buffer, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = got.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      const std::string length = HeaderValue(got.substr(0, head_end + 2), "Content-Length");
      wanted = length.empty() ? 0 : std::stoul(length);
    }
    // With head_end 100 and a Content-Length of 20, 124 bytes are needed.
    if (got.size() >= head_end + 4 + wanted) break;
  }
  if (head_end == std::string::npos) return;
  TRecordedRequest request;
  const std::string head = got.substr(0, head_end + 2);
  const size_t space = head.find(' ');
  request.method = head.substr(0, space);
  // "POST /settings HTTP/1.1" has spaces at 4 and 14, which gives the nine characters "/settings".
  request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  request.content_type = HeaderValue(head, "Content-Type");
  request.body = got.substr(head_end + 4, wanted);
  std::string page;
  bool found = false;
  bool silent = false;
  {
    // Recorded before any answer, so a test can see a silent request too. The lock ends before the
    // wait and the send, which would otherwise block Requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    silent = std::find(silent_.begin(), silent_.end(), request.path) != silent_.end();
    auto it = pages_.find(request.path);
    if (it != pages_.end()) {
      page = it->second;
      found = true;
    }
  }
  while (silent && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (silent) return;
  const std::string answer = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  // MSG_NOSIGNAL keeps a client that has already gone from ending the process with SIGPIPE.
  send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}
