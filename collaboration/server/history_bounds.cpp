/*
 * Keeps running totals of the chat history, for the whole and per sender and day, and measures
 * them against the configured bounds. Admit only asks: it changes nothing, so a message enters the
 * totals through Count and leaves them through Uncount, which needs the same sender, day and size.
 * The remaining methods turn the totals into a warning level and into the sentences that explain a
 * warning or a refusal.
 */
#include "collaboration/server/history_bounds.h"

#include <algorithm>

#include "transport/message/text_functions.h"

namespace {

std::string MiB(uint64_t bytes) {
  // Rounds to the nearest tenth by adding half a unit before the shift: 1572864 bytes give 15
  // tenths, "1.5 MB", and 1048576 give 10, "1 MB" without a decimal.
  const uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " MB";
}

}  // namespace

uint32_t MessageDay(uint32_t time_seconds) { return time_seconds / 86400; }

void THistoryTally::Clear() {
  messages_ = 0;
  bytes_ = 0;
  senders_.clear();
}

void THistoryTally::Count(const std::string& sender, uint32_t day, uint64_t bytes) {
  ++messages_;
  bytes_ += bytes;
  if (sender.empty()) return;
  SenderDay& counted = senders_[sender];
  if (day < counted.day) return;  // an older day's: today's count is all that is asked
  // One record per sender is enough: a newer day starts it again from zero, and the day before is
  // forgotten.
  if (day > counted.day) counted = SenderDay{day, 0, 0};
  ++counted.messages;
  counted.bytes += bytes;
}

void THistoryTally::Uncount(const std::string& sender, uint32_t day, uint64_t bytes) {
  // The totals are unsigned, so each subtraction is capped at what is left; going below zero would
  // wrap to a huge count and refuse everyone.
  messages_ -= std::min<size_t>(messages_, 1);
  bytes_ -= std::min(bytes_, bytes);
  if (sender.empty()) return;
  auto it = senders_.find(sender);
  // A record that has moved on to another day no longer contains this message, so only the history
  // totals shrink.
  if (it == senders_.end() || it->second.day != day) return;
  it->second.messages -= std::min<size_t>(it->second.messages, 1);
  it->second.bytes -= std::min(it->second.bytes, bytes);
}

THistoryTally::Refusal THistoryTally::Admit(const std::string& sender, uint32_t day, uint64_t bytes) const {
  // The new message is included in the comparison, so a bound is the last count allowed: with a
  // bound of 100 and 99 held, one more passes and the next is refused. The history's bounds come
  // before the sender's, so a full history is the reason given when both apply.
  if (messages_ + 1 > bounds_.historyMessages) return Refusal::kHistoryMessages;
  if (bytes_ + bytes > bounds_.historyBytes) return Refusal::kHistoryBytes;
  auto it = senders_.find(sender);
  if (it == senders_.end() || it->second.day != day) return Refusal::kNone;
  if (it->second.messages + 1 > bounds_.senderMessagesPerDay) return Refusal::kSenderMessages;
  if (it->second.bytes + bytes > bounds_.senderBytesPerDay) return Refusal::kSenderBytes;
  return Refusal::kNone;
}

namespace {

// Whether `count` reached `percent` of `bound` (an empty bound is never
// reached).
bool Reached(uint64_t count, uint64_t bound, int percent) {
  // Multiplying both sides avoids a rounding division, and 128 bits keep the products from
  // overflowing. For a bound of 10 and 90 percent, 9 reaches it (900 >= 900) and 8 does not.
  return bound != 0 && static_cast<unsigned __int128>(count) * 100 >= static_cast<unsigned __int128>(bound) * percent;
}

}  // namespace

int THistoryTally::PassedPercent() const {
  int passed = 0;
  // The last percent reached wins, so the result is the highest one only while kWarnedPercents is
  // in ascending order; 0 means none was reached.
  for (int percent : kWarnedPercents)
    if (Reached(messages_, bounds_.historyMessages, percent) || Reached(bytes_, bounds_.historyBytes, percent))
      passed = percent;
  return passed;
}

// Compares the two filled shares by cross-multiplication, a tie going to messages: 50 of 100
// messages against 30 of 200 bytes is 10000 against 3000, so messages are named.
std::string THistoryTally::NearWords(int percent) const {
  // The bound the history is nearer to is the one it meets first.
  const bool by_messages = bounds_.historyBytes == 0 ||
                           static_cast<unsigned __int128>(messages_) * bounds_.historyBytes >=
                               static_cast<unsigned __int128>(bytes_) * bounds_.historyMessages;
  const std::string holds = by_messages ? std::to_string(messages_) + " messages" : MiB(bytes_) + " of text";
  const std::string bound =
      by_messages ? std::to_string(bounds_.historyMessages) : MiB(bounds_.historyBytes);
  return "The chat history holds " + holds + ", past " + std::to_string(percent) + " % of the " + bound +
         (by_messages ? " messages" : "") + " it keeps; at " + bound + (by_messages ? " messages" : "") +
         " every user's chat is refused (503) until history.yff is moved aside";
}

// Quotes the bound, not the current total; kNone gives an empty string.
std::string THistoryTally::Words(Refusal refusal, const std::string& sender) const {
  const std::string who = "'" + TSIP::LoggedName(sender) + "'";
  switch (refusal) {
    case Refusal::kSenderMessages:
      return who + " added " + std::to_string(bounds_.senderMessagesPerDay) +
             " messages to the history today, the most one user may add in a day";
    case Refusal::kSenderBytes:
      return who + " added " + MiB(bounds_.senderBytesPerDay) +
             " of text to the history today, the most one user may add in a day";
    case Refusal::kHistoryMessages:
      return "the history holds " + std::to_string(bounds_.historyMessages) +
             " messages, the most it keeps; move history.yff aside to start a new one";
    case Refusal::kHistoryBytes:
      return "the history holds " + MiB(bounds_.historyBytes) +
             " of text, the most it keeps; move history.yff aside to start a new one";
    case Refusal::kNone:
      break;
  }
  return {};
}
