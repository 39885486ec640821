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
#include <unordered_map>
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
    if (!named) NoteLogin(login.User());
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

  // Whether a waiting connection has sent anything yet, judged without
  // reading it (its bytes stay queued for its login). A connection its peer
  // closed has nothing more to send either.
  bool SentNothing() {
    if (spoke) return false;
    char byte;
    const ssize_t n = ::recv(fd.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) Spoke();
    return n <= 0;
  }
  // Its first bytes came while it waits: a Login among them is looked at
  // where it lies, left for the login to read once served.
  void Spoke() {
    spoke = true;
    char bytes[TSIPLineParser::kLineCapacity];
    const ssize_t n = ::recv(fd.Get(), bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return;
    TSIPLineParser line;
    size_t used = 0;
    if (line.Parse(bytes, static_cast<size_t>(n), &used) == TSIPLineParser::kLine &&
        strcasecmp(line.Command().c_str(), "login") == 0 && !line.Arguments().empty())
      NoteLogin(line.Arguments().front());
  }
  // Its first Login, judged once: whether it names a user who logged in
  // from this address before. A client logs in over SIP before it moves a
  // file, from the address it then connects from; a stranger elsewhere may
  // name her, but not from there.
  void NoteLogin(const std::string& user) {
    if (named || user.empty()) return;
    named = true;
    known = options.limiter != nullptr && options.limiter->IsUsualAddress(htonl(source), user, Now());
  }
  // Logged in, or its Login a user's from her usual address: it keeps its
  // place until its deadline, and no other connection takes it.
  bool Vouched() const { return login.Authenticated() || known; }
  // Not vouched, its password not waiting for its check (that holds its
  // place against others like it): once past its grace, its slot may go to
  // another.
  bool MayGiveWay() const { return !Vouched() && !login.Waiting(); }
  bool Idle(Clock::time_point now) const {
    return MayGiveWay() && now >= servedAt + std::chrono::milliseconds(options.loginGraceMs);
  }

  UniqueFd fd;
  uint32_t source;  // the peer's IPv4 address
  Clock::time_point acceptedAt{};
  Clock::time_point servedAt{};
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
  bool named = false;    // its first Login was judged
  bool known = false;    // and named a user from her usual address
  bool admitted = false;  // taken from the waiting ones to be served
};

// The connections of the file port before their logins complete: those
// served (read, answered, with a deadline) and those waiting for a slot,
// counted by the address they came from.
//
// A connection keeps its place for its grace: a waiting one from its
// accept, a served one from being served. Slots go to the waiting
// connections oldest first, vouched ones (see Connection::Vouched) before
// all, those that have sent something before silent ones, each address
// within its share of slots; when every slot is taken, a served connection
// past its grace without a login gives its slot up. Its address is then
// "idle" for a while (so is one whose connection met its deadline without a
// login, or waited past its grace and gave way): connections of idle
// addresses are served after the others, and a new connection of another
// address takes the place of one of theirs when the places are full. Else
// a new one takes the place of one past its grace, a vouched one of any;
// when none may go, it is closed, after a moment at the door when it has
// sent nothing yet. A vouched connection never gives way. Whoever gives way
// is chosen of the address holding the most of those that may, the one
// that has waited longest. Beyond its address's places, that address's
// oldest silent connection gives way first.
class TSIPFileListener::Logins {
 public:
  explicit Logins(const Options& options) : options_(options) {}

  std::vector<std::unique_ptr<Connection>>& Served() { return served_; }
  std::deque<std::unique_ptr<Connection>>& Waiting() { return waiting_; }
  std::deque<std::unique_ptr<Connection>>& AtDoor() { return door_; }

  void Add(UniqueFd socket, uint32_t source, Clock::time_point now) {
    auto connection = std::make_unique<Connection>(std::move(socket), source, options_);
    connection->acceptedAt = now;
    // A client may have sent its Login before it was taken in.
    const bool silent = connection->SentNothing();
    if (Enter(connection, now) || !silent) return;
    // Its first line may be a moment behind its connection: it waits at the
    // door for it, the oldest there giving way to a newer one.
    if (door_.size() >= kMaxAtDoor) door_.pop_front();
    door_.push_back(std::move(connection));
  }

  // Those at the door that have spoken take a place if they may now, and
  // are closed if not.
  void LetIn(Clock::time_point now) {
    for (auto it = door_.begin(); it != door_.end();) {
      if (!(*it)->spoke || (*it)->Over()) {
        ++it;
        continue;
      }
      auto connection = std::move(*it);
      it = door_.erase(it);
      Enter(connection, now);
    }
  }

