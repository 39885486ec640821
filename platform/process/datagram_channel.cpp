#include "platform/process/datagram_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kv::process {
namespace {

static_assert(sizeof(sockaddr_un{}.sun_path) == kMaxSocketPathLength + 1);

bool MakeAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  if (path.empty()) {
    *error = "no socket path given";
    return false;
  }
  if (path.size() > kMaxSocketPathLength) {
    *error = "the socket path " + path + " is " + std::to_string(path.size()) +
             " bytes long; a socket address holds at most " + std::to_string(kMaxSocketPathLength) +
             " (choose a shorter temporary folder, e.g. TMPDIR=/tmp)";
    return false;
  }
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderIsPrivate(const std::string& folder, std::string* error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    *error = "cannot use the folder " + folder + " for a channel: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *error = "the folder " + folder + " (mode " + mode +
             ") is not this user's own: a channel needs a folder closed to others (0700)";
    return false;
  }
  return true;
}

int NewSocket(std::string* error) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) *error = std::string("cannot make a datagram socket: ") + std::strerror(errno);
  return fd;
}

}  // namespace

DatagramChannel::DatagramChannel(DatagramChannel&& other) noexcept { *this = std::move(other); }

DatagramChannel& DatagramChannel::operator=(DatagramChannel&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    held_ = std::move(other.held_);
    other.held_.clear();
  }
  return *this;
}

DatagramChannel::~DatagramChannel() { Close(); }

bool DatagramChannel::Bind(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address, error) || !FolderIsPrivate(FolderOf(path), error)) return false;
  const int fd = NewSocket(error);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int reason = errno;
    ::close(fd);
    *error = "cannot bind a channel at " + path + ": " +
             (reason == EADDRINUSE ? std::string("the name exists already") : std::strerror(reason));
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void DatagramChannel::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
  held_.clear();
}

void DatagramChannel::Pull(size_t limit) {
  if (fd_ < 0) return;
  while (held_.size() < limit) {
    const ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;  // nothing waits (EAGAIN) or the socket failed: nothing to take
    }
    std::vector<uint8_t> message(static_cast<size_t>(size));
    // An empty datagram carries nothing and is taken out here; left in
    // place it would read as "no message" and hide every one behind it.
    ssize_t got;
    do {
      got = ::recv(fd_, message.data(), message.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return;
    if (got > 0) held_.push_back(std::move(message));
  }
}

size_t DatagramChannel::NextMessageSize() {
  if (held_.empty()) Pull(1);
  return held_.empty() ? 0 : held_.front().size();
}

size_t DatagramChannel::WaitingCount() {
  Pull(kMaxHeld);
  return held_.size();
}

bool DatagramChannel::WaitForMessage(std::chrono::milliseconds timeout) {
  if (NextMessageSize() > 0) return true;
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    // An empty datagram wakes the poll too but is no message.
    if (NextMessageSize() > 0) return true;
  }
}

DatagramChannel::ReadResult DatagramChannel::Read(void* buffer, size_t capacity) {
  if (held_.empty()) Pull(1);
  if (held_.empty()) return {};
  std::vector<uint8_t> message = std::move(held_.front());
  held_.pop_front();
  if (message.size() > capacity) return {ReadResult::kDropped, message.size()};
  std::memcpy(buffer, message.data(), message.size());
  return {ReadResult::kRead, message.size()};
}

DatagramSender::DatagramSender(DatagramSender&& other) noexcept { *this = std::move(other); }

DatagramSender& DatagramSender::operator=(DatagramSender&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DatagramSender::~DatagramSender() { Close(); }

bool DatagramSender::Connect(const std::string& path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address, error)) return false;
  const int fd = NewSocket(error);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = "no channel is bound at " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool DatagramSender::Send(const void* data, size_t size, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (fd_ < 0) {
    *error = "the sender is not connected";
    return false;
  }
  for (;;) {
    if (::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) return true;
    if (errno == EINTR) continue;
    *error = std::string("cannot send a message of ") + std::to_string(size) + " bytes: " + std::strerror(errno);
    return false;
  }
}

void DatagramSender::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kv::process
