#include "transport/files/file_port_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "transport/files/file_login.h"
#include "transport/files/file_transfer.h"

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

// One accepted connection while its login runs.
struct TSIPFileListener::Connection final : IFileLoginHost {
  Connection(UniqueFd socket, const PasswordLookup& passwords, const void* owner)
      : fd(std::move(socket)), passwords(passwords), owner(owner), login(*this) {
    login.StartAccepting();
  }
  ~Connection() override {
    if (!bound) return;
    if (fd.Valid()) bound->ReleaseBind();
    bound->Release();
  }

  void WriteLine(const std::string& line) override {
    // Answers are a few bytes on a connection that has sent us a line; a
    // peer that does not read them is dropped rather than waited for,
    // since one thread serves every login.
    const ssize_t n = ::send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(line.size())) broken = true;
  }
  bool CanCheckPasswords() const override { return static_cast<bool>(passwords); }
  bool GetUserPassword(const std::string& user, std::string& password) override {
    return passwords(user, password);
  }
  bool BindTransfer(const std::string& guid, const std::string& user) override {
    // A receiver waiting for its sender, or a sender waiting for its
    // addressee: either way only the transfer's own peer user may bind it.
    TSIPFileTransfer* transfer = TSIPFileTransfer::FindWaiting(guid, owner);
    if (!transfer) return false;
    if (!transfer->ClaimForBind(user)) {
      transfer->Release();
      return false;
    }
    bound = transfer;
    return true;
  }
  void LoginFinished(int result) override { outcome = result; }

  UniqueFd fd;
  const PasswordLookup& passwords;
  const void* owner;
  TSIPFileLogin login;
  TSIPFileTransfer* bound = nullptr;
  int outcome = 0;
  bool broken = false;
};

TSIPFileListener::TSIPFileListener(Options options) : options_(std::move(options)) {}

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
  std::vector<std::unique_ptr<Connection>> connections;
  char buffer[4096];
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({stop_.Fd(), POLLIN, 0});
    const bool accepting = connections.size() < kMaxPendingLogins;
    fds.push_back({accepting ? listenSocket_.Get() : -1, POLLIN, 0});
    for (const auto& connection : connections) fds.push_back({connection->fd.Get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;

    for (size_t i = 0; i < connections.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      Connection& connection = *connections[i];
      const ssize_t n = ::recv(connection.fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        connection.login.ConnectionClosed();
        continue;
      }
      const size_t used = connection.login.Input(buffer, static_cast<size_t>(n));
      if (connection.login.Finished() && connection.outcome == TSIPFileLogin::kReady &&
          connection.bound && !connection.broken) {
        // What followed the Bind line in this read belongs to the data phase.
        connection.bound->AttachConnection(std::move(connection.fd), buffer + used,
                                           static_cast<size_t>(n) - used);
      }
    }
    std::erase_if(connections, [](const std::unique_ptr<Connection>& connection) {
      return connection->login.Finished() || connection->broken || !connection->fd.Valid();
    });

    if (accepting && fds[1].revents) {
      UniqueFd accepted(::accept4(listenSocket_.Get(), nullptr, nullptr,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (accepted.Valid())
        connections.push_back(std::make_unique<Connection>(std::move(accepted), options_.passwords,
                                                                 options_.owner));
    }
  }
}

}  // namespace TSIP
