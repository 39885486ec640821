// WM_COPYDATA between processes. A window that publishes its title listens
// on a Unix-domain socket in the user's private run folder; another process
// of the same user finds the window by that title and hands it a request
// (dwData and cbData bytes). The request reaches the window as WM_COPYDATA
// by SendMessage, so its procedure runs on the window's own thread, and the
// procedure's answer goes back to the sender.
//
// The run folder: $KV_RUN_DIR when set, else $XDG_RUNTIME_DIR/korvel, else
// /tmp/korvel-UID. It is made with mode 0700 and refused when it belongs to
// another user or is open to others, so no other account can reach a window
// or put a socket in its place. Connections from another user are refused
// too (peer credentials).
//
// On the wire (host byte order, one machine): "KVCD", dwData as 8 bytes,
// cbData as 4 bytes, then cbData bytes; the answer is the LRESULT as 8
// bytes. A request longer than kMaxCopyDataBytes, one that ends before its
// cbData bytes came, or one not whole 5 s after the listener took its
// connection (however its bytes trickle in), never reaches the window: the
// connection is closed without an answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui_types.h"

namespace kvui {

inline constexpr DWORD kMaxCopyDataBytes = 1u << 20;

// The run folder, made when missing; false with a reason when it cannot be
// made or is not private.
bool CopyDataRunFolder(std::string* folder, std::string* error);

// Publishes a window's title for as long as it lives. Stop (or the
// destructor) on the window's thread: requests under way are answered
// first, the socket file goes.
class TCopyDataListener {
 public:
  TCopyDataListener() = default;
  ~TCopyDataListener() { Stop(); }
  TCopyDataListener(const TCopyDataListener&) = delete;
  TCopyDataListener& operator=(const TCopyDataListener&) = delete;

  // False with a reason (no run folder, a title too long for a socket
  // name, no socket). Publishing again first stops the earlier one.
  bool Publish(HWND hwnd, const std::string& title, std::string* error);
  void Stop();
  bool IsPublished() const { return listen_fd_ >= 0; }
  const std::string& SocketPath() const { return path_; }
  // Requests handed to the window, and requests refused before it.
  uint32_t Delivered() const { return delivered_.load(); }
  uint32_t Refused() const { return refused_.load(); }

 private:
  void Run();
  void Serve(int fd);

  HWND hwnd_ = nullptr;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<uint32_t> delivered_{0};
  std::atomic<uint32_t> refused_{0};
};

// Sends the request to each published window of that title in turn until
// one answers non-zero, and answers that; 0 when none does or none is
// published. `timeout_ms` bounds each window's answer.
LRESULT SendCopyDataToTitle(const std::string& title, const COPYDATASTRUCT& data, uint32_t timeout_ms);

// The raw request of the wire form above, written to one published socket
// as given: tests and the fuzz target use it to send malformed requests.
// Answers the window's answer, or -1 when the connection closed without one.
int64_t SendRawCopyDataRequest(const std::string& socket_path, const void* bytes, size_t size,
                               uint32_t timeout_ms);
// The published sockets of a title, in name order.
std::vector<std::string> PublishedSockets(const std::string& title);

}  // namespace kvui
