#pragma once
// Machines flooding the file port with connections that never say a word
// (or only a first line given, such as a Login of nobody's):
// each source address holds its count of connections, and one the server
// closes is opened again from the same address, as a flooding machine keeps
// its hold. Both ends of every connection live in the test's process, so
// the test raises its descriptor limit first (EnsureOpenFiles).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TSIP::testing {

// Raises the soft limit on open descriptors to `needed` when it is lower
// (within the hard limit); false when the process cannot have that many.
inline bool EnsureOpenFiles(rlim_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
  limit.rlim_cur = needed;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class SilentConnections {
 public:
  SilentConnections(uint16_t port, const std::vector<std::string>& sources, size_t perSource,
                    std::string firstLine = {})
      : port_(port), firstLine_(std::move(firstLine)) {
    for (const auto& source : sources) {
      for (size_t i = 0; i < perSource; ++i) held_.push_back({source, Open(source)});
    }
    thread_ = std::thread([this] { Hold(); });
  }
  ~SilentConnections() {
    stop_ = true;
    thread_.join();
    for (const auto& connection : held_) ::close(connection.fd);
  }
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;

  // Connections the server closed and the flood opened again.
  size_t Reopened() const { return reopened_; }

 private:
  struct Held {
    std::string source;
    int fd;
  };

  // A non-blocking connect: with a full backlog it completes later, or
  // fails and is opened again.
  int Open(const std::string& source) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (!firstLine_.empty()) {
      pollfd connected{fd, POLLOUT, 0};
      if (::poll(&connected, 1, 1000) == 1)
        ::send(fd, firstLine_.data(), firstLine_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return fd;
  }

  // A closed connection shows as readable (its end of file) or as an
  // error; it is opened again after a short pause, so that the flood keeps
  // its count without spinning.
  void Hold() {
    std::vector<pollfd> fds(held_.size());
    while (!stop_) {
      for (size_t i = 0; i < held_.size(); ++i) fds[i] = {held_[i].fd, POLLIN, 0};
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      bool reopened = false;
      for (size_t i = 0; i < held_.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char byte;
        const ssize_t n = ::recv(held_[i].fd, &byte, 1, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
        ::close(held_[i].fd);
        held_[i].fd = Open(held_[i].source);
        ++reopened_;
        reopened = true;
      }
      if (reopened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  uint16_t port_;
  std::string firstLine_;
  std::vector<Held> held_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reopened_{0};
  std::thread thread_;
};

}  // namespace TSIP::testing
