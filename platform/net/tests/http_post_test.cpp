#include "platform/net/http_post.h"
#include "platform/net/tests/loopback_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A proxy set for the machine must not take the loopback requests.
const int kNoProxy = setenv("no_proxy", "*", 1);

// A one-connection HTTP server on a free loopback port: it records the
// request and sends a fixed answer (or nothing, to stand for a silent peer).
class TOneShotServer {
 public:
  explicit TOneShotServer(std::string answer, bool silent = false)
      : answer_(std::move(answer)), silent_(silent) {
    fd_ = kvnet::testing::BindLoopbackSocket(&port_);
    listen(fd_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TOneShotServer() {
    done_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string request;

 private:
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    std::string got;
    for (;;) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      auto end = got.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      auto cl = got.find("Content-Length: ");
      size_t want = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
      if (got.size() >= end + 4 + want) break;
    }
    request = got;
    if (silent_) {
      while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
    close(c);
  }
  std::string answer_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: a=1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpPost, SendsBodyAndHeadersAndReturnsTheAnswer) {
  TOneShotServer server(Answer("<ok/>"));
  kvnet::THttpRequest r;
  r.url = server.Url("/svc?WSDL");
  r.body = "<x>1</x>";
  r.headers = {"Content-Type: text/xml; charset=\"UTF-8\"", "SOAPAction: \"urn:a\""};
  r.proxy = "";
  const auto a = kvnet::HttpRequest(r);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<ok/>");
  EXPECT_EQ(a.contentType, "text/xml");
  ASSERT_EQ(a.setCookies.size(), 1u);
  EXPECT_EQ(a.setCookies[0], "a=1");
  EXPECT_NE(server.request.find("POST /svc?WSDL HTTP/1.1"), std::string::npos);
  EXPECT_NE(server.request.find("SOAPAction: \"urn:a\""), std::string::npos);
  EXPECT_NE(server.request.find("\r\n\r\n<x>1</x>"), std::string::npos);
}

TEST(HttpPost, AnswerBeyondTheLimitFailsClearly) {
  TOneShotServer server(Answer(std::string(5000, 'x')));
  kvnet::THttpRequest r;
  r.url = server.Url("/");
  r.maxAnswerBytes = 1000;
  const auto a = kvnet::HttpRequest(r);
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.tooLarge);
  EXPECT_TRUE(a.body.empty());
  EXPECT_NE(a.error.find("1000"), std::string::npos);
}

TEST(HttpPost, SilentPeerEndsAtTheTimeoutCap) {
  TOneShotServer server("", /*silent=*/true);
  kvnet::SetTimeoutCapMs(300);
  kvnet::THttpRequest r;
  r.url = server.Url("/");
  r.timeoutMs = 480000;
  const auto start = std::chrono::steady_clock::now();
  const auto a = kvnet::HttpRequest(r);
  kvnet::SetTimeoutCapMs(0);
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(HttpPost, RefusedConnectionCarriesTheLibrarysText) {
  int port;
  {
    TOneShotServer probe(Answer(""));
    port = std::stoi(probe.Url("").substr(17));
    kvnet::THttpRequest wake;
    wake.url = probe.Url("/");
    kvnet::HttpRequest(wake);
  }
  kvnet::THttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const auto a = kvnet::HttpRequest(r);
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.error.empty());
}

TEST(HttpPost, OnlyWebSchemesAreFollowed) {
  kvnet::THttpRequest r;
  r.url = "file:///etc/passwd";
  const auto a = kvnet::HttpRequest(r);
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.body.empty());
}

}  // namespace