  // Serves waiting connections while the port has slots (or a served one
  // past its grace gives its slot up); each one's deadline starts now.
  void Admit(Clock::time_point now) {
    std::erase_if(idle_, [&](const auto& address) { return address.second <= now; });
    if (waiting_.empty()) return;
    std::vector<Connection*> order;
    for (const auto& connection : waiting_) {
      if (!connection->Over()) order.push_back(connection.get());
    }
    std::stable_sort(order.begin(), order.end(), [&](const Connection* a, const Connection* b) {
      if (a->Vouched() != b->Vouched()) return a->Vouched();
      const bool aIdle = IsIdle(a->source), bIdle = IsIdle(b->source);
      if (aIdle != bIdle) return bIdle;
      if (a->spoke != b->spoke) return a->spoke;
      return a->acceptedAt < b->acceptedAt;
    });
    // Those served in this pass join the served ones at its end, and are
    // counted meanwhile.
    size_t admitted = 0;
    for (Connection* next : order) {
      Count& count = counts_[next->source];
      if (count.served >= kMaxLoginsPerAddress && !Reclaim(now, next->source)) continue;
      if (served_.size() + admitted >= kMaxPendingLogins && !Reclaim(now, std::nullopt)) break;
      ++admitted;
      next->admitted = true;
      next->servedAt = now;
      next->deadline = now + std::chrono::milliseconds(options_.loginTimeoutMs);
      --count.waiting;
      ++count.served;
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

  // Milliseconds until the first deadline, or until a served connection's
  // grace ends while others wait (rounded up); -1 for none. A grace that
  // ended already was weighed by Admit: what changes that comes with an
  // event.
  int PollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> first;
    const auto consider = [&](Clock::time_point when) { first = first ? std::min(*first, when) : when; };
    if (!door_.empty()) consider(door_.front()->acceptedAt + std::chrono::milliseconds(kDoorMs));
    for (const auto& connection : served_) {
      consider(connection->deadline);
      const auto graceEnds = connection->servedAt + std::chrono::milliseconds(options_.loginGraceMs);
      if (!waiting_.empty() && connection->MayGiveWay() && graceEnds > now)
        consider(graceEnds);
    }
    if (!first) return -1;
    if (*first <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*first - now).count());
  }

  void Expire(Clock::time_point now) {
    for (const auto& connection : served_) {
      if (connection->deadline > now) continue;
      connection->expired = true;
      if (!connection->login.Authenticated()) MarkIdle(connection->source, now);
    }
    while (!door_.empty() && door_.front()->acceptedAt + std::chrono::milliseconds(kDoorMs) <= now) door_.pop_front();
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
    std::erase_if(door_, [](const std::unique_ptr<Connection>& connection) { return connection->Over(); });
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
  // The connection waits for a slot (taken over) if there is a place for
  // it, made where another may give way (a full address among its own).
  // False when none may: the caller closes it, or keeps it at the door.
  bool Enter(std::unique_ptr<Connection>& connection, Clock::time_point now) {
    auto count = counts_.find(connection->source);
    const bool addressFull = count != counts_.end() && count->second.waiting >= kMaxWaitingPerAddress;
    if (addressFull && !GiveWayWithin(now, *connection)) return false;
    if (!addressFull && waiting_.size() >= kMaxWaiting && !GiveWayAnywhere(now, *connection)) return false;
    ++counts_[connection->source].waiting;
    waiting_.push_back(std::move(connection));
    return true;
  }

  bool IsIdle(uint32_t source) const { return idle_.contains(source); }
  void MarkIdle(uint32_t source, Clock::time_point now) {
    if (idle_.size() >= kMaxIdleAddresses && !idle_.contains(source)) return;
    idle_[source] = now + std::chrono::milliseconds(kIdleAddressMs);
  }

  bool PastGrace(const Connection& connection, Clock::time_point now) const {
    return now >= connection.acceptedAt + std::chrono::milliseconds(options_.loginGraceMs);
  }

  // Of `connections`, the one that gives way among those `eligible`: of
  // the address holding the most of them, the one that has waited longest
  // (`since`). End when none is eligible.
  template <typename Connections, typename Eligible, typename Since>
  static auto ChooseToGiveWay(Connections& connections, Eligible eligible, Since since) {
    std::map<uint32_t, size_t> held;
    for (const auto& connection : connections) {
      if (eligible(*connection)) ++held[connection->source];
    }
    auto chosen = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (!eligible(**it)) continue;
      if (chosen == connections.end()) {
        chosen = it;
        continue;
      }
      const size_t mine = held[(*it)->source], theirs = held[(*chosen)->source];
      if (mine > theirs || (mine == theirs && since(**it) < since(**chosen))) chosen = it;
    }
    return chosen;
  }

