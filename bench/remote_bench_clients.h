// Transport-level clients for the remote benchmarks: client terminals on
// loopback, each logged in to one server (or the anchor's forwarder) as its
// own user, sending chat MESSAGEs to the next client round a ring with one
// message in flight per addressee, and counting at each addressee, by text,
// what arrived. The same clients drive the anchor and the server, so the two
// figures differ only by what stands in the middle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class TRemoteBenchClients {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 0;     // the server's UDP port
    std::string job = "job";
    int count = 50;
    std::string password = "pw";
    // The user name of client i (0-based).
    std::function<std::string(int)> user = [](int i) { return "user" + std::to_string(i + 1); };
  };
  struct Result {
    uint64_t sent = 0;       // messages the senders saw acknowledged
    uint64_t delivered = 0;  // distinct messages counted at their addressees
    uint64_t doubled = 0;    // messages an addressee got more than once
    uint64_t lost = 0;       // messages no addressee got
    double seconds = 0;      // from the first send to the last delivery
    double PerSecond() const { return seconds > 0 ? static_cast<double>(delivered) / seconds : 0; }
  };

  explicit TRemoteBenchClients(Options options);
  ~TRemoteBenchClients();
  TRemoteBenchClients(const TRemoteBenchClients&) = delete;
  TRemoteBenchClients& operator=(const TRemoteBenchClients&) = delete;

  // What the waiting thread does meanwhile: a server on this thread pumps
  // its user-interface queue here. Empty: it sleeps a millisecond.
  using Waiting = std::function<void()>;

  // Starts every client's login; true when all are confirmed in time.
  bool LogIn(std::chrono::milliseconds patience, const Waiting& waiting = {});
  // Each client sends `perClient` messages to the next one; waits until all
  // arrived or the patience ran out.
  Result Run(int perClient, std::chrono::milliseconds patience, const Waiting& waiting = {});

 private:
  class Client;
  Options options_;
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace bench
