#pragma once
// A peer of the file port written from the protocol: a blocking socket, one
// line at a time. It may connect from another loopback address (127.0.0.2,
// ...), as a second machine would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "transport/message/md5.h"

namespace TSIP::testing {

class RawPeer {
 public:
  // `patienceMs` bounds each read: a hang guard, never a timing.
  // `receiveBuffer` (bytes; 0: the system's) is set before the connection
  // is made, so that the window it offers stays that small.
  explicit RawPeer(uint16_t port, const char* source = nullptr, int patienceMs = 20000, int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval patience{patienceMs / 1000, (patienceMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Up to and with the LF; what came before the connection ended or the
  // patience ran out, without LF.
  std::string ReadLine() {
    std::string line;
    char c;
    while (::recv(fd_, &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // Up to `count` bytes, fewer when the connection ends first.
  std::string ReadBytes(size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(fd_, bytes.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  // Every byte until the connection ends (an orderly close or a reset) or
  // the patience runs out: how many.
  size_t DrainCount() {
    char buffer[16384];
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got += static_cast<size_t>(n);
    }
  }
  // True when the server closed the connection (an orderly close or a
  // reset) before the patience ran out, without sending anything more.
  bool ClosedByServer() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
  }
  // Login and Password; answers the password's answer.
  std::string LogIn(const std::string& user, const std::string& password) {
    Send("Login " + user + "\n");
    const std::string challenge = ReadLine();
    if (challenge.rfind("210 ", 0) != 0) return challenge;
    const std::string nonce = challenge.substr(4, challenge.size() - 5);
    Send(std::string("Password ") + DigestOf(password.c_str(), nonce.c_str()).c_str() + "\n");
    return ReadLine();
  }
  // Login, Password and Bind; answers the last answer.
  std::string LogInAndBind(const std::string& user, const std::string& password, const std::string& guid) {
    const std::string answer = LogIn(user, password);
    if (answer != "200 OK\n") return answer;
    Send("Bind " + guid + "\n");
    return ReadLine();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace TSIP::testing