  // A served connection past its grace without a login gives its slot up,
  // one of `source` when given.
  bool Reclaim(Clock::time_point now, std::optional<uint32_t> source) {
    auto victim = ChooseToGiveWay(
        served_,
        [&](const Connection& c) { return !c.Over() && c.Idle(now) && (!source || c.source == *source); },
        [](const Connection& c) { return c.servedAt; });
    if (victim == served_.end()) return false;
    MarkIdle((*victim)->source, now);
    Forget((*victim)->source, &Count::served);
    served_.erase(victim);
    return true;
  }

  // A waiting connection gives way to `newcomer`: one past its grace, or
  // for a vouched newcomer, when none is, any; never a vouched one. One of
  // `source` when given. False when none may.
  bool GiveWay(Clock::time_point now, const Connection& newcomer, std::optional<uint32_t> source) {
    const auto acceptedAt = [](const Connection& c) { return c.acceptedAt; };
    const auto mayGo = [&](const Connection& c) { return !c.Vouched() && (!source || c.source == *source); };
    auto victim = ChooseToGiveWay(waiting_, [&](const Connection& c) { return mayGo(c) && PastGrace(c, now); }, acceptedAt);
    if (victim == waiting_.end() && newcomer.Vouched()) victim = ChooseToGiveWay(waiting_, mayGo, acceptedAt);
    if (victim == waiting_.end()) return false;
    Close(victim, now);
    return true;
  }

  // Beyond all places: a new connection of an address that is not idle (or
  // a vouched one) takes the place of one of an idle address's, else of one
  // past its grace (a vouched one of any); one of an idle address only of
  // another idle one's past its grace. A vouched connection never gives
  // way. False when none may go.
  bool GiveWayAnywhere(Clock::time_point now, const Connection& newcomer) {
    const bool idleNewcomer = IsIdle(newcomer.source) && !newcomer.Vouched();
    auto victim = waiting_.end();
    if (!idleNewcomer) {
      victim = ChooseToGiveWay(
          waiting_, [&](const Connection& c) { return !c.Vouched() && IsIdle(c.source); },
          [](const Connection& c) { return c.acceptedAt; });
    }
    if (victim != waiting_.end()) {
      Close(victim, now);
      return true;
    }
    if (!idleNewcomer) return GiveWay(now, newcomer, std::nullopt);
    victim = ChooseToGiveWay(
        waiting_, [&](const Connection& c) { return !c.Vouched() && PastGrace(c, now) && IsIdle(c.source); },
        [](const Connection& c) { return c.acceptedAt; });
    if (victim == waiting_.end()) return false;
    Close(victim, now);
    return true;
  }

  // Beyond its address's places, the address makes room among its own:
  // its oldest connection that has sent nothing gives way (the address's
  // newer ones are as likely its honest clients), else as GiveWay. False
  // when none may.
  bool GiveWayWithin(Clock::time_point now, const Connection& newcomer) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if ((*it)->source == newcomer.source && (*it)->SentNothing()) {
        Close(it, now);
        return true;
      }
    }
    return GiveWay(now, newcomer, newcomer.source);
  }

  // A waiting connection gives way. One that went its grace without a
  // Login of a user from her address has its address "idle", as a served
  // one does: a client sends its Login unasked, a place or none.
  void Close(std::deque<std::unique_ptr<Connection>>::iterator it, Clock::time_point now) {
    if (PastGrace(**it, now)) MarkIdle((*it)->source, now);
    Forget((*it)->source, &Count::waiting);
    waiting_.erase(it);
  }

  const Options& options_;
  std::vector<std::unique_ptr<Connection>> served_;
  std::deque<std::unique_ptr<Connection>> waiting_;
  std::deque<std::unique_ptr<Connection>> door_;  // silent, found no place: oldest first
  std::map<uint32_t, Count> counts_;
  std::unordered_map<uint32_t, Clock::time_point> idle_;  // address -> idle until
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
  auto& door = logins.AtDoor();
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
    // goes before the silent ones, and its Login is looked at), and its going
    // away.
    for (const auto& connection : waiting) {
      fds.push_back({connection->fd.Get(), static_cast<short>(connection->spoke ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
    }
    for (const auto& connection : door) fds.push_back({connection->fd.Get(), POLLIN | POLLRDHUP, 0});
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
    const size_t waitingFrom = 2 + served.size();
    for (size_t i = 0; i < waiting.size() + door.size(); ++i) {
      const short events = fds[waitingFrom + i].revents;
      Connection& connection = i < waiting.size() ? *waiting[i] : *door[i - waiting.size()];
      if (events & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
        connection.expired = true;
      } else if (events & POLLIN) {
        connection.Spoke();
      }
    }
    logins.Expire(Clock::now());
    logins.RemoveOver();
    logins.LetIn(Clock::now());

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
        logins.Add(std::move(accepted), ntohl(peer.sin_addr.s_addr), Clock::now());
      }
    }
  }
}

}  // namespace TSIP
