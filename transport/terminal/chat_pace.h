#pragma once
// How fast one user's chat may come into a server. Every message a server
// takes is answered 200, enters the history and is relayed: a user who sends
// without end would grow them without end. Each user has a bucket of
// kBurst messages that fills again at kPerSecond; a message that finds it
// empty is refused (kChatRefusedCode). Refusals come in bursts: the first
// of a burst is the one to log, and a burst ends after kQuietMs without a
// refusal. Honest use never empties the bucket: a person types a message or
// two a second, and a client sends its next message to an addressee only
// once the last was answered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace TSIP {

class TChatPace {
 public:
  static constexpr double kBurst = 500;
  static constexpr double kPerSecond = 20;
  static constexpr uint64_t kQuietMs = 10000;
  // Users with a bucket that is not full, or a burst that has not ended.
  static constexpr size_t kMaxUsers = 4096;

  // Whether a message of `user` may be taken at `now` (milliseconds); one
  // taken comes out of the bucket.
  bool Take(const std::string& user, uint64_t now);
  // A message of `user` was refused at `now`: true when it begins a burst.
  bool Refused(const std::string& user, uint64_t now);

 private:
  struct Bucket {
    double messages = kBurst;
    uint64_t filledAt = 0;
    bool refusing = false;  // within a burst of refusals
    uint64_t lastRefusal = 0;
  };
  Bucket& Of(const std::string& user, uint64_t now);

  std::unordered_map<std::string, Bucket> users_;
};

}  // namespace TSIP
