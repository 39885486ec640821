#include "transport/files/file_port_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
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

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// One accepted connection while its login runs.
struct TSIPFileListener::Connection final : IFileLoginHost {
  Connection(UniqueFd socket, uint32_t source, const Options& options)
      : fd(std::move(socket)), source(source), passwords(options.passwords), owner(options.owner),
        options(options), login(*this) {
    login.StartAccepting();
  }
  ~Connection() override {
    if (waiter != 0) options.limiter->Withdraw(waiter);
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
  bool MayCheckPassword(const std::string& user) override {
    if (options.limiter == nullptr) return true;
    const uint64_t now = Now();
    return now >= retryAt && options.limiter->MayCheck(&waiter, htonl(source), user, now, &retryAt);
  }
  void PasswordAccepted(const std::string& user) override {
    if (options.limiter != nullptr) options.limiter->Succeeded(htonl(source), user, Now());
  }
  void LoginRefused(const std::string& user, const char* why, bool checked) override {
    if (options.refused) options.refused(htonl(source), user, why, checked);
  }
  uint64_t Now() const {
    if (options.clock) return options.clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  }

  // Feeds what was read to the login; what follows a login that must wait
  // for its check is kept until it may go on, and what follows a Bind goes
  // to the transfer.
  void Input(const char* data, size_t length) {
    const size_t used = login.Input(data, length);
    if (login.Waiting()) {
      unread.assign(data + used, length - used);
    } else if (login.Finished() && outcome == TSIPFileLogin::kReady && bound && !broken) {
      bound->AttachConnection(std::move(fd), data + used, length - used);
    }
  }
  // A login whose check waited asks again, and reads on what it kept.
  void Resume() {
    login.Resume();
    if (login.Waiting()) return;
    const std::string kept = std::move(unread);
    unread.clear();
    if (!kept.empty()) Input(kept.data(), kept.size());
  }

  // Done with, one way or another: the listener lets it go.
  bool Over() const { return login.Finished() || broken || expired || !fd.Valid(); }

  // What a waiting connection has sent, judged without reading it (its
  // bytes stay queued for its login): nothing yet, or a first line that is
  // a Login. A connection its peer closed has nothing more to send either.
  bool SentNothing() {
    if (spoke) return false;
    char byte;
    const ssize_t n = ::recv(fd.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) spoke = true;
    return n <= 0;
  }
  bool SentLoginLine() {
    if (SentNothing()) return false;
    char bytes[TSIPLineParser::kLineCapacity];
    const ssize_t n = ::recv(fd.Get(), bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return false;
    TSIPLineParser parser;
    size_t consumed = 0;
    return parser.Parse(bytes, static_cast<size_t>(n), &consumed) == TSIPLineParser::kLine &&
           strcasecmp(parser.Command().c_str(), "login") == 0;
  }

  UniqueFd fd;
  uint32_t source;  // the peer's IPv4 address
  Clock::time_point deadline{};
  const PasswordLookup& passwords;
  const void* owner;
  const Options& options;
  TSIPFileLogin login;
  uint64_t waiter = 0;   // its number with the limiter while its check waits
  uint64_t retryAt = 0;  // and when to ask it again
  std::string unread;   // what followed the line whose check waits
  TSIPFileTransfer* bound = nullptr;
  int outcome = 0;
  bool broken = false;
  bool expired = false;  // its deadline passed, or it closed while waiting
  bool spoke = false;    // it sent something while waiting
  bool admitted = false;  // taken from the waiting ones to be served
};

// The connections of the file port before their logins complete: those
// served (read, answered, with a deadline) and those waiting for a slot,
// counted by the address they came from. Addresses take turns at the slots,
// so that one address's queue never delays another's; within an address, a
// connection that has sent something goes before one that has sent nothing.
class TSIPFileListener::Logins {
 public:
  explicit Logins(const Options& options) : options_(options) {}

  std::vector<std::unique_ptr<Connection>>& Served() { return served_; }
  std::deque<std::unique_ptr<Connection>>& Waiting() { return waiting_; }

  // A new connection always joins the waiting ones. Beyond its address's
  // places, that address's oldest connection that has sent nothing gives
  // way; beyond all places, that of the address holding the most. A
  // connection whose first line is a Login is never closed for a bound on
  // its address.
  void Add(UniqueFd socket, uint32_t source) {
    ++counts_[source].waiting;
    waiting_.push_back(std::make_unique<Connection>(std::move(socket), source, options_));
    waiting_.back()->SentNothing();  // a client may have sent its Login before it was taken in
    if (counts_[source].waiting > kMaxWaitingPerAddress) GiveWay(source, false);
    if (waiting_.size() > kMaxWaiting) GiveWayAnywhere();
  }

  // Serves waiting connections while the port has slots, one address after
  // another, each within its share; each one's deadline starts now.
  void Admit(Clock::time_point now) {
    if (served_.size() >= kMaxPendingLogins || waiting_.empty()) return;
    // Each address's connections in the order it is served, oldest first
    // of those that have sent something, then of the silent ones.
    struct Queue {
      std::deque<Connection*> spoke, silent;
      bool Empty() const { return spoke.empty() && silent.empty(); }
      Connection* Take() {
        auto& from = spoke.empty() ? silent : spoke;
        Connection* next = from.front();
        from.pop_front();
        return next;
      }
    };
    std::map<uint32_t, Queue> queues;
    for (const auto& connection : waiting_) {
      if (connection->Over()) continue;
      Queue& queue = queues[connection->source];
      (connection->spoke ? queue.spoke : queue.silent).push_back(connection.get());
    }
    bool admitted = true;
    while (admitted && served_.size() < kMaxPendingLogins) {
      admitted = false;
      // One turn: each address after the last one served, round to it.
      auto first = queues.upper_bound(lastTurn_);
      for (size_t visited = 0; visited < queues.size() && served_.size() < kMaxPendingLogins; ++visited) {
        if (first == queues.end()) first = queues.begin();
        auto& [source, queue] = *first++;
        Count& count = counts_[source];
        if (queue.Empty() || count.served >= kMaxLoginsPerAddress) continue;
        Connection* next = queue.Take();
        next->admitted = true;
        next->deadline = now + std::chrono::milliseconds(options_.loginTimeoutMs);
        --count.waiting;
        ++count.served;
        lastTurn_ = source;
        admitted = true;
      }
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (!(*it)->admitted) {
        ++it;
        continue;
      }
      served_.push_back(std::move(*it));
      it = waiting_.erase(it);
    }
  }

  // Milliseconds until the first deadline (rounded up), or -1 for none.
  int PollTimeout(Clock::time_point now) const {
    if (served_.empty()) return -1;
    auto first = served_.front()->deadline;
    for (const auto& connection : served_) first = std::min(first, connection->deadline);
    if (first <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(first - now).count());
  }

  void Expire(Clock::time_point now) {
    for (const auto& connection : served_) {
      if (connection->deadline <= now) connection->expired = true;
    }
  }

  void RemoveOver() {
    std::erase_if(served_, [&](const std::unique_ptr<Connection>& connection) {
      if (!connection->Over()) return false;
      Forget(connection->source, &Count::served);
      return true;
    });
    std::erase_if(waiting_, [&](const std::unique_ptr<Connection>& connection) {
      if (!connection->Over()) return false;
      Forget(connection->source, &Count::waiting);
      return true;
    });
  }

 private:
  struct Count {
    size_t served = 0;
    size_t waiting = 0;
  };
  void Forget(uint32_t source, size_t Count::*which) {
    auto it = counts_.find(source);
    if (it == counts_.end()) return;
    --(it->second.*which);
    if (it->second.served == 0 && it->second.waiting == 0) counts_.erase(it);
  }

  // Closes the address's oldest waiting connection that has sent nothing,
  // else its oldest whose first line is no Login; with `anyway`, else its
  // newest. False when none was closed.
  bool GiveWay(uint32_t source, bool anyway) {
    for (const bool silentOnly : {true, false}) {
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        Connection& connection = **it;
        if (connection.source != source) continue;
        if (silentOnly ? !connection.SentNothing() : connection.SentLoginLine()) continue;
        Close(it);
        return true;
      }
    }
    if (!anyway) return false;
    for (auto it = waiting_.end(); it != waiting_.begin();) {
      if ((*--it)->source != source) continue;
      Close(it);
      return true;
    }
    return false;
  }

  // The address holding the most waiting connections gives way; when all
  // of its connections have sent a Login, the next one does, and when every
  // waiting connection has, the newest of the first.
  void GiveWayAnywhere() {
    std::vector<std::pair<size_t, uint32_t>> holders;
    for (const auto& [source, count] : counts_) {
      if (count.waiting > 0) holders.push_back({count.waiting, source});
    }
    std::stable_sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [waiting, source] : holders) {
      if (GiveWay(source, false)) return;
    }
    if (!holders.empty()) GiveWay(holders.front().second, true);
  }

