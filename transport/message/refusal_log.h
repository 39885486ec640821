#pragma once
// Refusals (logins, malformed or unanswerable requests) logged at a bounded
// rate, so that a flood of them cannot fill the log: in each period the
// first few of every source address are logged, and the first few of all
// sources together; the rest are counted, and when the period ends one line
// says how many more came and from where. Shared by the terminal's loop and
// the file port's thread.
//
// A UDP source can take any address, so a refusal says little of who sent
// it, unless it came after a password was checked: only the peer that got
// the challenge (or holds the TCP connection) gets that far, from its own
// address. Those refusals have bounds of their own, which forged sources
// cannot use up, and the period's line names their addresses first, each
// with its count: a flood from a decoy hides no real guesser. Among them,
// the addresses that gave a wrong password for a user go first, before
// those that only named users nobody knows: a guess at a real account
// matters more than fishing for names, and however many addresses fish,
// every guesser is named, in lines of its own after the period's line
// when the line holds no more.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace TSIP {

class TRefusalLog {
 public:
  static constexpr uint64_t kPeriodMs = 60000;
  static constexpr size_t kPerAddress = 5;   // lines of one address in a period, of each kind
  static constexpr size_t kPerPeriod = 20;   // lines of all addresses in a period, of each kind
  static constexpr size_t kMaxAddresses = 4096;  // addresses told apart in a period, of each kind
  static constexpr size_t kNamedChecked = 64;    // checked addresses a line of the period names

  // What a refusal came after: nothing the peer's address is proven by (a
  // source it may have forged), a password checked or a request of a peer
  // that logged in (its own address), or a wrong password for a user.
  enum Source { kUnchecked, kChecked, kWrongPassword };
  struct Admission {
    bool log = false;                  // write the refusal's lines
    std::vector<std::string> summary;  // a period that ended left these lines to write first
  };
  // A refusal of a request from `address` (network order) at `now`.
  Admission Admit(in_addr_t address, uint64_t now, Source source = kUnchecked);
  // The lines of a period that ended without a refusal since; none when
  // there is nothing to say (yet).
  std::vector<std::string> Tick(uint64_t now);

 private:
  struct Counts {
    size_t logged = 0;
    size_t unlogged = 0;
    bool wrongPassword = false;  // one of its refusals was a wrong password
  };
  // The refusals of one kind in the period.
  struct Kind {
    size_t logged = 0;
    size_t unlogged = 0;
    size_t untracked = 0;  // refusals of addresses beyond the table (or that gave way), not logged
    std::unordered_map<in_addr_t, Counts> addresses;
  };

  static bool Admit(Kind& kind, Counts* counts);
  // The checked table's entry of `address`; when the table is full, an
  // address refused only once, for no wrong password, gives way to it (its
  // count joins the untracked), so that one who keeps failing stays named.
  Counts* CheckedCounts(in_addr_t address);
  std::vector<std::string> EndPeriod();

  std::mutex mutex_;
  uint64_t periodStart_ = 0;
  bool open_ = false;
  Kind unchecked_;
  Kind checked_;
  std::deque<in_addr_t> checkedOnce_;  // checked addresses as they came, for the table's room
};

// An address as a log line names it: "127.0.0.9".
std::string AddressText(in_addr_t address);

}  // namespace TSIP
