#pragma once
// How much chat the remote server takes into its history. The history is
// kept whole (loaded whole at a start, saved whole at a stop, shown whole by
// the message centre), so what a user with an account may add to it is
// bounded, or one account would grow the file and the server's memory for
// as long as he likes: one sender adds at most so many messages and so many
// bytes of text in a day (the server's local day, the day of each message's
// time), and the history as a whole holds at most so many. A message past
// either bound is refused and kept nowhere. What the server's own user
// writes counts towards the whole, and is never refused.
//
// The counts are of the history itself: a start counts what it loaded, so
// no restart gives a sender a new day's worth. At the whole's bound every
// user's chat is refused until an operator moves the history aside, so the
// log warns when the history passes 80 % and 95 % of either bound.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The shares of the whole history's bounds the operator is warned of, the
// highest last.
inline constexpr int kWarnedPercents[] = {80, 95};

struct THistoryBounds {
  size_t senderMessagesPerDay = 0;
  uint64_t senderBytesPerDay = 0;
  size_t historyMessages = 0;
  uint64_t historyBytes = 0;
};

// The product's bounds: well above a busy crew's day (a message every few
// minutes from dawn to dusk is about 300, some 30 kB), and far above a year
// of an office's ordinary chat (ten crews at 50 messages a day for 250 days:
// 125,000 messages, some 8 MB), while a server that loads its history whole
// still holds it comfortably (about 350 MB at either bound of the whole).
inline constexpr THistoryBounds kHistoryBounds{2000, 2u << 20, 500000, 128u << 20};

class THistoryTally {
 public:
  explicit THistoryTally(const THistoryBounds& bounds = kHistoryBounds) : bounds_(bounds) {}

  enum class Refusal { kNone, kSenderMessages, kSenderBytes, kHistoryMessages, kHistoryBytes };

  void Clear();
  // A message in the history: `sender` is empty for one of the server's
  // own, which counts towards the whole alone; `day` is the day of its time.
  void Count(const std::string& sender, uint32_t day, uint64_t bytes);
  // A message counted and then not kept after all (its sync failed): it
  // takes up no bound.
  void Uncount(const std::string& sender, uint32_t day, uint64_t bytes);
  // Whether a message of `sender` of `bytes` on `day` may still be taken.
  Refusal Admit(const std::string& sender, uint32_t day, uint64_t bytes) const;
  // Why, in words, for the log ("... added 2000 messages to the history
  // today, the most one user may add in a day").
  std::string Words(Refusal refusal, const std::string& sender) const;

  // The highest of the shares an operator is warned of (80 and 95 per
  // cent) that the whole history reached of either of its bounds; 0 below
  // them all.
  int PassedPercent() const;
  // The warning of that share, in words, of the bound nearer to being
  // reached ("The chat history holds 102.4 MB of text, past 80 % of the
  // 128 MB it keeps; ...").
  std::string NearWords(int percent) const;

  size_t Messages() const { return messages_; }
  uint64_t Bytes() const { return bytes_; }
  const THistoryBounds& Bounds() const { return bounds_; }

 private:
  struct SenderDay {
    uint32_t day = 0;
    size_t messages = 0;
    uint64_t bytes = 0;
  };
  THistoryBounds bounds_;
  size_t messages_ = 0;
  uint64_t bytes_ = 0;
  // Each sender's count of his latest day: only today's is ever asked for.
  std::map<std::string, SenderDay> senders_;
};

// The day of a message's time (a local wall-clock time).
uint32_t MessageDay(uint32_t time_seconds);
