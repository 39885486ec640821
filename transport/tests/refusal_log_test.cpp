// The refusal log's table of checked refusals when a flood of real peers,
// each failing once, fills it: one that keeps failing among them stays
// named, with its count, however many addresses fail once.
#include "transport/message/refusal_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace TSIP {
namespace {

// The n-th address of 127.64.0.0/10, in network order.
in_addr_t Nth(uint32_t n) { return htonl((127u << 24) | (64u << 16) | (n + 1)); }

TEST(RefusalLog, AnAddressThatKeepsFailingStaysNamedWhileThousandsFailOnce) {
  TRefusalLog log;
  const in_addr_t guesser = inet_addr("127.0.0.77");
  const uint64_t now = 1'000'000;
  for (int i = 0; i < 10; ++i) log.Admit(Nth(0), now);  // a forged source, named after the checked ones
  // Real peers, each failing once, fill the table of theirs; then the
  // guesser comes, and fails now and then among thousands more.
  int guesses = 0, logged = 0;
  for (uint32_t i = 0; i < 3 * TRefusalLog::kMaxAddresses; ++i) {
    log.Admit(Nth(100000 + i), now, true);
    if (i > TRefusalLog::kMaxAddresses && i % 512 == 0) {
      ++guesses;
      logged += log.Admit(guesser, now, true).log;
    }
  }
  EXPECT_EQ(logged, 0) << "the first few of all addresses were logged before it came";
  const std::string summary = log.Tick(now + TRefusalLog::kPeriodMs);
  const std::string first = "after a password check, " + std::to_string(guesses) + " from 127.0.0.77, 1 from ";
  EXPECT_NE(summary.find(first), std::string::npos) << summary;
  EXPECT_NE(summary.find(" from more addresses; the others from 127.64.0.1"), std::string::npos) << summary;
}

TEST(RefusalLog, APeriodWithoutCheckedRefusalsReadsAsBefore) {
  TRefusalLog log;
  const uint64_t now = 1'000'000;
  for (int i = 0; i < 30; ++i) log.Admit(inet_addr("127.0.0.9"), now);
  EXPECT_EQ(log.Tick(now + TRefusalLog::kPeriodMs), "25 more refusals within 60 s not logged: from 127.0.0.9");
  for (int i = 0; i < 30; ++i) log.Admit(inet_addr("127.0.0.7"), now, true);
  EXPECT_EQ(log.Tick(now + 2 * TRefusalLog::kPeriodMs),
            "25 more refusals within 60 s not logged: after a password check, 25 from 127.0.0.7");
}

}  // namespace
}  // namespace TSIP
