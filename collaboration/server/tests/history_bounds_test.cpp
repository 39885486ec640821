// What the server's history takes, at each bound's edge, with small bounds
// in place of the product's (its servers reach those in the process tests).
#include <gtest/gtest.h>

#include "collaboration/server/history_bounds.h"

namespace {

using Refusal = THistoryTally::Refusal;

// Per sender and day: 3 messages, 100 bytes; the whole: 5 messages, 200 bytes.
constexpr THistoryBounds kSmall{3, 100, 5, 200};
constexpr uint32_t kToday = 16000;

TEST(HistoryBounds, EachBoundTakesItsLastMessageAndRefusesTheNext) {
  struct Step {
    const char* sender;  // "" for the server's own
    uint32_t day;
    uint64_t bytes;
    Refusal expected;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a sender's messages in a day",
       {{"amal", kToday, 1, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kSenderMessages},
        {"bob", kToday, 1, Refusal::kNone}}},
      {"a sender's bytes in a day",
       {{"amal", kToday, 60, Refusal::kNone},
        {"amal", kToday, 41, Refusal::kSenderBytes},
        {"amal", kToday, 40, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kSenderBytes}}},
      {"another day is a new day",
       {{"amal", kToday - 1, 1, Refusal::kNone},
        {"amal", kToday - 1, 1, Refusal::kNone},
        {"amal", kToday - 1, 1, Refusal::kNone},
        {"amal", kToday - 1, 1, Refusal::kSenderMessages},
        {"amal", kToday, 1, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kNone}}},
      {"the whole history's messages, the server's own among them",
       {{"", kToday, 1, Refusal::kNone},
        {"", kToday, 1, Refusal::kNone},
        {"", kToday, 1, Refusal::kNone},
        {"amal", kToday, 1, Refusal::kNone},
        {"bob", kToday, 1, Refusal::kNone},
        {"carol", kToday, 1, Refusal::kHistoryMessages}}},
      {"the whole history's bytes",
       {{"", kToday, 150, Refusal::kNone},
        {"amal", kToday, 51, Refusal::kHistoryBytes},
        {"amal", kToday, 50, Refusal::kNone},
        {"bob", kToday, 1, Refusal::kHistoryBytes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THistoryTally tally(kSmall);
    int step = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(++step);
      // The server's own messages are never refused: they count alone.
      const Refusal refusal = *s.sender == '\0' ? Refusal::kNone : tally.Admit(s.sender, s.day, s.bytes);
      EXPECT_EQ(refusal, s.expected);
      if (refusal == Refusal::kNone) tally.Count(s.sender, s.day, s.bytes);
    }
  }
}

}  // namespace
