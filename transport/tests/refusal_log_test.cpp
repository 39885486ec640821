// The refusal log's table of checked refusals when a flood of real peers,
// each failing once, fills it: one that keeps failing among them stays
// named, with its count, however many addresses fail once.
#include "transport/message/refusal_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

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
    log.Admit(Nth(100000 + i), now, TRefusalLog::kChecked);
    if (i > TRefusalLog::kMaxAddresses && i % 512 == 0) {
      ++guesses;
      logged += log.Admit(guesser, now, TRefusalLog::kChecked).log;
    }
  }
  EXPECT_EQ(logged, 0) << "the first few of all addresses were logged before it came";
  const std::vector<std::string> lines = log.Tick(now + TRefusalLog::kPeriodMs);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& summary = lines[0];
  const std::string first = "after a password check, " + std::to_string(guesses) + " from 127.0.0.77, 1 from ";
  EXPECT_NE(summary.find(first), std::string::npos) << summary;
  EXPECT_NE(summary.find(" from more addresses; the others from 127.64.0.1"), std::string::npos) << summary;
}

// Guessers who give one wrong password each, among thousands of real peers
// failing once for names nobody knows, come early and are pushed to the
// front of the table's room: each is still named in the minute's lines.
TEST(RefusalLog, AGuesserRefusedOnceStaysNamedWhileThousandsFailOnce) {
  TRefusalLog log;
  const uint64_t now = 1'000'000;
  uint32_t next = 0;
  for (size_t i = 0; i < TRefusalLog::kPerPeriod; ++i) log.Admit(Nth(next++), now, TRefusalLog::kChecked);
  const uint32_t firstGuesser = next;
  const uint32_t guessers = 10;
  for (uint32_t i = 0; i < guessers; ++i) log.Admit(Nth(next++), now, TRefusalLog::kWrongPassword);
  for (size_t i = 0; i < 2 * TRefusalLog::kMaxAddresses; ++i) log.Admit(Nth(next++), now, TRefusalLog::kChecked);
  const std::vector<std::string> lines = log.Tick(now + TRefusalLog::kPeriodMs);
  std::string named;
  for (const std::string& line : lines) named += line + "\n";
  for (uint32_t i = firstGuesser; i < firstGuesser + guessers; ++i)
    EXPECT_NE(named.find(", 1 from " + AddressText(Nth(i)) + ","), std::string::npos)
        << AddressText(Nth(i)) << " in " << named;
}

TEST(RefusalLog, APeriodWithoutCheckedRefusalsReadsAsBefore) {
  TRefusalLog log;
  const uint64_t now = 1'000'000;
  for (int i = 0; i < 30; ++i) log.Admit(inet_addr("127.0.0.9"), now);
  EXPECT_EQ(log.Tick(now + TRefusalLog::kPeriodMs),
            std::vector<std::string>{"25 more refusals within 60 s not logged: from 127.0.0.9"});
  for (int i = 0; i < 30; ++i) log.Admit(inet_addr("127.0.0.7"), now, TRefusalLog::kChecked);
  EXPECT_EQ(log.Tick(now + 2 * TRefusalLog::kPeriodMs),
            std::vector<std::string>{
                "25 more refusals within 60 s not logged: after a password check, 25 from 127.0.0.7"});
}

// A minute of 100 guessers, each giving 7 wrong passwords after 40
// addresses asked for 12 names nobody knows each: the first 20 checked
// refusals are logged, and every guesser is named with the rest of its
// count, 64 in the minute's line before any of the fishing addresses, the
// other 36 in a line of their own.
TEST(RefusalLog, EveryGuesserIsNamedBeforeAddressesThatFishedForNames) {
  TRefusalLog log;
  const uint64_t now = 1'000'000;
  for (uint32_t fisher = 0; fisher < 40; ++fisher)
    for (int i = 0; i < 12; ++i) log.Admit(Nth(fisher), now, TRefusalLog::kChecked);
  for (uint32_t guesser = 0; guesser < 100; ++guesser)
    for (int i = 0; i < 7; ++i) log.Admit(Nth(1000 + guesser), now, TRefusalLog::kWrongPassword);
  const std::vector<std::string> lines = log.Tick(now + TRefusalLog::kPeriodMs);
  ASSERT_EQ(lines.size(), 2u);
  const std::string named = lines[0] + "\n" + lines[1];
  for (uint32_t guesser = 0; guesser < 100; ++guesser) {
    const std::string guess = "7 from " + AddressText(Nth(1000 + guesser));
    const size_t at = named.find(guess);
    ASSERT_NE(at, std::string::npos) << guess << " in " << named;
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(named[at + guess.size()]))) << guess << " in " << named;
  }
  EXPECT_EQ(lines[0].find(AddressText(Nth(0)) + ","), std::string::npos) << "no fisher in the minute's line";
  EXPECT_EQ(lines[1].find("Wrong passwords within 60 s not logged, further, 7 from "), 0u) << lines[1];
}

}  // namespace
}  // namespace TSIP
