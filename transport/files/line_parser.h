#pragma once
// The word splitter of the file port's line protocol: LF-ended lines of
// words separated by blanks or tabs, with double-quoted arguments that keep
// their blanks. Words live in a 128-byte buffer and a line may hold at most
// 256 bytes, so a peer can never make a word, or the list of words, grow
// without bound.
#include <cstddef>
#include <string>
#include <vector>

namespace TSIP {

class TSIPLineParser {
 public:
  static constexpr size_t kWordCapacity = 128;
  // With its LF. The longest line a login needs is a Login naming a user of
  // a full word in quotes (136 bytes); answers are shorter still.
  static constexpr size_t kLineCapacity = 256;

  enum Result {
    kIncomplete = 0,   // more bytes needed (or the word or line buffer is full)
    kLine = 1,         // a whole line: Command() and Arguments() hold it
    kUnparseable = 2,  // a quote where none may stand, or LF inside quotes
  };

  // Parses from the first byte and stops right after a line's LF, so that
  // the bytes behind it (the next line, or file data) stay with the caller:
  // `consumed` tells how many bytes were used.
  Result Parse(const char* data, size_t length, size_t* consumed);

  // After a full word buffer no line can complete: the peer has sent a word
  // no protocol step needs.
  bool WordBufferFull() const { return count_ >= kWordCapacity; }
  // Likewise a line that reached its capacity without its LF: its bytes
  // beyond that are never read, nor its words kept.
  bool LineTooLong() const { return length_ >= kLineCapacity; }

  void Clear();
  const std::string& Command() const { return command_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }

 private:
  enum Mode { kCommandWord = 0, kArguments = 1, kQuoted = 2 };

  std::string Word() const { return std::string(word_, count_); }

  Mode mode_ = kCommandWord;
  char word_[kWordCapacity] = {};
  size_t count_ = 0;
  size_t length_ = 0;  // bytes of the line so far
  std::string command_;
  std::vector<std::string> arguments_;
};

}  // namespace TSIP
