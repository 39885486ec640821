/*
 * Wraps IPv4 TCP sockets for workers that must be stoppable while they wait. Sends and receives
 * try the socket first and poll only when it would block, always together with the stop signal's
 * descriptor, so raising the signal ends a wait at once. Poll outcomes are turned into an IoResult
 * for the caller. Descriptors are held by UniqueFd, which lets the early returns give up a
 * half-made socket without a close of their own.
 */
#include "transport/files/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace TSIP {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Must not be given the descriptor it already holds: that would be closed and then kept.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Nothing here reads the counter back, so once raised the descriptor stays readable and later
// waits end at once too. The lock keeps Close from closing the descriptor between the check and
// the write, when its number could already belong to another file.
void StopSignal::Raise() {
  raised_ = true;
  std::lock_guard lock(mutex_);
  if (!fd_.Valid()) return;
  const uint64_t one = 1;
  // The counter only has to become non-zero; a full counter already is.
  [[maybe_unused]] const ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

void StopSignal::Close() {
  std::lock_guard lock(mutex_);
  fd_.Reset();
}

namespace {

enum class Ready { kReady, kStopped, kTimedOut, kFailed };

// Waits until fd shows `events`, the stop signal is raised or `timeoutMs`
// passed (kNoTimeout: never). An interrupted poll waits again in full,
// which only lengthens a timeout meant to catch a silent peer.
Ready WaitFor(int fd, short events, const StopSignal& stop, int timeoutMs = kNoTimeout) {
  pollfd fds[2] = {{fd, events, 0}, {stop.Fd(), POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::kFailed;
    }
    if (n == 0) return Ready::kTimedOut;
    // Looked at first, so a stop wins over a socket that is ready at the same moment.
    if (fds[1].revents) return Ready::kStopped;
    // Errors and hang-ups count as ready too; the caller's next socket call finds out which it
    // was.
    if (fds[0].revents) return Ready::kReady;
  }
}

// Waits for room to send, as long as the send queue keeps shrinking: the
// idle time counts from the last look that found it shorter.
Ready WaitForRoom(int fd, const StopSignal& stop, int idleMs) {
  // Without a time limit there is no idle time to extend, so the queue need not be watched.
  if (idleMs < 0) return WaitFor(fd, POLLOUT, stop, idleMs);
  using Clock = std::chrono::steady_clock;
  auto moved = Clock::now();
  size_t queued = QueuedToSend(fd);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(moved + std::chrono::milliseconds(idleMs) - Clock::now());
    if (left.count() <= 0) return Ready::kTimedOut;
    // Waits in short slices, because a slow link can drain the queue for a while before poll
    // reports room. With an idle time of 30000 ms, a shorter queue seen at 20000 ms moves the
    // deadline to 50000 ms.
    const Ready ready = WaitFor(fd, POLLOUT, stop, static_cast<int>(std::min<int64_t>(left.count(), kQueueLookMs)));
    if (ready != Ready::kTimedOut) return ready;
    const size_t now = QueuedToSend(fd);
    if (now < queued) moved = Clock::now();
    queued = now;
  }
}

IoResult FromReady(Ready ready) {
  return ready == Ready::kStopped ? IoResult::kStopped
         : ready == Ready::kTimedOut ? IoResult::kTimedOut
                                     : IoResult::kFailed;
}

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  // A numeric address needs no lookup. A name goes through getaddrinfo, which blocks and does not
  // watch the stop signal; its first IPv4 result is taken.
  if (::inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

}  // namespace

// Takes a numeric address only. With port 0 the system picks a free port, which LocalPort then
// tells. Empty on failure.
UniqueFd ListenTcp(const std::string& address, uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return UniqueFd();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return UniqueFd();
  // Lets a restarted process bind the port while old connections from it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
  if (::listen(fd.Get(), SOMAXCONN) != 0) return UniqueFd();
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

UniqueFd ConnectTcp(const std::string& host, uint16_t port, const StopSignal& stop, int timeoutMs) {
  sockaddr_in remote{};
  if (port == 0 || !ResolveIpv4(host, port, &remote)) return UniqueFd();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return UniqueFd();
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    if (errno != EINPROGRESS) return UniqueFd();
    if (WaitFor(fd.Get(), POLLOUT, stop, timeoutMs) != Ready::kReady) return UniqueFd();
    // Writable only means that the attempt is over; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return UniqueFd();
  }
  return fd;
}

// True only when the whole pause passed; a stop or a failed poll gives false. An interrupted poll
// starts the pause again in full.
bool PauseUnlessStopped(const StopSignal& stop, int ms) {
  pollfd stopFd{stop.Fd(), POLLIN, 0};
  for (;;) {
    const int n = ::poll(&stopFd, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

// Done means the kernel took every byte, not that the peer has them. On any other result part of
// the data may have left, and the caller is not told how much. A raised stop is noticed only once
// the socket has no room.
IoResult SendAll(int fd, const void* data, size_t length, const StopSignal& stop, int idleMs) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Ready ready = WaitForRoom(fd, stop, idleMs);
      if (ready != Ready::kReady) return FromReady(ready);
      continue;
    }
    // MSG_NOSIGNAL makes a closed connection show up here as EPIPE instead of a SIGPIPE, which
    // would end the process by default.
    if (n < 0 && errno == EPIPE) return IoResult::kClosed;
    return n < 0 && errno == ECONNRESET ? IoResult::kReset : IoResult::kFailed;
  }
  return IoResult::kDone;
}

// Returns after the first bytes, however few, and sets `received` only with kDone. The capacity
// must not be 0, since a read of 0 bytes is taken for the peer's close.
IoResult ReceiveSome(int fd, void* buffer, size_t capacity, size_t* received,
                     const StopSignal& stop, int idleMs) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
      *received = static_cast<size_t>(n);
      return IoResult::kDone;
    }
    if (n == 0) return IoResult::kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const Ready ready = WaitFor(fd, POLLIN, stop, idleMs);
      if (ready != Ready::kReady) return FromReady(ready);
      continue;
    }
    return errno == ECONNRESET ? IoResult::kReset : IoResult::kFailed;
  }
}

// On a TCP socket this counts bytes the peer has not acknowledged, including those already sent,
// so a shrinking number shows that data is arriving. A failed query reads as 0.
size_t QueuedToSend(int fd) {
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

void AbortConnection(UniqueFd& socket) {
  if (!socket.Valid()) return;
  // A zero linger turns the close into a reset that drops the send queue.
  const linger now{1, 0};
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  socket.Reset();
}

}  // namespace TSIP