  void Close(std::deque<std::unique_ptr<Connection>>::iterator it) {
    Forget((*it)->source, &Count::waiting);
    waiting_.erase(it);
  }

  const Options& options_;
  std::vector<std::unique_ptr<Connection>> served_;
  std::deque<std::unique_ptr<Connection>> waiting_;
  std::map<uint32_t, Count> counts_;
  uint32_t lastTurn_ = 0;  // the address served last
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
  Logins logins(options_);
  auto& served = logins.Served();
  auto& waiting = logins.Waiting();
  char buffer[4096];
  // After an accept that failed for want of descriptors or memory, the
  // backlog is left alone for a moment rather than polled in a tight loop.
  Clock::time_point acceptAgain{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    logins.Admit(now);
    std::vector<pollfd> fds;
    fds.push_back({stop_.Fd(), POLLIN, 0});
    const bool accepting = now >= acceptAgain;
    fds.push_back({accepting ? listenSocket_.Get() : -1, POLLIN, 0});
    // A login whose check waits is not read on meanwhile, and asks again
    // in a moment.
    bool checksWait = false;
    for (const auto& connection : served) {
      checksWait = checksWait || connection->login.Waiting();
      fds.push_back({connection->fd.Get(), static_cast<short>(connection->login.Waiting() ? POLLRDHUP : POLLIN), 0});
    }
    // A waiting connection is not read: its first bytes are noticed (it then
    // goes before the silent ones of its address), and its going away.
    for (const auto& connection : waiting) {
      fds.push_back({connection->fd.Get(), static_cast<short>(connection->spoke ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
    }
    int timeout = logins.PollTimeout(now);
    if (checksWait) timeout = timeout < 0 ? kCheckRetryMs : std::min(timeout, kCheckRetryMs);
    if (!accepting) {
      const int pause = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(acceptAgain - now).count());
      timeout = timeout < 0 ? pause : std::min(timeout, pause);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;

    for (size_t i = 0; i < served.size(); ++i) {
      Connection& connection = *served[i];
      if (connection.login.Waiting()) {
        if (fds[i + 2].revents) {
          connection.expired = true;  // gone while its check waited
        } else {
          connection.Resume();
        }
        continue;
      }
      if (!fds[i + 2].revents) continue;
      const ssize_t n = ::recv(connection.fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        connection.login.ConnectionClosed();
        continue;
      }
      connection.Input(buffer, static_cast<size_t>(n));
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
      const short events = fds[i + 2 + served.size()].revents;
      if (events & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
        waiting[i]->expired = true;
      } else if (events & POLLIN) {
        waiting[i]->spoke = true;
      }
    }
    logins.Expire(Clock::now());
    logins.RemoveOver();

    if (accepting && fds[1].revents) {
      // A batch at a time, so that a storm of connections cannot keep the
      // logins served from being read.
      for (size_t taken = 0; taken < kMaxPendingLogins; ++taken) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd accepted(::accept4(listenSocket_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted.Valid()) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            acceptAgain = Clock::now() + std::chrono::milliseconds(100);
          break;
        }
        logins.Add(std::move(accepted), ntohl(peer.sin_addr.s_addr));
      }
    }
  }
}

}  // namespace TSIP
