#pragma once
// The file port of a server terminal: accepts data connections, runs the
// accepting side of their logins on one thread, and hands a connection
// whose Bind succeeded to the waiting transfer it names (a receiver, or a
// sender whose addressee connects).
//
// Before its login completes a connection is a stranger's: a login has a
// deadline, its lines a length (TSIPLineParser), and the port only so many
// places. Every connection is read and answered at once (its Login gets its
// nonce), and holds one of the places before a right password until its
// Password is found right: nothing a connection sends before that tells a
// neighbour behind a user's own address from her, since he sends the same
// bytes. Only a right password takes one of the served places, held until
// the Bind. The places of each kind are shared fairly: when they are full,
// a newcomer takes the place of one of whoever holds the most (a user, a
// network, an address), and otherwise, once every holder holds alike, of
// one that has gone its grace without a login (TSIPFilePortPlaces).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/files/tcp_stream.h"
#include "transport/message/login_limiter.h"

namespace TSIP {

// The option "FilePort" as plain decimal text; 5066 when it is not set.
// Nothing when the text is not a port number.
std::optional<uint16_t> FilePortOfOption(const std::string& option);
constexpr uint16_t kDefaultFilePort = 5066;

class TSIPFileListener {
 public:
  // A user's password in the peer's code page; false for an unknown user.
  using PasswordLookup = std::function<bool(const std::string& user, std::string& password)>;

  struct Options {
    std::string address = "0.0.0.0";
    uint16_t port = kDefaultFilePort;
    // Empty when the terminal has no notify to ask: logins are then
    // answered "501 Not implemented".
    PasswordLookup passwords;
    // Whose transfers a Bind may reach (its terminal): see ListTransfer.
    const void* owner = nullptr;
    // From a connection's accept to its right password, and again from
    // then to its Bind; then the connection is closed.
    int loginTimeoutMs = 10000;
    // How long a connection keeps its place against others that hold no
    // more: before a right password from its accept, a served one from
    // being served.
    int loginGraceMs = kLoginGraceMs;
    // The limiter a password check waits for (none: checked at once), its
    // clock in milliseconds (the steady clock when empty), and who hears
    // of a refused line: the peer's address (network order), the user it
    // named, why, and whether a password was checked (those count).
    TLoginLimiter* limiter = nullptr;
    std::function<uint64_t()> clock;
    std::function<void(in_addr_t, const std::string& user, const std::string& why, bool checked)> refused;
  };

  // Connections holding a right password until their Bind ("served"), in
  // all and from one address.
  static constexpr size_t kMaxServed = 64;
  static constexpr size_t kMaxServedPerAddress = 16;
  // Connections before a right password (those whose check waits
  // included), from one address and in all. A client opens one connection
  // per transfer, a busy one a hundred at once; an address with more is
  // flooding the port.
  static constexpr size_t kMaxBeforePasswordPerAddress = 128;
  static constexpr size_t kMaxBeforePassword = 256;
  // Connections that came when no place could be had and have sent
  // nothing yet wait at the door for their Login, a grace at most, holding
  // no place: their Login tells whose they are. This many at most; the one
  // that waited longest gives way to a newcomer.
  static constexpr size_t kMaxAtDoor = 256;
  // A few round trips of a distant client on a slow link (a surveyor's
  // mobile one takes a second or more to send its first line): time to send
  // its Login, read the nonce and answer it, or once served its Bind.
  static constexpr int kLoginGraceMs = 3000;
  // An address one of whose connections went its grace without a right
  // password and then gave way, or met its deadline, is "idle" this long:
  // its connections give way to those of addresses that are not. At most
  // kMaxIdleAddresses are remembered.
  static constexpr int kIdleAddressMs = 30000;
  static constexpr size_t kMaxIdleAddresses = 4096;
  // How often a login whose password check waits for the limiter asks it
  // again.
  static constexpr int kCheckRetryMs = 20;

  explicit TSIPFileListener(Options options);
  // Stops and joins the listener thread; open logins are closed.
  ~TSIPFileListener();
  TSIPFileListener(const TSIPFileListener&) = delete;
  TSIPFileListener& operator=(const TSIPFileListener&) = delete;

  // Binds and listens; false (and no listener) when that fails.
  bool Start();
  // The bound port, also when the option asked for port 0.
  uint16_t Port() const { return port_; }

  // Closes every connection whose password for `user` (as his Login names
  // him) was found right and that has not bound a transfer yet: once his
  // password changed or his right ended, no login made before may bind
  // what the server offers his next login. Any thread; the listener's
  // thread closes them before it reads another line.
  void EndLoginsOf(const std::string& user);

 private:
  void Run();
  // On the listener's thread: the users EndLoginsOf named since.
  std::vector<std::string> TakeEndedUsers();

  Options options_;
  UniqueFd listenSocket_;
  uint16_t port_ = 0;
  StopSignal stop_;
  std::thread thread_;
  std::mutex endedMutex_;
  std::vector<std::string> endedUsers_;
  UniqueFd wake_;  // an eventfd that EndLoginsOf makes readable
};

}  // namespace TSIP
