#include "transport/files/file_port_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "transport/files/file_port_connection.h"
#include "transport/files/file_port_places.h"

namespace TSIP {

std::optional<uint16_t> FilePortOfOption(const std::string& option) {
  if (option.empty()) return kDefaultFilePort;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(option.c_str(), &end, 10);
  if (errno != 0 || end == option.c_str() || *end != '\0' || value < 0 || value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

TSIPFileListener::TSIPFileListener(Options options)
    : options_(std::move(options)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void TSIPFileListener::EndLoginsOf(const std::string& user) {
  {
    std::lock_guard lock(endedMutex_);
    endedUsers_.push_back(user);
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

std::vector<std::string> TSIPFileListener::TakeEndedUsers() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
  std::lock_guard lock(endedMutex_);
  std::vector<std::string> users;
  users.swap(endedUsers_);
  return users;
}

TSIPFileListener::~TSIPFileListener() {
  stop_.Raise();
  if (thread_.joinable()) thread_.join();
}

bool TSIPFileListener::Start() {
  if (thread_.joinable()) return true;
  listenSocket_ = ListenTcp(options_.address, options_.port);
  if (!listenSocket_.Valid()) return false;
  port_ = LocalPort(listenSocket_.Get());
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TSIPFileListener::Run() {
  TSIPFilePortPlaces places(options_);
  auto& connections = places.All();
  char buffer[4096];
  // After an accept that failed for want of descriptors or memory, the
  // backlog is left alone for a moment rather than polled in a tight loop.
  FilePortClock::time_point acceptAgain{};
  for (;;) {
    const FilePortClock::time_point now = FilePortClock::now();
    std::vector<pollfd> fds;
    fds.push_back({stop_.Fd(), POLLIN, 0});
    const bool accepting = now >= acceptAgain;
    fds.push_back({accepting ? listenSocket_.Get() : -1, POLLIN, 0});
    // A login that waits (for its check, or for a place to answer a right
    // password) is not read on meanwhile, and asks again in a moment.
    bool loginsWait = false;
    for (const auto& connection : connections) {
      loginsWait = loginsWait || connection->login.Waiting();
      fds.push_back({connection->fd.Get(), static_cast<short>(connection->login.Waiting() ? POLLRDHUP : POLLIN), 0});
    }
    fds.push_back({wake_.Get(), POLLIN, 0});
    int timeout = places.PollTimeout(now);
    if (loginsWait) timeout = timeout < 0 ? kCheckRetryMs : std::min(timeout, kCheckRetryMs);
    if (!accepting) {
      const int pause = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(acceptAgain - now).count());
      timeout = timeout < 0 ? pause : std::min(timeout, pause);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;

    // Before any line is read: a login that a changed password or an ended
    // right made stale binds nothing from here on.
    if (fds.back().revents) {
      for (const std::string& user : TakeEndedUsers()) {
        for (const auto& connection : connections) {
          if (!connection->Over() && connection->login.Authenticated() && connection->login.User() == user)
            connection->userEnded = true;
        }
      }
    }

    // Read first, so that a connection gone or answered is not waited for.
    std::vector<TSIPFilePortConnection*> waiting;
    for (size_t i = 0; i < connections.size(); ++i) {
      TSIPFilePortConnection& connection = *connections[i];
      if (connection.Over()) continue;  // gave way to another meanwhile
      if (connection.login.Waiting()) {
        if (fds[i + 2].revents) {
          connection.expired = true;  // gone while its login waited
        } else {
          waiting.push_back(&connection);
        }
        continue;
      }
      if (!fds[i + 2].revents) continue;
      if (connection.AtDoor()) {
        places.Knock(connection, FilePortClock::now());
        continue;
      }
      const ssize_t n = ::recv(connection.fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        connection.login.ConnectionClosed();
        continue;
      }
      connection.Input(buffer, static_cast<size_t>(n));
      if (!connection.Over()) places.Named(connection);
    }
    // Those that wait ask again, in the order they came.
    for (TSIPFilePortConnection* connection : waiting) {
      if (connection->Over()) continue;
      connection->Resume();
      if (!connection->Over()) places.Named(*connection);
    }
    places.Expire(FilePortClock::now());
    places.RemoveOver();

    if (accepting && fds[1].revents) {
      // A batch at a time, so that a storm of connections cannot keep the
      // logins under way from being read.
      constexpr size_t kAcceptsAPass = 64;
      for (size_t taken = 0; taken < kAcceptsAPass; ++taken) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd accepted(::accept4(listenSocket_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted.Valid()) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            acceptAgain = FilePortClock::now() + std::chrono::milliseconds(100);
          break;
        }
        places.Add(std::move(accepted), ntohl(peer.sin_addr.s_addr), FilePortClock::now());
      }
      places.RemoveOver();
    }
  }
}

}  // namespace TSIP
