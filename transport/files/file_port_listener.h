#pragma once
// The file port of a server terminal: accepts data connections, runs the
// accepting side of their logins on one thread, and hands a connection
// whose Bind succeeded to the waiting transfer it names (a receiver, or a
// sender whose addressee connects).
//
// Before its login completes a connection is a stranger's: a login has a
// deadline, its lines a length (TSIPLineParser), and one address only so
// many logins served at once, so that silent connections from one machine
// cannot hold every slot. Connections beyond that wait their turn, accepted
// and unanswered, with their deadline not yet running. Every honest client
// looks like a silent one for its first round trip, a field client on a
// mobile link for a second or more: a connection keeps its place for a
// grace of a few seconds, and only one that has gone longer without a login
// gives its place to another. What it sent meanwhile buys it little: a
// Login line costs nothing and names anyone, and a Password waiting for its
// check holds its slot until it is checked. What counts is a Login of
// a user from an address she logged in from before, as every client did
// over SIP before it moves a file: such a connection, or one logged in,
// never gives way to another and is served first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    // From the moment a login is served to its Bind; then the connection
    // is closed.
    int loginTimeoutMs = 10000;
    // How long a connection keeps its place without a login: a waiting
    // one from its accept, a served one from being served.
    int loginGraceMs = kLoginGraceMs;
    // The limiter a password check waits for (none: checked at once), its
    // clock in milliseconds (the steady clock when empty), and who hears
    // of a refused line: the peer's address (network order), the user it
    // named, why, and whether a password was checked (those count).
    TLoginLimiter* limiter = nullptr;
    std::function<uint64_t()> clock;
    std::function<void(in_addr_t, const std::string& user, const std::string& why, bool checked)> refused;
  };

  // Logins served at once, in all and from one address.
  static constexpr size_t kMaxPendingLogins = 64;
  static constexpr size_t kMaxLoginsPerAddress = 16;
  // Connections waiting for a slot, from one address and in all. A client
  // opens one connection per transfer, a busy one a hundred at once; an
  // address with more waiting is flooding the port.
  static constexpr size_t kMaxWaitingPerAddress = 128;
  static constexpr size_t kMaxWaiting = 256;
  // A few round trips of a distant client on a slow link (a surveyor's
  // mobile one takes a second or more to send its first line): time to send
  // its Login when served, read the nonce and answer it.
  static constexpr int kLoginGraceMs = 3000;
  // An address one of whose connections was served and went its grace
  // without a login (giving its slot up, or at its deadline) is "idle"
  // this long: its connections are served after those of other addresses
  // and give way to them. At most kMaxIdleAddresses are remembered.
  static constexpr int kIdleAddressMs = 30000;
  static constexpr size_t kMaxIdleAddresses = 4096;
  // A new connection that found no place and has sent nothing yet is kept
  // unanswered this long, kMaxAtDoor at most, for its first line: a client
  // sends its Login a moment after it connected, and one from the address
  // its user logged in from then takes a place.
  static constexpr int kDoorMs = 200;
  static constexpr size_t kMaxAtDoor = 64;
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

 private:
  struct Connection;
  class Logins;
  void Run();

  Options options_;
  UniqueFd listenSocket_;
  uint16_t port_ = 0;
  StopSignal stop_;
  std::thread thread_;
};

}  // namespace TSIP
