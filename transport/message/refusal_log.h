#pragma once
// Refusals (logins, malformed or unanswerable requests) logged at a bounded
// rate, so that a flood of them cannot fill the log: in each period the
// first few of every source address are logged, and the first few of all
// sources together (a forged UDP source can take any address); the rest are
// counted, and when the period ends one line says how many more came, from
// how many addresses, and which sent the most. Shared by the terminal's loop
// and the file port's thread.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace TSIP {

class TRefusalLog {
 public:
  static constexpr uint64_t kPeriodMs = 60000;
  static constexpr size_t kPerAddress = 5;   // lines of one address in a period
  static constexpr size_t kPerPeriod = 20;   // lines of all addresses in a period
  static constexpr size_t kMaxAddresses = 4096;

  struct Admission {
    bool log = false;     // write the refusal's lines
    std::string summary;  // a period that ended left this line to write first
  };
  // A refusal of a request from `address` (network order) at `now`.
  Admission Admit(in_addr_t address, uint64_t now);
  // The line of a period that ended without a refusal since; empty when
  // there is nothing to say (yet).
  std::string Tick(uint64_t now);

 private:
  std::string EndPeriod(uint64_t now);

  std::mutex mutex_;
  uint64_t periodStart_ = 0;
  bool open_ = false;
  size_t logged_ = 0;
  size_t unlogged_ = 0;
  size_t untrackedAddresses_ = 0;  // addresses beyond the table, counted once each refusal
  struct Counts {
    size_t logged = 0;
    size_t unlogged = 0;
  };
  std::unordered_map<in_addr_t, Counts> addresses_;
};

// An address as a log line names it: "127.0.0.9".
std::string AddressText(in_addr_t address);

}  // namespace TSIP
