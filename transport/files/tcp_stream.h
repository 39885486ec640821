#pragma once
// The few POSIX TCP calls the file data channel makes. Every wait is a poll
// that also watches a stop signal, so the owner of a worker can always end
// it and join it: no call here blocks beyond the owner's reach.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace TSIP {

// A file descriptor closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Set once, seen by every poll that waits on it; never reset. Its owner
// closes it once nothing waits on it any more (a transfer that ended keeps
// no descriptor); a Raise after that, from any thread, does nothing.
class StopSignal {
 public:
  StopSignal();
  void Raise();
  void Close();
  int Fd() const { return fd_.Get(); }
  // For a loop that never waits (a peer that takes or sends as fast as it
  // goes): it asks between its steps.
  bool Raised() const { return raised_.load(); }

 private:
  std::mutex mutex_;  // a Raise never writes to a number Close gave back
  UniqueFd fd_;
  std::atomic<bool> raised_{false};
};

// Waits without limit.
inline constexpr int kNoTimeout = -1;

// A listening stream socket on the IPv4 address (dotted text) and port;
// port 0 lets the system choose. Invalid when socket, bind or listen fails.
UniqueFd ListenTcp(const std::string& address, uint16_t port);
// The port a socket is bound to, 0 when unknown.
uint16_t LocalPort(int fd);

// A non-blocking connect to host:port, waited for with poll. Invalid when
// the host does not resolve, the connect fails, the stop signal is raised or
// `timeoutMs` passed.
UniqueFd ConnectTcp(const std::string& host, uint16_t port, const StopSignal& stop,
                    int timeoutMs = kNoTimeout);

// kReset: the peer aborted the connection (a peer that died, or closed
// with bytes it never read); kTimedOut: nothing moved for the whole wait.
enum class IoResult { kDone, kClosed, kReset, kStopped, kTimedOut, kFailed };

// Sends every byte, waiting while the peer's window is full (so a sender
// never queues more than the socket buffers hold). `idleMs` bounds each
// wait for room during which the socket's send queue did not shrink, not
// the whole send: on a link slower than the buffers, room comes long after
// the bytes began to leave.
IoResult SendAll(int fd, const void* data, size_t length, const StopSignal& stop,
                 int idleMs = kNoTimeout);
// Waits for at least one byte, at most `idleMs`; `received` is set on kDone.
IoResult ReceiveSome(int fd, void* buffer, size_t capacity, size_t* received,
                     const StopSignal& stop, int idleMs = kNoTimeout);
// Sleeps `ms` unless the stop signal comes first (false then).
bool PauseUnlessStopped(const StopSignal& stop, int ms);

// The bytes the socket still holds to send: not yet sent, or sent and not
// yet acknowledged by the peer. 0 when unknown.
size_t QueuedToSend(int fd);
// How often a wait looks whether the send queue shrank.
inline constexpr int kQueueLookMs = 1000;

// Closes the connection so that nothing more reaches the peer: what the
// socket still held to send is dropped, and the peer gets a reset instead of
// the rest and an orderly end.
void AbortConnection(UniqueFd& socket);

}  // namespace TSIP
