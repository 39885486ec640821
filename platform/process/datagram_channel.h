// The message channel between a session and the engine program it starts:
// the session binds a Unix datagram socket at a path in its run folder, the
// program sends one datagram per message to that path. Datagrams keep
// their boundaries and order, and a full queue makes the sender wait
// instead of losing a message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kv::process {

// What a socket address can hold: sun_path has 108 bytes, one of them
// the terminator.
constexpr size_t kMaxSocketPathLength = 107;

// The receiving side, owned by the session. Move-only; closing removes the
// socket file.
class DatagramChannel {
 public:
  DatagramChannel() = default;
  DatagramChannel(DatagramChannel&& other) noexcept;
  DatagramChannel& operator=(DatagramChannel&& other) noexcept;
  DatagramChannel(const DatagramChannel&) = delete;
  DatagramChannel& operator=(const DatagramChannel&) = delete;
  ~DatagramChannel();

  // Binds the socket at `path`. The folder that holds it must belong to
  // this user and be closed to everybody else (mode 0700), since anyone
  // who can reach the socket file can send to it. Fails with a sentence in
  // `error` for a path longer than kMaxSocketPathLength bytes, an open or
  // foreign folder, or a path that exists already.
  bool Bind(const std::string& path, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Closes the socket and removes its file; messages not read are lost.
  void Close();

  // Size of the next message, 0 when none waits. Never blocks.
  size_t NextMessageSize();
  // Number of messages waiting. Never blocks. Messages are moved from the
  // socket into the channel as they are counted, which also lets a waiting
  // sender go on; at most kMaxHeld messages are held, so the count stops
  // there while the sender still has more.
  size_t WaitingCount();
  static constexpr size_t kMaxHeld = 4096;

  // Waits up to `timeout` for a message; true when one waits. A reader
  // that would sleep while nothing waits wakes here as soon as one comes.
  bool WaitForMessage(std::chrono::milliseconds timeout);

  struct ReadResult {
    enum Status { kNone, kRead, kDropped } status = kNone;
    // The message's size, also for a dropped one.
    size_t size = 0;
  };
  // Takes the next message. It is copied into `buffer` when it fits in
  // `capacity` bytes (kRead); a longer one is taken out and thrown away
  // (kDropped), so it can never overrun the buffer or block the channel.
  // Never blocks: kNone when nothing waits.
  ReadResult Read(void* buffer, size_t capacity);

 private:
  // Moves waiting datagrams from the socket into `held_`, up to `limit`.
  void Pull(size_t limit);

  int fd_ = -1;
  std::string path_;
  std::deque<std::vector<uint8_t>> held_;
};

// The sending side, used by the engine program.
class DatagramSender {
 public:
  DatagramSender() = default;
  DatagramSender(DatagramSender&& other) noexcept;
  DatagramSender& operator=(DatagramSender&& other) noexcept;
  DatagramSender(const DatagramSender&) = delete;
  DatagramSender& operator=(const DatagramSender&) = delete;
  ~DatagramSender();

  // Connects to the channel bound at `path`; fails with a sentence in
  // `error` when the path is too long or nothing is bound there.
  bool Connect(const std::string& path, std::string* error);
  // Sends one message, waiting while the receiver's queue is full. Fails
  // when the receiver has gone or the message is larger than a datagram
  // may be.
  bool Send(const void* data, size_t size, std::string* error);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace kv::process
